// End-to-end tests of the mirak command: drive C: set up twice, each tool started the way the
// shell does (size requests answered and remembered), a file outside drive C: shown by the viewer,
// a PNG turned into a KZ7 picture and into a cursor, a video played back to frames, damage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/services.h"
#include "machine/console_font.h"
#include "machine/png.h"
#include "mirak/shell_files.h"
#include "tests/harness/harness.h"
#include "tests/support/test_font.h"

namespace mirak {
namespace {

using test::Harness;
using test::ToolResult;
using test::ToolRun;

ToolResult Mirak(Harness& harness, std::vector<std::string> arguments, std::string input = {},
                 std::optional<std::string> mouse = std::nullopt, std::string folder = {}) {
  ToolRun run;
  run.tool = "mirak";
  run.arguments = std::move(arguments);
  run.standardInput = std::move(input);
  run.mouseScript = std::move(mouse);
  run.workingFolder = std::move(folder);
  return harness.Run(run);
}

machine::IndexedImage Pattern(int width, int height, int seed) {
  machine::IndexedImage image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.pixels.push_back(static_cast<std::uint8_t>((x * 3 + y * 5 + seed) % 16));
  return image;
}

TEST(MirakSetup, MakesDriveCOnceAndLeavesItAlone) {
  Harness harness;
  const ToolResult first = Mirak(harness, {"setup"});
  ASSERT_EQ(first.exitStatus, 0) << first.standardError;
  EXPECT_EQ(harness.ReadText("MIRAK/REGIS.SYS"), "1\r\n");
  EXPECT_TRUE(harness.Exists("MIRAK/DATEN/USER/U1"));
  EXPECT_EQ(harness.ReadFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT"),
            host::ShellFontFromPsf(machine::DefaultConsoleFontPath()));

  harness.WriteFile("MIRAK/REGIS.SYS", std::string("7\r\n"));
  const ToolResult second = Mirak(harness, {"setup"});
  ASSERT_EQ(second.exitStatus, 0);
  EXPECT_EQ(second.standardOutput.find("made"), std::string::npos) << second.standardOutput;
  EXPECT_EQ(harness.ReadText("MIRAK/REGIS.SYS"), "7\r\n");
}

TEST(MirakSpeka, AnswersTheSizeRequestAndRemembersIt) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", test::TestShellFont());

  const ToolResult first = Mirak(harness, {"speka"});
  ASSERT_EQ(first.exitStatus, 0) << first.standardError;
  EXPECT_NE(first.standardError.find("asked for a window of 260 x 60"), std::string::npos);
  ASSERT_TRUE(first.screenshot);
  // The window 260 x 60 where mirak placed it; the second line's cells cover logical y
  // bottom + 1 to bottom + 16, starting at logical x left + 4 (left of x 320: one pixel a unit).
  std::istringstream items(harness.ReadText("MIRAK/DOS.POS"));
  int left = 0, bottom = 0;
  items >> left >> bottom;
  const LogicalWindow window(0, 0, 640, 480);
  const int column = static_cast<int>(window.Column(static_cast<float>(left + 4)));
  const int row = static_cast<int>(window.Row(static_cast<float>(bottom + 16)));
  EXPECT_EQ(test::ReadTestFontText(*first.screenshot, column, row, 11, 0, 7), "entspricht ");
  EXPECT_EQ(harness.ReadText("MIRAK/MIRAKWIN.TXT"), "speka 260 60\r\n");

  const ToolResult second = Mirak(harness, {"speka"});
  ASSERT_EQ(second.exitStatus, 0);
  EXPECT_EQ(second.standardError.find("asked for a window"), std::string::npos)
      << second.standardError;
  EXPECT_EQ(test::ReadTestFontText(*second.screenshot, column, row, 11, 0, 7), "entspricht ");
}

TEST(MirakType, ShowsAFileOutsideDriveC) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", test::TestShellFont());
  const auto elsewhere = harness.DriveC().parent_path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  {
    std::ofstream notes(elsewhere / "notes.txt", std::ios::binary);
    notes << "first line\r\nsecond line\r\n";
  }
  // The first start asks for 600 x 270; the second shows the file, and the pointer then leaves.
  const ToolResult result =
      Mirak(harness, {"type", (elsewhere / "notes.txt").string()}, {}, std::string("=\n0 0\n"));
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(result.screenshot);
  // Window 600 x 270 centred in (1,1)-(640,480): left 21, top 376. The name is drawn at
  // logical x 21 + 228 on rows T-24..T-9, line 1 at x 21 + 10 on rows T-45..T-30.
  const int top = 376;
  EXPECT_EQ(test::ReadTestFontText(*result.screenshot, 21 + 228 - 1, 480 - (top - 9), 12, 15, 7),
            "D:\\NOTES.TXT");
  EXPECT_EQ(test::ReadTestFontText(*result.screenshot, 21 + 10 - 1, 480 - (top - 30), 10, 0, 15),
            "first line");
  EXPECT_EQ(harness.ReadText("MIRAK/MIRAKWIN.TXT"), "type 600 270\r\n");
}

