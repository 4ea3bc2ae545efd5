// The host settings of a tool run, read from the environment (MIRAK_DRIVE_C and the other drive
// letters, MIRAK_DISPLAY, MIRAK_SCREENSHOT, MIRAK_MOUSE, MIRAK_SCALE, MIRAK_LINGER,
// MIRAK_CONSOLE_FONT). A setting that cannot be used is a SettingError: one line on standard error
// and exit status 2.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace mirak::machine {

class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class DisplayKind { kNone, kWindow };

struct HostSettings {
  std::map<char, std::filesystem::path> drives;  // 'C' -> host folder, ...
  DisplayKind display = DisplayKind::kNone;
  std::optional<std::filesystem::path> screenshot;
  std::optional<std::filesystem::path> mouseScript;
  int scale = 0;  // MIRAK_SCALE; 0 (unset): the window fits the display
  bool linger = true;
  std::string consoleFont;
};

// getenv-like lookup, so tests can pass their own environment.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment ProcessEnvironment();

// The default host folder of drive C: when MIRAK_DRIVE_C is not set: $XDG_DATA_HOME/mirak/drive_c
// where XDG_DATA_HOME is an absolute path (a relative one is ignored, as the XDG base directory
// rules say), otherwise $HOME/.local/share/mirak/drive_c; nothing without either.
std::optional<std::filesystem::path> DefaultDriveCFolder(const Environment& environment);

// Reads and checks the settings; throws SettingError naming the variable and why. An empty
// variable counts as unset. Drive folders must exist (they are kept in canonical form), the mouse
// script must read and parse, the screenshot's folder must exist. The console font is checked
// where it is loaded, when the machine is built.
HostSettings ReadHostSettings(const Environment& environment);

// MIRAK_SCALE alone, for the host command's windows: 1 to 8, or 0 when it is unset (or empty).
// Throws SettingError as ReadHostSettings does.
int ReadScaleSetting(const Environment& environment);

}  // namespace mirak::machine
