// End-to-end tests of the machine and the tool services through the probe tool, run headless by
// the harness as a user would run a tool: the failure report and its exit status, the prompts and
// the copy of text on standard output, the screenshot, the host settings, the end of standard
// input, and the DOS command lines the tools pass to the interpreter.
#include <gtest/gtest.h>

#include "tests/harness/harness.h"

namespace mirak::test {
namespace {

// "SSSS:OOOO" in upper-case hexadecimal digits.
bool IsAddress(const std::string& text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = text[i];
    if (i != 4 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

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
  std::vector<std::string> addresses;
  for (const Case& c : cases) {
    Harness harness;
    const ToolResult result = Probe(harness, c.script, "keys that are discarded\n");
    EXPECT_EQ(result.exitStatus, c.status) << c.script;
    const std::string head = c.before + c.message + " in module PROBE    at address ";
    const std::string tail = "\nHit any key to return to system\n";
    const std::string& out = result.standardOutput;
    ASSERT_EQ(out.size(), head.size() + 9 + tail.size()) << out;
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_TRUE(IsAddress(out.substr(head.size(), 9))) << out;
    EXPECT_EQ(out.substr(head.size() + 9), tail);
    addresses.push_back(out.substr(head.size(), 9));
    // The place is the same in every run.
    EXPECT_EQ(Probe(harness, c.script).standardOutput, result.standardOutput);
  }
  // It names the call that failed: one place for both opens, others elsewhere.
  ASSERT_EQ(addresses.size(), 4u);
  EXPECT_EQ(addresses[0], addresses[3]);
  EXPECT_NE(addresses[0], addresses[1]);
  EXPECT_NE(addresses[1], addresses[2]);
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
  EXPECT_EQ(image.At(639, 0), 9);   // the box's corner on the line's row, drawn later
  EXPECT_EQ(image.At(599, 40), 9);  // its left edge (columns 599 ... 639, rows 0 ... 80)
  EXPECT_EQ(image.At(639, 80), 9);
  EXPECT_EQ(image.At(620, 40), 0);  // an outline only
  EXPECT_EQ(image.At(620, 81), 0);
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
      // Too large for a number: refused as an entry that is no number. The entry keeps its first
      // 255 characters, so 400 nines are 255 nines.
      {"ASKNUM N:", "1e309\n-1e39\n3.4e38\n",
       "N:1e309\nRedo from start\nN:-1e39\nRedo from start\nN:3.4e38\n 3.4E+38 \n"},
      {"ASKNUM N:",
       std::string(400, '9') + "\n&H" + std::string(33, 'F') + "\n&H" + std::string(31, 'F') + "\n",
       "N:" + std::string(255, '9') + "\nRedo from start\nN:&H" + std::string(33, 'F') +
           "\nRedo from start\nN:&H" + std::string(31, 'F') + "\n 2.126765E+37 \n"},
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
  run.arguments = {"RUN mem /c >z.zz"};
  ToolResult result = harness.Run(run);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "");
  ASSERT_TRUE(harness.Exists("WORK/Z.ZZ"));
  // The line of the largest executable program (in code page 850, CR LF): two blanks, "Max.", a
  // figure at column 40 or after, ended by a blank.
  const std::string report = harness.ReadText("WORK/Z.ZZ");
  const std::size_t start = report.find("\r\n  Max.");
  ASSERT_NE(start, std::string::npos) << report;
  const std::string line = report.substr(start + 2, report.find("\r\n", start + 2) - start - 2);
  // What the memory report reads there: from column 40 on, past blanks, the figure.
  ASSERT_GT(line.size(), 40u) << line;
  const std::size_t figure = line.find_first_not_of(' ', 39);
  ASSERT_NE(figure, std::string::npos) << line;
  EXPECT_TRUE(line[figure] >= '0' && line[figure] <= '9') << line;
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
