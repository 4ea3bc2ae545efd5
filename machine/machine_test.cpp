// Tests of the machine's composition: the parts a headless run is built from, and the settings
// that stop it from being built.
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "machine/host_stop.h"
#include "tests/support/core_test_support.h"

namespace mirak::machine {
namespace {

class MachineTest : public ::testing::Test {
 protected:
  MachineTest() {
    std::filesystem::create_directories(folder_ / "drive_c");
    test::WriteGzip(folder_ / "font.psf.gz", test::Psf1(0, 16));
    settings_.drives['C'] = std::filesystem::canonical(folder_ / "drive_c");
    settings_.display = DisplayKind::kNone;
    settings_.consoleFont = (folder_ / "font.psf.gz").string();
  }
  static MouseRegisters Reset(Machine& machine) {
    MouseRegisters r{};
    machine.mouse().Interrupt(r);
    return r;
  }

  test::TempFolder folder_;
  HostSettings settings_;
};

TEST_F(MachineTest, HeadlessMachineStartsAtADosPrompt) {
  Machine machine(settings_, "TYPE");
  EXPECT_NE(dynamic_cast<VirtualClock*>(&machine.display().ToolClock()), nullptr);
  EXPECT_EQ(machine.screen().Mode(), ScreenMode::kText);
  EXPECT_EQ(machine.screen().Cell(1, 1).character, ' ');
  EXPECT_EQ(machine.screen().TextColor(), 7);
  EXPECT_EQ(machine.clock().NowMs(), 0u);
  EXPECT_EQ(Reset(machine).ax, 0);                 // no mouse script: no mouse
  EXPECT_EQ(machine.files().CurrentDrive(), 'D');  // the working directory lies outside drive C:
  // The screen is painted from the configured font: fixture glyph 'A' has 'A' in its first row.
  machine.screen().SetGraphicsMode();
  machine.screen().PutCharacter('A');
  EXPECT_EQ(machine.screen().GetPixel(1, 0), 15);  // bit 6 of 0x41
  EXPECT_EQ(machine.screen().GetPixel(0, 0), 0);
}

TEST_F(MachineTest, MouseScriptDrivesTheMouseAndTheClock) {
  test::WriteText(folder_ / "mouse.txt", "12 34 R\n");
  settings_.mouseScript = folder_ / "mouse.txt";
  Machine machine(settings_, "TYPE");
  EXPECT_EQ(Reset(machine).ax, -1);
  MouseRegisters read{3, 0, 0, 0};
  machine.mouse().Interrupt(read);
  EXPECT_EQ((std::array{read.bx, read.cx, read.dx}), (std::array<std::int16_t, 3>{2, 12, 34}));
  EXPECT_EQ(machine.clock().NowMs(), 10u);
  EXPECT_THROW(machine.mouse().Interrupt(read), HostStop);
}

TEST_F(MachineTest, UnusableSettingsStopTheBuild) {
  settings_.consoleFont = (folder_ / "missing.psf").string();
  try {
    Machine machine(settings_, "TYPE");
    ADD_FAILURE() << "built with a missing font";
  } catch (const SettingError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("MIRAK_CONSOLE_FONT: ", 0), 0u) << e.what();
  }
}

// A headless machine maps neither the window module nor the window library.
TEST_F(MachineTest, HeadlessLoadsNoWindowLibrary) {
  Machine machine(settings_, "TYPE");
  machine.screen().PutCharacter('A');
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  EXPECT_EQ(text.str().find("SDL2"), std::string::npos);
  EXPECT_EQ(text.str().find("mirak_window"), std::string::npos);
}

}  // namespace
}  // namespace mirak::machine
