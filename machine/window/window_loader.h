// Loading the window: the backend lives in the module mirak_window.so beside the tools (bin/ in a
// build, libexec/mirak/ when installed), loaded the first time a machine asks for a window or the
// host command shows a picture or a video, so that headless runs and every other subcommand of
// the host command never load the window library.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "machine/display.h"
#include "machine/window/presenter.h"

namespace mirak::machine {

inline constexpr const char* kWindowModuleName = "mirak_window.so";
// The module's entries, with C linkage so that they are found by these names: the tools' display
// and the host command's presenter.
inline constexpr const char* kWindowModuleEntry = "mirak_make_window_display";
inline constexpr const char* kPresenterModuleEntry = "mirak_make_window_presenter";
using WindowModuleEntry = Display* (*)(DisplayContext&);
using PresenterModuleEntry = Presenter* (*)(const std::string& title, int scale);

// The module cannot be loaded, or does not hold the entry asked for. what() says why (the
// loader's own reason, which names the file).
class WindowModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The module's place for a tool: beside the running executable.
std::filesystem::path WindowModulePath();

// Loads the module (once; it stays loaded) and makes the window display. Throws SettingError when
// the module cannot be loaded, and whatever the display throws when the window cannot open.
std::unique_ptr<Display> LoadWindowDisplay(DisplayContext context);

// Loads the module at `module` (once; it stays loaded) and starts the host command's presenter
// (MakeWindowPresenter in presenter.h). Throws WindowModuleError when the module cannot be loaded,
// and whatever the presenter throws (std::runtime_error) when there is no display to open it on.
std::unique_ptr<Presenter> LoadWindowPresenter(const std::filesystem::path& module,
                                               const std::string& title, int scale);

}  // namespace mirak::machine
