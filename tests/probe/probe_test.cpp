// End-to-end tests of the machine and the tool services through the probe tool, run headless by
// the harness as a user would run a tool: the failure report and its exit status, the prompts and
// the copy of text on standard output, the screenshot, the host settings, the end of standard
// input, and the DOS command lines the tools pass to the interpreter.
#include <gtest/gtest.h>

#include <regex>

#include "tests/harness/harness.h"

namespace mirak::test {
namespace {

ToolResult Probe(Harness& harness, const std::string& script, const std::string& input = "",
                 std::map<std::string, std::string> environment = {}) {
  ToolRun run;
  run.tool = "toolprobe";
  run.arguments = {script};
  run.standardInput = input;
  run.environment = std::move(environment);
  run.timeout = std::chrono::seconds(20);
  return harness.Run(run);
}

TEST(Probe, FailureReportLinesAndExitStatus) {
  struct Case {
    std::string script;
    int status;
    std::string before;   // standard output before the report
    std::string message;  // the report's message
  };
  const Case cases[] = {
      {"PRINT HELLO; LINES MISSING.TXT", 53, "HELLO\n", "File not found"},
      {"WRITE ABC; FAIL 62", 62, "ABC\n", "Input past end of file"},
      {"GRAPHICS; WINDOW 0,0,0,480", 5, "", "Illegal function call"},
      {"LINES NOWHERE\\A.TXT", 76, "", "Path not found"},
  };
  const std::regex report(
      "(.*) in module PROBE    at address ([0-9A-F]{4}:[0-9A-F]{4})\n"
      "Hit any key to return to system\n");
  for (const Case& c : cases) {
    Harness harness;
    const ToolResult result = Probe(harness, c.script, "keys that are discarded\n");
    EXPECT_EQ(result.exitStatus, c.status) << c.script;
    ASSERT_EQ(result.standardOutput.rfind(c.before, 0), 0u) << result.standardOutput;
    std::smatch match;
    const std::string rest = result.standardOutput.substr(c.before.size());
    ASSERT_TRUE(std::regex_match(rest, match, report)) << result.standardOutput;
    EXPECT_EQ(match[1].str(), c.message);
    // The place is the same in every run.
    EXPECT_EQ(Probe(harness, c.script).standardOutput, result.standardOutput);
  }
}

TEST(Probe, TheReportStandsOnTheScreenInItsMode) {
  Harness harness;
  const ToolResult text = Probe(harness, "FAIL 7");
  EXPECT_EQ(text.exitStatus, 7);
  ASSERT_TRUE(text.screenshot);
  EXPECT_EQ(text.screenshot->width, 640);
  EXPECT_EQ(text.screenshot->height, 400);
  // Row 1 holds the message in colour 7, row 2 the prompt; row 3 stays blank.
  auto inked = [&](const machine::IndexedImage& image, int row, int colour) {
    int count = 0;
    for (int y = 16 * (row - 1); y < 16 * row; ++y) {
      for (int x = 0; x < 640; ++x) count += image.At(x, y) == colour;
    }
    return count;
  };
  EXPECT_GT(inked(*text.screenshot, 1, 7), 100);
  EXPECT_GT(inked(*text.screenshot, 2, 7), 100);
  EXPECT_EQ(inked(*text.screenshot, 3, 7), 0);

  const ToolResult graphics = Probe(harness, "GRAPHICS; FILL 0,0,639,479,1; AT 30,1; FAIL 61");
  EXPECT_EQ(graphics.exitStatus, 61);
  ASSERT_TRUE(graphics.screenshot);
  EXPECT_EQ(graphics.screenshot->height, 480);
  // Written at the last row, the report scrolled the screen: the message in white on black.
  EXPECT_GT(inked(*graphics.screenshot, 29, 15), 100);
  EXPECT_GT(inked(*graphics.screenshot, 30, 15), 100);
  EXPECT_EQ(graphics.screenshot->At(639, 0), 1);
}

TEST(Probe, OrderlyEnds) {
  Harness harness;
  const ToolResult ended = Probe(harness, "PRINT ONE; END; PRINT TWO");
  EXPECT_EQ(ended.exitStatus, 0);
  EXPECT_EQ(ended.standardOutput, "ONE\n");
  EXPECT_EQ(ended.standardError, "");
  const ToolResult returned = Probe(harness, "NUM 7; NUM -1; NUM 601712; WRITE X");
  EXPECT_EQ(returned.exitStatus, 0);
  EXPECT_EQ(returned.standardOutput, " 7 \n-1 \n 601712 \nX");
}

TEST(Probe, ScreenshotOfDrawing) {
  Harness harness;
  const ToolResult result =
      Probe(harness,
            "GRAPHICS; WINDOW 0,0,640,480; FILL 0,0,100,100,4; PSET 320,240,14; "
            "LINE 0,480,640,480,2; BOX 600,400,640,480,9; PIXEL 320,240; PIXEL 640.8,0");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, " 14 \n-1 \n");
  ASSERT_TRUE(result.screenshot);
  const machine::IndexedImage& image = *result.screenshot;
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 480);
  EXPECT_EQ(image.At(319, 240), 14);
  EXPECT_EQ(image.At(0, 479), 4);
  EXPECT_EQ(image.At(100, 379), 4);
  EXPECT_EQ(image.At(101, 379), 0);
  EXPECT_EQ(image.At(300, 0), 2);
  EXPECT_EQ(image.At(639, 0), 9);    // the box's corner on the line's row, drawn later
  EXPECT_EQ(image.At(599, 100), 9);  // its left edge
  EXPECT_EQ(image.At(620, 100), 0);  // an outline only
  EXPECT_EQ(image.At(500, 300), 0);
}

