// speka run as the shell starts it: the two report lines in its window, the refusal outside the
// shell, the size request, and the work file removed afterwards.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/dos_pos.h"
#include "tests/harness/harness.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_font.h"

namespace mirak::test {
namespace {

constexpr const char* kDosPos = "MIRAK/DOS.POS";
constexpr const char* kRefusal = "Dieses Programm kann nur unter MIRAK ausgeführt werden.\n";

// A drive C: as the shell leaves it: the test font and dos.pos.
void PrepareShell(Harness& harness, const std::string& dosPos) {
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", TestShellFont());
  harness.WriteFile(kDosPos, dosPos);
}

mirak::WindowPlacement Window(double left, double bottom, double width, double height) {
  mirak::WindowPlacement items;
  items.left = left;
  items.bottom = bottom;
  items.width = width;
  items.height = height;
  return items;
}

ToolResult RunSpeka(Harness& harness) {
  ToolRun run;
  run.tool = "speka";
  return harness.Run(run);
}

// The memory model's report holds 594.384 in its "Max." line: 601712 bytes, 588 kilobytes.
struct ReportCase {
  const char* name;
  std::string dosPos;
  // Screen pixels, worked out from the logical window (0, 0)-(640, 480): left of the middle a
  // logical x is its column, right of it one column less; above the middle row 480 - y, below it
  // 479 - y.
  int column;                     // first cell of both lines (logical left + 4)
  int firstLineRow;               // top row of the first line's cells (logical bottom + 36)
  int secondLineRow;              // top row of the second line's cells (logical bottom + 16)
  int insideColumn, insideRow;    // the window's top-left corner (left, bottom + 60): grey
  int outsideColumn, outsideRow;  // just beyond its top-right corner: black
};

// Test names carry the case; gtest prints only its name.
using mirak::test::PrintTo;

class SpekaReport : public testing::TestWithParam<ReportCase> {};

TEST_P(SpekaReport, ShowsTheFreeMemoryInItsWindowAndRemovesTheWorkFile) {
  const ReportCase& c = GetParam();
  Harness harness;
  PrepareShell(harness, c.dosPos);
  const ToolResult result = RunSpeka(harness);
  ASSERT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  ASSERT_TRUE(result.screenshot);
  const machine::IndexedImage& screen = *result.screenshot;
  ASSERT_EQ(screen.height, 480);
  EXPECT_EQ(ReadTestFontText(screen, c.column, c.firstLineRow, 31, 0, 7),
            "Freier unterer Speicher: 601712");
  EXPECT_EQ(ReadTestFontText(screen, c.column, c.secondLineRow, 17, 0, 7), "entspricht  588KB");
  EXPECT_EQ(screen.At(c.insideColumn, c.insideRow), 7);
  EXPECT_EQ(screen.At(c.outsideColumn, c.outsideRow), 0);
  EXPECT_FALSE(harness.Exists("Z.ZZ"));
  EXPECT_EQ(harness.ReadText(kDosPos), c.dosPos);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SpekaReport,
    testing::Values(
        // Window (20, 300)-(280, 360), above and left of the middle: one pixel per unit.
        ReportCase{"UpperLeftSixItemsOnePerLine",
                   mirak::DosPosText(Window(20, 300, 260, 60), false, 6), 24, 144, 164, 20, 120,
                   281, 119},
        // Window (340, 20)-(600, 80), below and right of the middle: shifted by one column and
        // one row. A width other than 260 is no reason for a request.
        ReportCase{"LowerRightSixItemsOnOneLine",
                   mirak::DosPosText(Window(340, 20, 260, 60), true, 6), 343, 423, 443, 339, 399,
                   600, 398},
        ReportCase{"NineItemsOtherWidth", mirak::DosPosText(Window(20, 300, 280, 60)), 24, 144, 164,
                   20, 120, 301, 119}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

struct GuardCase {
  const char* name;
  std::string dosPos;
  bool refuses;
};

// Test names carry the case; gtest prints only its name.

class SpekaGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(SpekaGuard, RefusesOnlyForTheMarker) {
  const GuardCase& c = GetParam();
  Harness harness;
  PrepareShell(harness, c.dosPos);
  const ToolResult result = RunSpeka(harness);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(result.screenshot);
  if (c.refuses) {
    EXPECT_EQ(result.standardOutput, kRefusal);
    EXPECT_EQ(result.screenshot->height, 400);  // text mode
  } else {
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.screenshot->height, 480);
  }
  EXPECT_EQ(harness.ReadText(kDosPos), c.dosPos);
  EXPECT_FALSE(harness.Exists("Z.ZZ"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpekaGuard,
    testing::Values(GuardCase{"Marker", mirak::DosPosNoWindow(), true},
                    // The guard comes before item 2 is read: the marker alone is enough.
                    GuardCase{"MarkerWithZeroFraction", "1010.0\r\n", true},
                    GuardCase{"Below", mirak::DosPosText(Window(1009, 300, 260, 60)), false},
                    GuardCase{"Between", mirak::DosPosText(Window(1010.5, 300, 260, 60)), false}),
    [](const testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

TEST(Speka, AsksForItsHeightAndDoesNothingElse) {
  Harness harness;
  PrepareShell(harness, mirak::DosPosText(Window(20, 300, 260, 59)));
  const ToolResult result = RunSpeka(harness);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(harness.ReadFile(kDosPos),
            (Bytes{0x5B, 0x46, 0x47, 0x72, 0x94, 0xE1, 0x65, 0x5D, 0x0D, 0x0A, 0x32,
                   0x36, 0x30, 0x2C, 0x36, 0x30, 0x2C, 0x2D, 0x31, 0x0D, 0x0A}));
  // The screen stays in graphics mode with nothing drawn, and no memory report was run.
  ASSERT_TRUE(result.screenshot);
  EXPECT_EQ(result.screenshot->height, 480);
  EXPECT_EQ(result.screenshot->pixels, std::vector<std::uint8_t>(640 * 480, 0));
  EXPECT_FALSE(harness.Exists("Z.ZZ"));
}

TEST(Speka, FailsWithoutDosPos) {
  Harness harness;
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", TestShellFont());
  const ToolResult result = RunSpeka(harness);
  EXPECT_EQ(result.exitStatus, 53);
  EXPECT_NE(result.standardOutput.find("File not found in module SPEKA"), std::string::npos)
      << result.standardOutput;
}

}  // namespace
}  // namespace mirak::test
