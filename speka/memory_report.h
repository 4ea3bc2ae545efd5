// The memory report of speka: reading the free lower memory from the "Max." line of the DOS
// memory report that "mem /c" wrote into a work file.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/services.h"

namespace mirak::speka {

struct MemoryFigures {
  float freeBytes = 0;      // the figure times 1000, plus 7328
  float freeKilobytes = 0;  // freeBytes / 1024, a whole number (halves to even)
};

// Reads the work file line by line until the first "Max." line whose figure (from column 40 on)
// is ended by a blank, or to the end of the file; then closes it. Without such a line both
// figures stay 0. Kilobytes beyond 32767 are the failure "Overflow"; an empty file is "Input past
// end of file" and a missing one "File not found".
MemoryFigures ReadMemoryReport(ToolServices& services, std::string_view workFile);

// The figures of a report held whole (code page 850, CR LF line ends), found line by line as
// ReadMemoryReport finds them; the kilobytes rounded, halves to even, without the 16-bit check.
// What the shell foresees speka will show.
MemoryFigures FiguresOfReport(std::string_view report);

// The two lines speka draws in its window with DrawFontText, each with its origin relative to the
// window's lower-left corner: the free bytes at (-4, 20), the free kilobytes at (-4, 0).
struct ReportLine {
  std::string text;
  int dx = 0;
  int dy = 0;
};
std::array<ReportLine, 2> ReportLines(const MemoryFigures& figures);

}  // namespace mirak::speka
