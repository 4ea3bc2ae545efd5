// Putting the machine together from the host settings: font and screen, standard input, the
// display backend, the mouse driver on the display's mouse, the DOS files and the interpreter.
#include "machine/machine.h"

#include <filesystem>
#include <stdexcept>

#include "machine/codepage.h"
#include "machine/error_line.h"
#include "machine/window/window_loader.h"

namespace mirak::machine {
namespace {

// A font that cannot be read is a setting that cannot be used; one that lacks letters is taken,
// with a warning on standard error.
ConsoleFont LoadConsoleFont(const std::string& path, const std::string& toolName) {
  try {
    ConsoleFont font = ConsoleFont::Load(path);
    if (const auto warning = CoverageWarning(font))
      WriteErrorLine(
          {AsciiLower(toolName), ": MIRAK_CONSOLE_FONT: ", path, ": warning: ", *warning});
    return font;
  } catch (const std::runtime_error& e) {
    throw SettingError(std::string("MIRAK_CONSOLE_FONT: ") + e.what());
  }
}

std::unique_ptr<Display> MakeDisplay(const HostSettings& settings, DisplayContext context) {
  if (settings.display == DisplayKind::kNone) return MakeHeadlessDisplay(settings);
  return LoadWindowDisplay(std::move(context));
}

}  // namespace

Machine::Machine(const HostSettings& settings, std::string toolName)
    : settings_(settings), font_(LoadConsoleFont(settings.consoleFont, toolName)) {
  screen_ = std::make_unique<Screen>(font_);
  stdinKeys_ = std::make_unique<StdinKeySource>(0);
  // The display comes first: its mouse is the driver's input, and the window draws the
  // driver's pointer once the driver is handed back to it.
  display_ = MakeDisplay(settings_,
                         DisplayContext{*screen_, keyboard_, std::move(toolName), settings_.scale});
  mouse_ = std::make_unique<MouseDriver>(display_->Mouse());
  display_->AttachMouseDriver(mouse_.get());
  try {
    files_ = std::make_unique<DosFileSystem>(DosFileSystem::InWorkingFolder(settings_.drives));
  } catch (const WorkingFolderError& error) {
    throw SettingError(error.what());
  }
  interpreter_ = std::make_unique<CommandInterpreter>(*files_, memory_);
}

Machine::~Machine() {
  // The display outlives the driver by declaration order; it must not draw a pointer that is gone.
  if (display_) display_->AttachMouseDriver(nullptr);
}

}  // namespace mirak::machine
