// The window module loaded with dlopen, each of its entries looked up once.
#include "machine/window/window_loader.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

#include "machine/host_settings.h"

namespace mirak::machine {
namespace {

// The module at `path`, loaded once and never closed: the code of what it makes must stay for as
// long as the process runs. A second path after the first is loaded as well (dlopen gives the
// same module again for the same file).
void* LoadModule(const std::filesystem::path& path) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    throw WindowModuleError(why != nullptr ? why : path.string());
  }
  return module;
}

}  // namespace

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
    void* module = nullptr;
    try {
      module = LoadModule(path);
    } catch (const WindowModuleError& error) {
      throw SettingError(std::string("MIRAK_DISPLAY=window: cannot load the window display (") +
                         error.what() + ")");
    }
    entry = reinterpret_cast<WindowModuleEntry>(::dlsym(module, kWindowModuleEntry));
    if (entry == nullptr) {
      throw SettingError("MIRAK_DISPLAY=window: " + path.string() + " is no window display");
    }
  }
  return std::unique_ptr<Display>(entry(context));
}

std::unique_ptr<Presenter> LoadWindowPresenter(const std::filesystem::path& module,
                                               const std::string& title, int scale) {
  static PresenterModuleEntry entry = nullptr;
  if (entry == nullptr) {
    try {
      void* loaded = LoadModule(module);
      entry = reinterpret_cast<PresenterModuleEntry>(::dlsym(loaded, kPresenterModuleEntry));
    } catch (const WindowModuleError& error) {
      throw WindowModuleError(std::string("cannot load the window module: ") + error.what());
    }
    if (entry == nullptr)
      throw WindowModuleError(module.string() + " is no window module (it lacks " +
                              kPresenterModuleEntry + ")");
  }
  return std::unique_ptr<Presenter>(entry(title, scale));
}

}  // namespace mirak::machine
