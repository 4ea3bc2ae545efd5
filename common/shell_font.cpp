// DrawFontText: a string in the shell font, drawn pixel by pixel with SetPixel in the tool's
// logical coordinates, ink for set bits and background for clear bits.
#include "common/shell_font.h"

#include <array>
#include <cstdint>
#include <utility>

#include "common/mirak_paths.h"
#include "common/shell_font_format.h"

namespace mirak {

namespace {

constexpr int kRecordBytes = kShellFontRecordBytes;  // one byte per pixel row, bottom row first
constexpr int kCellWidth = 8;                        // bit b is column b, bit 0 the leftmost

}  // namespace

ShellFont::ShellFont(ToolServices& services, FontBrackets brackets)
    : services_(services), brackets_(std::move(brackets)) {}

void ShellFont::DrawFontText(std::string_view text, float x, float y, float ink, float background) {
  const float inkColour = static_cast<float>(RoundHalfEven(ink));
  const float backgroundColour = static_cast<float>(RoundHalfEven(background));

  if (brackets_.before) brackets_.before();
  // Opened anew for every string; a missing file reads as empty, every glyph as zeros.
  const int file = services_.FreeFileNumber();
  services_.OpenByteAccess(kShellFontPath, file);
  for (std::size_t index = 0; index < text.size(); ++index) {
    const int i = static_cast<int>(index) + 1;
    const int code = static_cast<std::uint8_t>(text[index]);
    // Read at the record's 1-based position; codes 0 to 6 have none, and reading at position 0
    // or less is the failure "Bad record number".
    Bytes record = services_.ReadBytesAt(file, ShellFontRecordOffset(code) + 1, kRecordBytes);
    record.resize(kRecordBytes, 0);
    // Row r (bottom to top) of the cell, bit b (left to right) at logical x + 8 * i + b.
    for (int r = 1; r <= kRecordBytes; ++r) {
      const std::uint8_t row = record[static_cast<std::size_t>(r - 1)];
      std::array<float, kCellWidth> colours;
      for (int b = 0; b < kCellWidth; ++b) {
        const bool set = (row & (1u << b)) != 0;
        colours[static_cast<std::size_t>(b)] = set ? inkColour : backgroundColour;
      }
      services_.SetPixelRow(x, kCellWidth * i, y + static_cast<float>(r), colours);
    }
  }
  services_.CloseFile(file);
  if (brackets_.after) brackets_.after();
}

}  // namespace mirak
