// Reading the memory report: the "Max." line is recognised by its first six characters, and its
// figure is taken from column 40 on, up to the blank that ends it.
#include "speka/memory_report.h"

#include <algorithm>
#include <string>

namespace mirak::speka {

namespace {

constexpr std::string_view kReportLineMark = "Max.";
constexpr std::size_t kMarkColumns = 6;   // the mark with its two leading blanks
constexpr std::size_t kFirstColumn = 40;  // columns count from 1
constexpr double kFactor = 1000;
constexpr double kAddend = 7328;
constexpr double kBytesPerKilobyte = 1024;

// The first six characters with the blanks in front removed must be exactly "Max.".
bool IsReportLine(std::string_view line) {
  std::string_view head = line.substr(0, std::min(line.size(), kMarkColumns));
  while (!head.empty() && head.front() == ' ') head.remove_prefix(1);
  return head == kReportLineMark;
}

// The search keeps its start column over every line of the run: once a digit has been seen at or
// after column 40, later lines take their figure from that column too.
class FigureSearch {
 public:
  // True when the line ended a figure with a blank; the free bytes are then set.
  bool Scan(std::string_view line) {
    for (std::size_t i = kFirstColumn; i <= line.size(); ++i) {
      const char c = line[i - 1];
      if (c >= '0' && c <= '9' && startColumn_ == 0) startColumn_ = i;
      if (c == ' ' && startColumn_ != 0) {
        // The figure runs from the start column up to, not including, column i. A start column
        // kept from an earlier line may lie at or behind i: the figure is then empty, which
        // converts to 0.
        const std::string_view figure =
            startColumn_ < i ? line.substr(startColumn_ - 1, i - startColumn_) : std::string_view{};
        freeBytes_ = static_cast<float>(TextToNumber(figure) * kFactor + kAddend);
        return true;
      }
    }
    return false;
  }
  float FreeBytes() const { return freeBytes_; }

 private:
  std::size_t startColumn_ = 0;  // 0: no start found yet
  float freeBytes_ = 0;
};

}  // namespace

MemoryFigures FiguresOfReport(std::string_view report) {
  FigureSearch search;
  MemoryFigures figures;
  std::size_t at = 0;
  do {
    const std::size_t end = std::min(report.find('\r', at), report.size());
    const std::string_view line = report.substr(at, end - at);
    at = end < report.size() ? end + 1 : end;
    if (at < report.size() && report[at] == '\n') ++at;
    if (IsReportLine(line) && search.Scan(line)) {
      figures.freeBytes = search.FreeBytes();
      figures.freeKilobytes = static_cast<float>(
          RoundHalfEven(static_cast<double>(figures.freeBytes) / kBytesPerKilobyte));
      break;
    }
  } while (at < report.size());
  return figures;
}

std::array<ReportLine, 2> ReportLines(const MemoryFigures& figures) {
  return {ReportLine{"Freier unterer Speicher:" + NumberToText(figures.freeBytes), -4, 20},
          ReportLine{"entspricht " + NumberToText(figures.freeKilobytes) + "KB", -4, 0}};
}

MemoryFigures ReadMemoryReport(ToolServices& services, std::string_view workFile) {
  const int file = services.FreeFileNumber();
  services.OpenTextInput(workFile, file);
  FigureSearch search;
  MemoryFigures figures;
  // The end is tested after each line, so at least one line is read.
  do {
    const std::string line = services.ReadLine(file);
    if (IsReportLine(line) && search.Scan(line)) {
      figures.freeBytes = search.FreeBytes();
      figures.freeKilobytes =
          services.ToInt16(static_cast<double>(figures.freeBytes) / kBytesPerKilobyte);
      break;
    }
  } while (!services.AtEndOfFile(file));
  services.CloseFile(file);
  return figures;
}

}  // namespace mirak::speka
