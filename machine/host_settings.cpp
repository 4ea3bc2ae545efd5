// Reading the host settings from the environment and checking each before the tool starts, so
// that a setting that cannot be used stops the run with one line naming the variable.
#include "machine/host_settings.h"

#include <cstdlib>
#include <system_error>

#include "machine/console_font.h"
#include "machine/mouse_script.h"
#include "machine/output_file.h"

namespace mirak::machine {
namespace {

// An empty variable counts as unset, as DISPLAY does for the display.
std::optional<std::string> Lookup(const Environment& environment, const std::string& name) {
  std::optional<std::string> value = environment(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Reached only when MIRAK_DRIVE_C is unset or empty, so a run that names its drive C: needs
// neither HOME nor XDG_DATA_HOME.
std::filesystem::path DefaultDriveC(const Environment& environment) {
  if (std::optional<std::filesystem::path> folder = DefaultDriveCFolder(environment))
    return *folder;
  throw SettingError(
      "MIRAK_DRIVE_C is not set, and without HOME or XDG_DATA_HOME there is no default folder");
}

// variable and isDefault only shape the message, for example "MIRAK_DRIVE_D: /x/gone does not
// exist"; for the default folder of C: the name is followed by " (default)" and the hint about
// setup comes last.
std::filesystem::path CheckDriveFolder(const std::string& variable,
                                       const std::filesystem::path& folder, bool isDefault) {
  // With an error code the queries below return false instead of throwing filesystem_error, so the
  // caller sees no exception type but SettingError from them.
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::string what = std::filesystem::exists(folder, ec) ? " is not a folder" : " does not exist";
    std::string line = variable + (isDefault ? " (default): " : ": ") + folder.string() + what;
    if (variable == "MIRAK_DRIVE_C") line += "; run \"mirak setup\" to prepare drive C:";
    throw SettingError(line);
  }
  // The canonical form, so that the working directory can be found inside it.
  std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
  // When no canonical form can be made, the folder is kept as it was given.
  return ec ? folder : canonical;
}

}  // namespace

std::optional<std::filesystem::path> DefaultDriveCFolder(const Environment& environment) {
  // An absolute XDG_DATA_HOME wins; a relative or empty one falls through to HOME instead of being
  // an error. Only the path is put together here, and whether it exists is left to
  // CheckDriveFolder.
  if (auto data = Lookup(environment, "XDG_DATA_HOME");
      data && std::filesystem::path(*data).is_absolute()) {
    return std::filesystem::path(*data) / "mirak" / "drive_c";
  }
  if (auto home = Lookup(environment, "HOME")) {
    return std::filesystem::path(*home) / ".local" / "share" / "mirak" / "drive_c";
  }
  return std::nullopt;
}

Environment ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    // getenv gives a null pointer for an unset variable, which must not reach the std::string
    // constructor. The environment is read at each call, not once when the lookup is made.
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

int ReadScaleSetting(const Environment& environment) {
  const std::optional<std::string> scale = Lookup(environment, "MIRAK_SCALE");
  if (!scale) return 0;
  // Lookup has already dropped an empty value, so the first character exists. The length refuses
  // "10" and "2x", the range refuses "0" and "9".
  if (scale->size() != 1 || (*scale)[0] < '1' || (*scale)[0] > '8') {
    throw SettingError("MIRAK_SCALE=" + *scale + ": the scale must be a whole number from 1 to 8");
  }
  return (*scale)[0] - '0';
}

HostSettings ReadHostSettings(const Environment& environment) {
  HostSettings settings;

  // Ascending order matters when several drives are bad: the first one throws, and C: comes before
  // the rest. A letter without a variable gets no entry in the map, except C:, which falls back to
  // its default.
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const std::string variable = std::string("MIRAK_DRIVE_") + letter;
    std::optional<std::string> value = Lookup(environment, variable);
    if (value) {
      settings.drives[letter] = CheckDriveFolder(variable, *value, false);
    } else if (letter == 'C') {
      settings.drives[letter] = CheckDriveFolder(variable, DefaultDriveC(environment), true);
    }
  }

  if (auto display = Lookup(environment, "MIRAK_DISPLAY")) {
    if (*display == "window") {
      settings.display = DisplayKind::kWindow;
    } else if (*display == "none") {
      settings.display = DisplayKind::kNone;
    } else {
      throw SettingError("MIRAK_DISPLAY=" + *display + ": unknown display (window or none)");
    }
  } else {
    // Reached only without MIRAK_DISPLAY, which overrides what the desktop session says. Either
    // variable is enough for a window.
    const bool graphical = Lookup(environment, "DISPLAY") || Lookup(environment, "WAYLAND_DISPLAY");
    settings.display = graphical ? DisplayKind::kWindow : DisplayKind::kNone;
  }

  settings.scale = ReadScaleSetting(environment);

  // The text is compared, not a number: "0" turns lingering off, while "00" and "no" leave it on.
  // Unset keeps the default, true.
  if (auto linger = Lookup(environment, "MIRAK_LINGER")) settings.linger = *linger != "0";

  if (auto mouse = Lookup(environment, "MIRAK_MOUSE")) {
    try {
      // The script is checked now so that a bad one stops the run early; the settings keep only
      // its path. The catch puts the variable's name before the reason.
      MouseScript::CheckFile(*mouse);
    } catch (const std::runtime_error& e) {
      throw SettingError(std::string("MIRAK_MOUSE: ") + e.what());
    }
    settings.mouseScript = std::filesystem::path(*mouse);
  }

  if (auto screenshot = Lookup(environment, "MIRAK_SCREENSHOT")) {
    std::filesystem::path path(*screenshot);
    std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      throw SettingError("MIRAK_SCREENSHOT: " + *screenshot + " is a folder, not a PNG file name");
    }
    // A bare "shot.png" has an empty parent path, which means the working directory. Without the
    // test for empty it would be refused, as is_directory is false for an empty path.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
      throw SettingError("MIRAK_SCREENSHOT: the folder " + folder.string() + " does not exist");
    }
    // A screenshot that could not be written at the end (a file the user may not write, a
    // device that is no file) is refused before the tool starts.
    try {
      CheckOutputFile(path);
    } catch (const std::runtime_error& e) {
      throw SettingError(std::string("MIRAK_SCREENSHOT: ") + e.what());
    }
    settings.screenshot = path;
  }

  // Taken without a check, so a wrong path does not fail here.
  settings.consoleFont =
      Lookup(environment, "MIRAK_CONSOLE_FONT").value_or(DefaultConsoleFontPath());
  return settings;
}

}  // namespace mirak::machine
