// The window module loaded with dlopen from beside the executable, its entry looked up once.
#include "machine/window/window_loader.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

#include "machine/host_settings.h"

namespace mirak::machine {

std::filesystem::path WindowModulePath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return kWindowModuleName;
  return self.parent_path() / kWindowModuleName;
}

std::unique_ptr<Display> LoadWindowDisplay(DisplayContext context) {
  static WindowModuleEntry entry = nullptr;
  if (entry == nullptr) {
    const std::filesystem::path path = WindowModulePath();
    // Never closed: the display's code must stay for as long as the process runs.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      throw SettingError("MIRAK_DISPLAY=window: cannot load the window display (" +
                         std::string(why != nullptr ? why : path.string()) + ")");
    }
    entry = reinterpret_cast<WindowModuleEntry>(::dlsym(module, kWindowModuleEntry));
    if (entry == nullptr) {
      throw SettingError("MIRAK_DISPLAY=window: " + path.string() + " is no window display");
    }
  }
  return std::unique_ptr<Display>(entry(context));
}

}  // namespace mirak::machine
