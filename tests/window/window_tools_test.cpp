// The tools run in the window as a person uses them, on the X server of with_xvfb.sh: xdotool
// clicks, moves the pointer and types while the tool runs. Each run is checked through its
// screenshot and the files it leaves, against the same run headless where there is one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "machine/png.h"
#include "tests/harness/harness.h"
#include "tests/support/novar_pictures.h"
#include "tests/support/test_font.h"
#include "tests/window/desktop.h"

namespace mirak::test {
namespace {

using namespace std::chrono_literals;

// The settings of a run in the window: the test's X server, no lingering at the end.
std::map<std::string, std::string> WindowEnvironment() {
  const char* display = std::getenv("DISPLAY");
  return {{"MIRAK_DISPLAY", "window"},
          {"DISPLAY", display != nullptr ? display : ""},
          {"MIRAK_LINGER", "0"},
          {"MIRAK_SCALE", "2"}};
}

// Runs the tool while a second thread acts as the user in its window.
ToolResult RunWithUser(Harness& harness, const ToolRun& run, const std::function<void()>& user) {
  std::thread acting(user);
  ToolResult result = harness.Run(run);
  acting.join();
  return result;
}

// A screen pixel's middle in window coordinates, at scale 2.
std::string At(int column, int row) {
  return std::to_string(2 * column + 1) + " " + std::to_string(2 * row + 1);
}

// ---- type ------------------------------------------------------------------------------------

// The shell's window for type: left 20, bottom 100, 600 x 270, the pointer handed over at
// (320, 200), that is screen row 280. Its top edge is logical 370.
constexpr const char* kTypeDosPos = "20\r\n100\r\n600\r\n270\r\n0\r\n0\r\nTYPE\r\n320\r\n200\r\n";
// "Weiter" spans logical x 120-170, y 345-365: its middle (145, 355) is screen column 144, row 125.
constexpr int kWeiterColumn = 144, kWeiterRow = 125;
// Line j of a page: cells from screen column 29 (logical 30), top row 140 + 16 (j - 1).
constexpr int kLineColumn = 29, kFirstLineRow = 140;

void PrepareType(Harness& harness) {
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", TestShellFont());
  harness.WriteFile("MIRAK/DOS.POS", std::string(kTypeDosPos));
  std::string text;
  for (int line = 1; line <= 40; ++line) text += "Zeile " + std::to_string(line) + "\r\n";
  harness.WriteFile("TEXT.TXT", text);
}

std::string PageLine(const machine::IndexedImage& screen, int j) {
  return ReadTestFontText(screen, kLineColumn, kFirstLineRow + 16 * (j - 1), 8, 0, 15);
}

TEST(WindowToolsTest, TypePagesOnceOnAShortClickOnWeiterAndEndsWhenThePointerLeaves) {
  Harness harness;
  PrepareType(harness);
  ToolRun run;
  run.tool = "type";
  run.arguments = {"TEXT.TXT"};
  run.environment = WindowEnvironment();
  run.timeout = 60s;

  const ToolResult result = RunWithUser(harness, run, [] {
    const std::optional<std::string> window = AwaitWindow("TYPE", 20s);
    if (!window) return;
    // The first page stands once line 1's text area is white and its first glyph is inked.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end &&
           WindowPixel(*window, 2 * 300, 2 * 300) != 0xFFFFFFu) {
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(300ms);
    RunCommand("xdotool mousemove --sync --window " + *window + " " +
               At(kWeiterColumn, kWeiterRow));
    std::this_thread::sleep_for(200ms);
    RunCommand("xdotool click 1");
    std::this_thread::sleep_for(700ms);
    // Out of type's window but still over the screen: the viewer ends.
    RunCommand("xdotool mousemove --window " + *window + " " + At(5, 5));
  });
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(result.screenshot);
  EXPECT_EQ(PageLine(*result.screenshot, 1), "Zeile 16");
  EXPECT_EQ(PageLine(*result.screenshot, 15), "Zeile 30");
  EXPECT_EQ(harness.ReadText("MIRAK/DOS.POS"), kTypeDosPos);
  EXPECT_EQ(harness.List(), (std::vector<std::string>{"MIRAK", "TEXT.TXT"}));

  // Headless, the same click in a mouse script gives the same screen.
  Harness headless;
  PrepareType(headless);
  ToolRun scripted;
  scripted.tool = "type";
  scripted.arguments = {"TEXT.TXT"};
  scripted.mouseScript = std::to_string(kWeiterColumn) + " " + std::to_string(kWeiterRow) + " L\n" +
                         std::to_string(kWeiterColumn) + " " + std::to_string(kWeiterRow) +
                         "\n5 5\n";
  const ToolResult expected = headless.Run(scripted);
  ASSERT_EQ(expected.exitStatus, 0) << expected.standardError;
  ASSERT_TRUE(expected.screenshot);
  EXPECT_EQ(result.screenshot->pixels, expected.screenshot->pixels);
}

// ---- novar -----------------------------------------------------------------------------------

TEST(WindowToolsTest, NovarAnsweredByTypedKeysMakesTheVideoAsFromStandardInput) {
  Harness harness;
  WriteTwoNovarPictures(harness);
  ToolRun run;
  run.tool = "novar";
  run.environment = WindowEnvironment();
  run.timeout = 60s;
  const ToolResult result = RunWithUser(harness, run, [] {
    const std::optional<std::string> window = AwaitWindow("NOVAR", 20s);
    if (!window) return;
    RunCommand("xdotool windowfocus --sync " + *window);
    // A wrong count entry first: the prompt is asked again.
    for (const char* entry : {"clip", "A*.KZ7", "zwei", "2"}) {
      RunCommand(std::string("xdotool type --delay 20 '") + entry + "'");
      RunCommand("xdotool key Return");
    }
  });
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;

  Harness headless;
  WriteTwoNovarPictures(headless);
  ToolRun piped;
  piped.tool = "novar";
  piped.standardInput = "clip\nA*.KZ7\nzwei\n2\n";
  const ToolResult expected = headless.Run(piped);
  ASSERT_EQ(expected.exitStatus, 0) << expected.standardError;

  EXPECT_EQ(result.standardOutput, expected.standardOutput);
  ASSERT_TRUE(result.screenshot && expected.screenshot);
  EXPECT_EQ(result.screenshot->height, 400) << "the report is in text mode";
  EXPECT_EQ(result.screenshot->pixels, expected.screenshot->pixels);
  ASSERT_TRUE(harness.Exists("CLIP.ZRQ"));
  EXPECT_EQ(harness.ReadFile("CLIP.ZRQ"), headless.ReadFile("CLIP.ZRQ"));
  EXPECT_EQ(harness.List(), headless.List());
}

TEST(WindowToolsTest, ClosingTheWindowAtAPromptEndsWithStatusFourAndItsScreenshot) {
  Harness harness;
  ToolRun run;
  run.tool = "novar";
  run.environment = WindowEnvironment();
  run.timeout = 60s;
  const ToolResult result = RunWithUser(harness, run, [] {
    const std::optional<std::string> window = AwaitWindow("NOVAR", 20s);
    if (!window) return;
    std::this_thread::sleep_for(300ms);
    RequestWindowClose(*window);
  });
  EXPECT_EQ(result.exitStatus, 4) << result.standardError;
  EXPECT_FALSE(FindWindow("NOVAR"));
  ASSERT_TRUE(result.screenshot) << "no screenshot after the window was closed";
  EXPECT_EQ(result.screenshot->height, 400);
  EXPECT_TRUE(harness.List().empty()) << "novar created files before its first answer";
}

}  // namespace
}  // namespace mirak::test
