// Where a tool's window goes and what dos.pos says of it: the place nearest the centre at which no
// ink of the tool's text is lost, the window items for a tool, the sizes the tools asked for and
// mirak remembers, and a size request read back.
#include "mirak/window_placement.h"

#include <array>
#include <set>
#include <sstream>

#include "common/dos_pos.h"
#include "common/logical_window.h"
#include "common/mirak_paths.h"
#include "common/shell_font_format.h"
#include "machine/memory_model.h"
#include "speka/memory_report.h"

namespace mirak::host {
namespace {

std::string Text(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// A text a tool draws with DrawFontText, relative to its window's lower-left corner.
struct WindowText {
  int dx = 0;
  int dy = 0;
  std::string text;
};

// The logical window of a tool and the texts it draws in its window.
struct ToolDrawing {
  double x1, y1, x2, y2;
  std::vector<WindowText> texts;
};

ToolDrawing DrawingOf(const std::string& tool) {
  if (tool == "speka") {
    // The two report lines, with the figures of the machine's memory report, which every run
    // sees alike.
    const ToolLogicalWindow& w = kSpekaLogicalWindow;
    ToolDrawing drawing{w.x1, w.y1, w.x2, w.y2, {}};
    const auto figures = speka::FiguresOfReport(machine::MemoryModel().ReportMemC());
    for (const speka::ReportLine& line : speka::ReportLines(figures))
      drawing.texts.push_back({line.dx, line.dy, line.text});
    return drawing;
  }
  // type: one pixel per unit, so nothing of its text can be lost wherever the window goes.
  const ToolLogicalWindow& w = kTypeLogicalWindow;
  return {w.x1, w.y1, w.x2, w.y2, {}};
}

// The 16 row bytes of a character's glyph record (byte 1 the bottom row), zero beyond the file.
std::array<std::uint8_t, 16> Glyph(std::span<const std::uint8_t> font, unsigned char code) {
  std::array<std::uint8_t, 16> rows{};
  const long start = static_cast<long>(ShellFontRecordOffset(code));
  for (int r = 0; r < 16; ++r) {
    const long at = start + r;
    if (at >= 0 && at < static_cast<long>(font.size())) rows[r] = font[static_cast<size_t>(at)];
  }
  return rows;
}

// The ink pixels of a text relative to the window's corner: x offsets with ink in some row of
// some character, and y offsets with ink in some column. (A pixel is lost when its column or its
// row is, so the two sets decide apart.)
void InkOffsets(const WindowText& text, std::span<const std::uint8_t> font, std::set<int>& xs,
                std::set<int>& ys) {
  for (std::size_t i = 0; i < text.text.size(); ++i) {
    const auto rows = Glyph(font, static_cast<unsigned char>(text.text[i]));
    for (int r = 0; r < 16; ++r) {
      for (int b = 0; b < 8; ++b) {
        if ((rows[r] & (1 << b)) == 0) continue;
        xs.insert(text.dx + 8 * static_cast<int>(i + 1) + b);
        ys.insert(text.dy + r + 1);
      }
    }
  }
}

// The nearest whole position to centre (the lower first of two equally near) in [lowest,
// highest] for which fits holds; the centre when none does.
template <typename Fits>
int Nearest(int centre, int lowest, int highest, Fits fits) {
  for (int d = 0; centre - d >= lowest || centre + d <= highest; ++d) {
    if (centre - d >= lowest && centre - d <= highest && fits(centre - d)) return centre - d;
    if (d > 0 && centre + d >= lowest && centre + d <= highest && fits(centre + d))
      return centre + d;
  }
  return centre;
}

}  // namespace

WindowOrigin PlaceWindow(const std::string& tool, WindowSize size,
                         std::span<const std::uint8_t> shellFont) {
  const ToolDrawing drawing = DrawingOf(tool);
  const LogicalWindow window(drawing.x1, drawing.y1, drawing.x2, drawing.y2);
  // The screen columns and rows that two whole logical coordinates share.
  std::set<std::int64_t> lostColumns, lostRows;
  {
    std::set<std::int64_t> seen;
    for (int x = static_cast<int>(drawing.x1); x <= static_cast<int>(drawing.x2); ++x)
      if (!seen.insert(window.Column(static_cast<float>(x))).second)
        lostColumns.insert(window.Column(static_cast<float>(x)));
    seen.clear();
    for (int y = static_cast<int>(drawing.y1); y <= static_cast<int>(drawing.y2); ++y)
      if (!seen.insert(window.Row(static_cast<float>(y))).second)
        lostRows.insert(window.Row(static_cast<float>(y)));
  }
  std::set<int> inkX, inkY;
  for (const WindowText& text : drawing.texts) InkOffsets(text, shellFont, inkX, inkY);

  const int origin = static_cast<int>(drawing.x1);
  const int originY = static_cast<int>(drawing.y1);
  const int centreX = origin + (kScreenWidth - size.width) / 2;
  const int centreY = originY + (kScreenHeight - size.height) / 2;
  WindowOrigin placed;
  placed.left = Nearest(centreX, origin, static_cast<int>(drawing.x2) - size.width, [&](int left) {
    for (int dx : inkX) {
      const auto column = window.Column(static_cast<float>(left + dx));
      if (column < 0 || column >= kScreenWidth || lostColumns.count(column) != 0) return false;
    }
    return true;
  });
  placed.bottom =
      Nearest(centreY, originY, static_cast<int>(drawing.y2) - size.height, [&](int bottom) {
        for (int dy : inkY) {
          const auto row = window.Row(static_cast<float>(bottom + dy));
          if (row < 0 || row >= kScreenHeight || lostRows.count(row) != 0) return false;
        }
        return true;
      });
  return placed;
}

std::map<std::string, WindowSize> ReadRememberedSizes(DriveC& driveC) {
  std::map<std::string, WindowSize> sizes;
  std::istringstream lines(Text(driveC.Read(kWindowSizesPath)));
  std::string tool;
  WindowSize size;
  while (lines >> tool >> size.width >> size.height) {
    if (size.width > 0 && size.height > 0 && size.width <= 640 && size.height <= 480)
      sizes[tool] = size;
  }
  return sizes;
}

void RememberSize(DriveC& driveC, const std::string& tool, WindowSize size) {
  auto sizes = ReadRememberedSizes(driveC);
  sizes[tool] = size;
  std::string text;
  for (const auto& [name, s] : sizes)
    text += name + " " + std::to_string(s.width) + " " + std::to_string(s.height) + "\r\n";
  driveC.Replace(kWindowSizesPath, text);
}

std::string DosPosFor(const std::string& tool, WindowSize size,
                      std::span<const std::uint8_t> shellFont) {
  const WindowOrigin placed = PlaceWindow(tool, size, shellFont);
  WindowPlacement items;
  items.text7 = kShellText7;
  items.left = placed.left;
  items.bottom = placed.bottom;
  items.width = size.width;
  items.height = size.height;
  items.pointerX = static_cast<int>(items.left) + size.width / 2;
  items.pointerY = static_cast<int>(items.bottom) + size.height / 2;
  return DosPosText(items);
}

std::optional<WindowSize> ReadSizeRequest(const std::string& text) {
  const std::optional<RequestedSize> request = ReadSizeRequestText(text);
  if (!request) return std::nullopt;
  return WindowSize{request->width, request->height};
}

}  // namespace mirak::host
