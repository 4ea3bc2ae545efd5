// Loading the window display: the backend lives in the module mirak_window.so beside the
// executable (bin/ in a build, libexec/mirak/ when installed), loaded the first time a machine
// asks for a window, so that headless runs never load the window library.
#pragma once

#include <filesystem>
#include <memory>

#include "machine/display.h"

namespace mirak::machine {

inline constexpr const char* kWindowModuleName = "mirak_window.so";
// The module's entry, with C linkage so that it is found by this name.
inline constexpr const char* kWindowModuleEntry = "mirak_make_window_display";
using WindowModuleEntry = Display* (*)(DisplayContext&);

// The module's place: beside the running executable.
std::filesystem::path WindowModulePath();

// Loads the module (once; it stays loaded) and makes the window display. Throws SettingError when
// the module cannot be loaded, and whatever the display throws when the window cannot open.
std::unique_ptr<Display> LoadWindowDisplay(DisplayContext context);

}  // namespace mirak::machine