TEST(Probe, PromptsAndTheirCopyOnStandardOutput) {
  struct Case {
    std::string script;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"ASKNUM COUNT:", "abc\n2.5\n", "COUNT:abc\nRedo from start\nCOUNT:2.5\n 2.5 \n"},
      {"ASKNUM N:", "\n", "N:\n 0 \n"},
      {"ASKNUM N:", "12x\r\n-7\r\n", "N:12x\nRedo from start\nN:-7\n-7 \n"},
      {"ASKTEXT NAME:", "  clip\n", "NAME:  clip\n[clip]\n"},
      {"ASKTEXT NAME:", "\bclop\b\bi\x1bp\n", "NAME:clip\n[clip]\n"},
      {"ASKTEXT A:; ASKTEXT B:", "\xc3\xa4x\nsecond\n",
       "A:\xc3\xa4x\n[\xc3\xa4x]\nB:second\n[second]\n"},
      // Written at once, the input is all waiting when the entry is read.
      {"ASKTEXT T:; KEY; KEY", "q\nz", "T:q\n[q]\nKEY z\nNO KEY\n"},
  };
  for (const Case& c : cases) {
    Harness harness;
    const ToolResult result = Probe(harness, c.script, c.input);
    EXPECT_EQ(result.exitStatus, 0) << c.script << result.standardError;
    EXPECT_EQ(result.standardOutput, c.output) << testing::PrintToString(c.input);
  }
}

TEST(Probe, HeadlessInputThatEndsWhileWaiting) {
  Harness harness;
  const ToolResult result = Probe(harness, "PRINT FIRST; ASKNUM N:", "abc");
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.standardError, "probe: standard input ended while waiting for input\n");
  EXPECT_EQ(result.standardOutput.rfind("FIRST\nN:", 0), 0u) << result.standardOutput;
  ASSERT_TRUE(result.screenshot);  // written however the tool ended
}

TEST(Probe, SettingsThatCannotBeUsed) {
  const std::map<std::string, std::string> cases[] = {
      {{"MIRAK_DISPLAY", "television"}},
      {{"MIRAK_CONSOLE_FONT", "/nonexistent/font.psf"}},
      {{"MIRAK_MOUSE", "/nonexistent/mouse.txt"}},
      {{"MIRAK_SCALE", "big"}},
  };
  for (const auto& environment : cases) {
    Harness harness;
    const ToolResult result = Probe(harness, "PRINT NEVER", "", environment);
    EXPECT_EQ(result.exitStatus, 2) << environment.begin()->first;
    EXPECT_EQ(result.standardOutput, "");
    ASSERT_FALSE(result.standardError.empty());
    EXPECT_EQ(result.standardError.find('\n'), result.standardError.size() - 1)
        << result.standardError;
  }
}

TEST(Probe, CommandOutputAppearsAsText) {
  Harness harness;
  const ToolResult result = Probe(harness, "RUN echo hallo welt; PRINT DONE");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "HALLO WELT\nDONE\n");
}

TEST(Probe, TheToolsCommandLines) {
  Harness harness;
  harness.WriteFile("WORK/COL2", std::string("new picture\x01\x02", 13));
  harness.WriteFile("WORK/COL1", std::string("old"));
  ToolRun run;
  run.tool = "toolprobe";
  run.workingFolder = "WORK";
  run.arguments = {"RUN mem /c >z.zz; LINES Z.ZZ"};
  ToolResult result = harness.Run(run);
  EXPECT_EQ(result.exitStatus, 0);
  ASSERT_TRUE(harness.Exists("WORK/Z.ZZ"));
  // The line of the largest executable program: two blanks, "Max.", a figure at column 40 or
  // after, ended by a blank.
  const std::regex maxLine(R"((^|\n)  Max\.[^\n]*\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(result.standardOutput, match, maxLine)) << result.standardOutput;
  const std::string line = match[0].str().substr(match[1].length());
  const std::size_t figure = line.find_first_of("0123456789", 39);
  ASSERT_NE(figure, std::string::npos) << line;
  EXPECT_EQ(line.find_first_of("0123456789"), figure) << line;
  EXPECT_NE(line.find(' ', figure), std::string::npos) << line;

  run.arguments = {"RUN del z.zz; RUN echo j|copy col2 col1 >zelvotmp.o"};
  result = harness.Run(run);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "");  // everything went to the work files
  EXPECT_FALSE(harness.Exists("WORK/Z.ZZ"));
  EXPECT_EQ(harness.ReadText("WORK/COL1"), harness.ReadText("WORK/COL2"));
  EXPECT_TRUE(harness.Exists("WORK/ZELVOTMP.O"));

  run.arguments = {"RUN del zelvotmp.o"};
  EXPECT_EQ(harness.Run(run).exitStatus, 0);
  EXPECT_EQ(harness.List("WORK"), (std::vector<std::string>{"COL1", "COL2"}));
}

}  // namespace
}  // namespace mirak::test
