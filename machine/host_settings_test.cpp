// Tests of reading the host settings: defaults, each variable's accepted values, and the one-line
// errors that name the variable.
#include "machine/host_settings.h"

#include <gtest/gtest.h>

#include "machine/console_font.h"
#include "tests/support/core_test_support.h"

namespace mirak::machine {
namespace {

// Gives each test a temporary folder and a map that stands in for the process environment, so
// variables set on the host cannot change a result. A test edits the map and calls Read or Error,
// as often as it likes, since each call reads the settings afresh. MIRAK_DRIVE_C is set from the
// start because the drives are checked first: without a usable C: no test would get as far as the
// other settings.
class HostSettingsTest : public ::testing::Test {
 protected:
  HostSettingsTest() {
    std::filesystem::create_directories(folder_ / "drive_c");
    variables_["MIRAK_DRIVE_C"] = (folder_ / "drive_c").string();
  }
  HostSettings Read() {
    // A name missing from the map is unset, while an empty string is passed on as it is, so the
    // tests also cover how the reader treats empty variables.
    return ReadHostSettings([this](const std::string& name) -> std::optional<std::string> {
      auto it = variables_.find(name);
      if (it == variables_.end()) return std::nullopt;
      return it->second;
    });
  }
  // The message of the SettingError that reading gives, or "" when it succeeds.
  std::string Error() {
    // Only SettingError is caught; an exception of another type escapes and fails the test. As
    // success gives "", a check for an expected prefix fails too when nothing was refused.
    try {
      Read();
    } catch (const SettingError& e) {
      return e.what();
    }
    return "";
  }