TEST(MirakPicture, PngBecomesKZ7AndZeikoTakesTheTopLeftCorner) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const machine::IndexedImage image = Pattern(20, 18, 1);
  machine::WriteIndexedPng(harness.DriveC() / "pic.png", image);
  const ToolResult picture = Mirak(harness, {"picture", "pic.png", "PIC.KZ7"});
  ASSERT_EQ(picture.exitStatus, 0) << picture.standardError;
  const ToolResult zeiko = Mirak(harness, {"zeiko", (harness.DriveC() / "PIC.KZ7").string()});
  ASSERT_EQ(zeiko.exitStatus, 0) << zeiko.standardError << zeiko.standardOutput;
  std::vector<std::uint8_t> expected;
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 14; ++x) expected.push_back(image.At(x, y));
    expected.push_back(16);
    expected.push_back(16);
  }
  EXPECT_EQ(harness.ReadFile("MIRAK/DATEN/USER/U1/CURSOR.CUR"), expected);
}

TEST(MirakPicture, RefusesWhatKZ7CannotHold) {
  Harness harness;
  harness.WriteFile("not.png", std::string("this is no picture"));
  const ToolResult result = Mirak(harness, {"picture", "not.png", "OUT.KZ7"});
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_NE(result.standardError.find("not.png"), std::string::npos) << result.standardError;
  EXPECT_FALSE(harness.Exists("OUT.KZ7"));
}

TEST(MirakPlay, NovarsVideoPlaysBackToThePictures) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  // Pictures of 32 x 24 at (200, 200) stay left of logical x 320 and below y 240, so no two
  // positions share a pixel. Each has a non-black last column and row.
  std::vector<machine::IndexedImage> pictures;
  std::vector<std::string> arguments{"picture"};
  for (int k = 0; k < 3; ++k) {
    machine::IndexedImage image = Pattern(32, 24, k * 7);
    for (auto& p : image.pixels) p = p == 0 ? 4 : p;
    pictures.push_back(image);
    const std::string name = "in" + std::to_string(k) + ".png";
    machine::WriteIndexedPng(harness.DriveC() / name, image);
    arguments.push_back(name);
  }
  arguments.insert(arguments.end(), {"--series", "A"});
  ASSERT_EQ(Mirak(harness, arguments).exitStatus, 0);
  const ToolResult novar = Mirak(harness, {"novar"}, "clip\nA*.KZ7\n3\n");
  ASSERT_EQ(novar.exitStatus, 0) << novar.standardError;
  const ToolResult play = Mirak(harness, {"play", (harness.DriveC() / "CLIP.ZRQ").string(),
                                          "--frames", (harness.DriveC() / "frames").string()});
  ASSERT_EQ(play.exitStatus, 0) << play.standardError;
  for (int k = 0; k < 3; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frames/frame%04d.png", k + 1);
    const machine::IndexedImage frame = machine::ReadIndexedPng(harness.DriveC() / name);
    ASSERT_GE(frame.width, 32);
    ASSERT_GE(frame.height, 24);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x)
        ASSERT_EQ(frame.At(x, y), pictures[k].At(x, y))
            << "frame " << k + 1 << " at " << x << "," << y;
  }
  EXPECT_FALSE(harness.Exists("frames/frame0004.png"));
}

TEST(MirakPlay, DamagedVideoNamesTheBlockAndKeepsTheFramesBefore) {
  Harness harness;
  // Block 1 at offset 3 is sound; block 2 at offset 9 promises two changes and holds one.
  harness.WriteFile("BAD.ZRQ",
                    test::Bytes{'Q', 'M', ' ', 0, 1, 0x20, 0, 0, 3, 0, 2, 0x20, 1, 1, 5});
  const ToolResult result = Mirak(harness, {"play", (harness.DriveC() / "BAD.ZRQ").string(),
                                            "--frames", (harness.DriveC() / "f").string()});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.standardError.find("byte offset 9"), std::string::npos) << result.standardError;
  EXPECT_TRUE(harness.Exists("f/frame0001.png"));
  EXPECT_FALSE(harness.Exists("f/frame0002.png"));
}

TEST(MirakPlay, WithoutADisplayAsksForFramesOrAGif) {
  Harness harness;
  harness.WriteFile("ONE.ZRQ", test::Bytes{'Q', 'M', ' ', 0, 1, 0x20, 0, 0, 3});
  const ToolResult result = Mirak(harness, {"play", (harness.DriveC() / "ONE.ZRQ").string()});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.standardError.find("--frames"), std::string::npos) << result.standardError;
}

TEST(MirakCommand, RunsALineThroughTheInterpreter) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const ToolResult echo = Mirak(harness, {"command", "echo", "grüße", ">gruss.txt"});
  ASSERT_EQ(echo.exitStatus, 0);
  // As DOS does, the blank before the redirection stays in the echoed text.
  EXPECT_EQ(harness.ReadText("GRUSS.TXT"),
            "gr\x81\xE1"
            "e \r\n");
  const ToolResult unknown = Mirak(harness, {"command", "format", "c:"});
  EXPECT_EQ(unknown.standardOutput, "Befehl oder Dateiname nicht gefunden\n");
}

}  // namespace
}  // namespace mirak
