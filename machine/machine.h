// The PC a tool runs on, put together from the host settings: screen, keyboard and its standard
// input source, mouse driver, clock, DOS files, command interpreter, memory and display backend.
// It only owns and wires the parts; the tool layer reaches each through its own small interface.
#pragma once

#include <memory>
#include <string>

#include "machine/command_interpreter.h"
#include "machine/console_font.h"
#include "machine/display.h"
#include "machine/dos_files.h"
#include "machine/host_settings.h"
#include "machine/keyboard.h"
#include "machine/memory_model.h"
#include "machine/mouse_driver.h"
#include "machine/png.h"
#include "machine/screen.h"

namespace mirak::machine {

class Machine {
 public:
  // Builds the machine for a tool; throws SettingError when a setting cannot be used (an unknown
  // display, an unreadable font or mouse script, a window that cannot open) or the working folder
  // cannot be the current directory (WorkingFolderError).
  Machine(const HostSettings& settings, std::string toolName);
  ~Machine();

  const HostSettings& settings() const { return settings_; }
  Screen& screen() { return *screen_; }
  Keyboard& keyboard() { return keyboard_; }
  StdinKeySource& stdinKeys() { return *stdinKeys_; }
  MouseDriver& mouse() { return *mouse_; }
  DosFileSystem& files() { return *files_; }
  CommandInterpreter& interpreter() { return *interpreter_; }
  Display& display() { return *display_; }
  Clock& clock() { return display_->ToolClock(); }

 private:
  HostSettings settings_;
  ConsoleFont font_;
  std::unique_ptr<Screen> screen_;
  Keyboard keyboard_;
  std::unique_ptr<StdinKeySource> stdinKeys_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<MouseDriver> mouse_;
  std::unique_ptr<DosFileSystem> files_;
  MemoryModel memory_;
  std::unique_ptr<CommandInterpreter> interpreter_;
};

// Screenshots: an 8-bit indexed PNG of the screen's colour indices with the 16-colour palette
// (640 x 480 in graphics mode, 640 x 400 in text mode); the mouse pointer is not in it.
void WriteScreenshot(const Screen& screen, const std::filesystem::path& path);

// The headless backend; the window one lives in window/, built into the module that
// window/window_loader.h loads (and into mirak_window_backend for its tests).
std::unique_ptr<Display> MakeHeadlessDisplay(const HostSettings& settings);

}  // namespace mirak::machine