  test::TempFolder folder_;
  std::map<std::string, std::string> variables_;
};

TEST_F(HostSettingsTest, DefaultsWithOnlyDriveC) {
  HostSettings settings = Read();
  ASSERT_EQ(settings.drives.size(), 1u);
  // The reader keeps the canonical path, so the expected one is made canonical too; otherwise a
  // symbolic link on the way to the temporary folder would make them differ.
  EXPECT_EQ(settings.drives.at('C'), std::filesystem::canonical(folder_ / "drive_c"));
  EXPECT_EQ(settings.display, DisplayKind::kNone);
  EXPECT_EQ(settings.scale, 0);  // the window display fits the window to the screen
  EXPECT_TRUE(settings.linger);
  EXPECT_FALSE(settings.screenshot);
  EXPECT_FALSE(settings.mouseScript);
  EXPECT_EQ(settings.consoleFont, DefaultConsoleFontPath());
}

TEST_F(HostSettingsTest, DriveCDefaultsUnderTheDataFolder) {
  variables_.erase("MIRAK_DRIVE_C");
  // Both folders exist, so the result shows which variable was chosen and not merely which folder
  // was there.
  std::filesystem::create_directories(folder_ / "xdg/mirak/drive_c");
  std::filesystem::create_directories(folder_ / "home/.local/share/mirak/drive_c");
  variables_["HOME"] = (folder_ / "home").string();
  variables_["XDG_DATA_HOME"] = (folder_ / "xdg").string();
  EXPECT_EQ(Read().drives.at('C'), std::filesystem::canonical(folder_ / "xdg/mirak/drive_c"));
  // Empty, not erased: it must count as unset and let HOME decide.
  variables_["XDG_DATA_HOME"] = "";
  EXPECT_EQ(Read().drives.at('C'),
            std::filesystem::canonical(folder_ / "home/.local/share/mirak/drive_c"));
  // No data folder lies under this HOME, so a default path is found but fails the folder check,
  // and the message carries the hint about setup.
  variables_["HOME"] = (folder_ / "nobody").string();
  std::string error = Error();
  EXPECT_NE(error.find("MIRAK_DRIVE_C"), std::string::npos) << error;
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  EXPECT_NE(error.find("mirak setup"), std::string::npos) << error;
  // With neither variable there is no path to check at all; the error comes from DefaultDriveC and
  // still names MIRAK_DRIVE_C.
  variables_.erase("HOME");
  variables_.erase("XDG_DATA_HOME");
  EXPECT_NE(Error().find("MIRAK_DRIVE_C"), std::string::npos);
}

// A relative XDG_DATA_HOME is ignored, as the XDG base directory rules say; the same function
// gives mirak its drive C:, so mirak setup prepares the folder that a tool opens.
TEST(DefaultDriveCFolder, TakesAnAbsoluteDataFolderOnly) {
  // Calls the function directly with a map of its own. It only joins paths, so none of the folders
  // named below has to exist.
  auto folder = [](std::map<std::string, std::string> variables) {
    return DefaultDriveCFolder([&](const std::string& name) -> std::optional<std::string> {
      if (auto found = variables.find(name); found != variables.end()) return found->second;
      return std::nullopt;
    });
  };
  EXPECT_EQ(folder({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}), "/data/mirak/drive_c");
  EXPECT_EQ(folder({{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}}),
            "/home/u/.local/share/mirak/drive_c");
  EXPECT_EQ(folder({{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}),
            "/home/u/.local/share/mirak/drive_c");
  // A relative data folder is not used even as a last resort: without HOME the result is nothing.
  EXPECT_EQ(folder({{"XDG_DATA_HOME", "data"}}), std::nullopt);
  EXPECT_EQ(folder({}), std::nullopt);
}

TEST_F(HostSettingsTest, FurtherDrivesMustBeFolders) {
  std::filesystem::create_directories(folder_ / "d");
  test::WriteText(folder_ / "file", "x");
  variables_["MIRAK_DRIVE_D"] = (folder_ / "d").string();
  // Z is the last letter that is read, and two letters may share one host folder. With C: from the
  // fixture that makes three drives.
  variables_["MIRAK_DRIVE_Z"] = (folder_ / "d").string();
  HostSettings settings = Read();
  EXPECT_EQ(settings.drives.size(), 3u);
  EXPECT_EQ(settings.drives.at('Z'), std::filesystem::canonical(folder_ / "d"));
  variables_["MIRAK_DRIVE_Q"] = (folder_ / "gone").string();
  // rfind with position 0 can match only at the start, so this asks whether the message begins
  // with the variable's name.
  EXPECT_EQ(Error().rfind("MIRAK_DRIVE_Q: ", 0), 0u) << Error();
  variables_["MIRAK_DRIVE_Q"] = (folder_ / "file").string();
  EXPECT_NE(Error().find("is not a folder"), std::string::npos) << Error();
  // Q still names a plain file here, but C: is checked earlier, so the error is about C:.
  variables_["MIRAK_DRIVE_C"] = (folder_ / "gone").string();
  EXPECT_EQ(Error().rfind("MIRAK_DRIVE_C: ", 0), 0u) << Error();
}

TEST_F(HostSettingsTest, DisplayIsChosenOrTaken) {
  struct Case {
    const char* mirakDisplay;  // nullptr: unset
    const char* display;
    const char* wayland;
    DisplayKind kind;
  };
  // The rows cover no display at all, each session variable alone, both of them empty, and
  // MIRAK_DISPLAY overriding the session in both directions. "window" is accepted even when
  // neither session variable is set.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, DisplayKind::kNone},
      {nullptr, ":0", nullptr, DisplayKind::kWindow},
      {nullptr, nullptr, "wayland-0", DisplayKind::kWindow},
      {nullptr, "", "", DisplayKind::kNone},
      {"none", ":0", nullptr, DisplayKind::kNone},
      {"window", nullptr, nullptr, DisplayKind::kWindow},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so that nothing set by the row before carries over.
    variables_.erase("MIRAK_DISPLAY");
    variables_.erase("DISPLAY");
    variables_.erase("WAYLAND_DISPLAY");
    if (c.mirakDisplay) variables_["MIRAK_DISPLAY"] = c.mirakDisplay;
    if (c.display) variables_["DISPLAY"] = c.display;
    if (c.wayland) variables_["WAYLAND_DISPLAY"] = c.wayland;
    EXPECT_EQ(Read().display, c.kind)
        << (c.mirakDisplay ? c.mirakDisplay : "-") << " " << (c.display ? c.display : "-");
  }
  variables_["MIRAK_DISPLAY"] = "sdl";
  EXPECT_EQ(Error().rfind("MIRAK_DISPLAY=sdl", 0), 0u) << Error();
}

TEST_F(HostSettingsTest, ScaleIsAWholeNumberFromOneToEight) {
  for (auto [text, scale] : {std::pair{"1", 1}, {"8", 8}, {"3", 3}}) {
    variables_["MIRAK_SCALE"] = text;
    EXPECT_EQ(Read().scale, scale);
  }
  // "0" and "9" have the right length but lie outside the range; the others are refused because
  // they are longer than one character, even " 2" and "2.0", which a number parser might take.
  for (const char* bad : {"0", "9", "10", "-1", "2x", " 2", "2.0"}) {
    variables_["MIRAK_SCALE"] = bad;
    EXPECT_EQ(Error().rfind("MIRAK_SCALE=", 0), 0u) << bad << ": " << Error();
  }
}

TEST_F(HostSettingsTest, LingerIsOffOnlyForZero) {
  // "00" is the telling case: it stays on because the value is compared as text.
  for (auto [text, linger] : {std::pair{"0", false}, {"1", true}, {"no", true}, {"00", true}}) {
    variables_["MIRAK_LINGER"] = text;
    EXPECT_EQ(Read().linger, linger) << text;
  }
}

TEST_F(HostSettingsTest, MouseScriptMustReadAndParse) {
  test::WriteText(folder_ / "mouse.txt", "1 2 L\n");
  variables_["MIRAK_MOUSE"] = (folder_ / "mouse.txt").string();
  EXPECT_EQ(Read().mouseScript, folder_ / "mouse.txt");
  // The same file now has a second line that does not parse. The error must keep the parser's line
  // number behind the variable's name.
  test::WriteText(folder_ / "mouse.txt", "1 2 L\n1 2 3\n");
  std::string error = Error();
  EXPECT_EQ(error.rfind("MIRAK_MOUSE: ", 0), 0u) << error;
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  variables_["MIRAK_MOUSE"] = (folder_ / "missing.txt").string();
  EXPECT_EQ(Error().rfind("MIRAK_MOUSE: ", 0), 0u) << Error();
}

TEST_F(HostSettingsTest, ScreenshotFolderMustExist) {
  // The picture itself does not exist yet; only its folder has to.
  variables_["MIRAK_SCREENSHOT"] = (folder_ / "shot.png").string();
  EXPECT_EQ(Read().screenshot, folder_ / "shot.png");
  variables_["MIRAK_SCREENSHOT"] = "shot.png";  // in the working directory
  EXPECT_EQ(Read().screenshot, std::filesystem::path("shot.png"));
  // One path lies in a folder that does not exist, the other is itself a folder. Different checks
  // refuse them, but both messages begin with the variable's name.
  for (auto bad : {folder_ / "no/shot.png", folder_.path()}) {
    variables_["MIRAK_SCREENSHOT"] = bad.string();
    EXPECT_EQ(Error().rfind("MIRAK_SCREENSHOT: ", 0), 0u) << Error();
  }
}

TEST_F(HostSettingsTest, ConsoleFontIsTakenAsGiven) {
  // Reading succeeds without the font being opened, so the path comes back unchanged.
  variables_["MIRAK_CONSOLE_FONT"] = "/x/font.psf";
  EXPECT_EQ(Read().consoleFont, "/x/font.psf");
}

}  // namespace
}  // namespace mirak::machine
