// The KZ7 picture as the tools read it: the 7-byte header (magic "KZ7", width and height high byte
// first, 16-bit two's complement), then one run byte per run (high nibble colour, low nibble
// count), or for the cursor converter the escape 10h followed by a count of NoColor pixels.
// Bytes at or beyond the end of the file read as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/kz7_format.h"
#include "common/services.h"

namespace mirak {

inline constexpr std::uint8_t NoColor = 16;

struct ColorRun {
  std::uint8_t colour = 0;  // 0-15, or NoColor from the escape
  std::uint8_t count = 0;   // 0-15 from a run byte, 0-255 from the escape
};

// The reading state of one open picture.
struct KZ7Reader {
  int file = 0;              // file number, opened by byte access
  std::uint32_t length = 0;  // taken once after opening
  std::uint32_t next = 0;    // offset of the next byte to read; 7 after the header
  std::int16_t width = 0;
  std::int16_t height = 0;
  // The run position, wider than the header's 16 bits so that neither wraps around, however long
  // the file or wide the picture.
  std::int32_t column = 0;
  std::int32_t row = 0;
  // Reads at or beyond this offset are the failure "Bad record number": the cursor converter
  // keeps its read offset in a signed 16-bit counter and sets 32767 here. No limit by default.
  std::uint32_t offsetLimit = UINT32_MAX;
};

// Opens the picture by byte access under the given file number and takes its length.
KZ7Reader OpenKZ7(ToolServices& services, std::string_view path, int fileNumber);
// Reads the magic at offset 0 and the size at offset 3; next = 7, column = row = 0. Returns the
// three magic bytes.
std::string ReadKZ7Header(ToolServices& services, KZ7Reader& reader);
inline ColorRun DecodeRunByte(std::uint8_t byte) {
  return ColorRun{static_cast<std::uint8_t>(byte >> 4), static_cast<std::uint8_t>(byte & 15)};
}
// Reads the run at next; with the escape, 10h and its count byte give {NoColor, n}.
ColorRun NextColorRun(ToolServices& services, KZ7Reader& reader, bool withEscape);
// After the run has been used: column grows by the count; true when that completed the row
// (column back to 0, row + 1).
inline bool EndRun(KZ7Reader& reader, const ColorRun& run) {
  // A run that reaches past the row's end stays in its row; the next starts the next row.
  reader.column += run.count;
  if (reader.column >= reader.width) {
    reader.column = 0;
    ++reader.row;
    return true;
  }
  return false;
}
// True while the file holds at least one byte after the last byte consumed.
bool MoreRunBytes(const KZ7Reader& reader);

}  // namespace mirak
