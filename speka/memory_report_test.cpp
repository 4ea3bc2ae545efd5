// The memory report reader on prepared reports: which line is recognised, where the figure is
// taken from, the arithmetic and its rounding, and the failures of an empty report and of too
// many kilobytes; the same figures from the report held whole, as the shell foresees them.
#include "speka/memory_report.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/harness/harness.h"
#include "tests/support/case_printer.h"
#include "tests/support/in_process.h"

namespace mirak::test {
namespace {

// A report line: head, then blanks up to the column where the figure begins (from 1), the
// figure, and the rest of the line.
std::string Line(const std::string& head, int column, const std::string& figure,
                 const std::string& rest = " (594384)") {
  std::string line = head;
  line.resize(static_cast<std::size_t>(column - 1), ' ');
  return line + figure + rest + "\r\n";
}

const std::string kHeader =
    "\r\nSpeicherbelegung:\r\n\r\n  Name           Gesamt       =   Konventionell\r\n"
    "  MSDOS          52.976           52.976\r\n";
const std::string kMaxHead =
    "  Max. ausf\x81hrbare Programmgr\x94\xE1"
    "e";

struct ReportCase {
  const char* name;
  std::string report;
  int exitStatus;
  std::string output;  // "bytes|kilobytes" as printed, or the failure report's message
};

// Test names carry the case; gtest prints only its name.
using mirak::test::PrintTo;

class ReadMemoryReportTest : public testing::TestWithParam<ReportCase> {};

TEST_P(ReadMemoryReportTest, TakesTheFigureOfTheMaxLine) {
  const ReportCase& c = GetParam();
  Harness harness;
  harness.WriteFile("REPORT.TXT", c.report);
  // The report read as speka reads z.zz, by a tool in this process.
  const ToolResult result = RunInProcess(harness, "SPEKA", [](ToolServices& services) {
    const speka::MemoryFigures figures = speka::ReadMemoryReport(services, "REPORT.TXT");
    services.PrintText(NumberToText(figures.freeBytes) + "|" + NumberToText(figures.freeKilobytes),
                       true);
  });
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardError;
  if (c.exitStatus == 0) {
    EXPECT_EQ(result.standardOutput, c.output);
    // The shell foresees the same figures from the same report held whole.
    const speka::MemoryFigures figures = speka::FiguresOfReport(c.report);
    EXPECT_EQ(NumberToText(figures.freeBytes) + "|" + NumberToText(figures.freeKilobytes) + "\n",
              c.output);
  } else {
    EXPECT_NE(result.standardOutput.find(c.output), std::string::npos) << result.standardOutput;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadMemoryReportTest,
    testing::Values(
        ReportCase{"Figure", kHeader + Line(kMaxHead, 40, "594.384") + "\r\n", 0, " 601712| 588\n"},
        ReportCase{"FigureLaterInTheLine", Line(kMaxHead, 52, "594.384"), 0, " 601712| 588\n"},
        // The conversion stops at the comma: 594.
        ReportCase{"Comma", Line(kMaxHead, 40, "594,384"), 0, " 601328| 587\n"},
        ReportCase{"Zero", Line(kMaxHead, 40, "0"), 0, " 7328| 7\n"},
        // 7680 and 8704 bytes lie halfway between two kilobytes; both round to 8.
        ReportCase{"HalfRoundsUp", Line(kMaxHead, 40, "0.352"), 0, " 7680| 8\n"},
        ReportCase{"HalfRoundsDown", Line(kMaxHead, 40, "1.376"), 0, " 8704| 8\n"},
        ReportCase{"NoReportLine", kHeader + "  Gesamt frei: 594.384          594.384 \r\n", 0,
                   " 0| 0\n"},
        // Only two blanks before "Max." are recognised; a line of four characters is "Max." alone.
        ReportCase{"OnlyTwoBlanksRecognised",
                   Line("Max.", 40, "100.000") + Line(" Max.", 40, "200.000") +
                       Line("   Max.", 40, "300.000") + "Max.\r\n" + Line("  Max.", 40, "594.384") +
                       Line("  Max.", 40, "400.000"),
                   0, " 601712| 588\n"},
        ReportCase{"OtherBlanksNeverRecognised",
                   Line("Max.", 40, "100.000") + Line(" Max.", 40, "200.000") +
                       Line("   Max.", 40, "300.000"),
                   0, " 0| 0\n"},
        // Digits left of column 40 are never looked at.
        ReportCase{"FigureBeginsLeftOfColumn40", Line(kMaxHead, 38, "594.384"), 0, " 11712| 11\n"},
        ReportCase{"FigureEndsLeftOfColumn40", Line(kMaxHead, 30, "594.384", "          "), 0,
                   " 0| 0\n"},
        // A figure not ended by a blank gives nothing, but its start column stays for the next
        // report line: there the figure is read from column 45, "84".
        ReportCase{"StartColumnKeptFromAnEarlierLine",
                   Line(kMaxHead, 45, "123", "") + Line(kMaxHead, 40, "594.384"), 0,
                   " 91328| 89\n"},
        ReportCase{"TooManyKilobytes", Line(kMaxHead, 40, "594384"), 6, "Overflow in module SPEKA"},
        ReportCase{"EmptyReport", "", 62, "Input past end of file in module SPEKA"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mirak::test
