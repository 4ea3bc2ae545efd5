// The shell font file "schrift.ymt" as its reader (common/shell_font) and its writer
// (common/shell_font_writer) know it: 16-byte glyph records, bottom row first, bit 0 the leftmost
// pixel; the record of code c at 0-based byte offset 16 * c - 97 (1-based position 16 * (c - 6)),
// so codes 0 to 6 have none. A written font holds the records of codes 7 to 255: 3999 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirak {

inline constexpr int kShellFontRecordBytes = 16;  // one byte per pixel row
inline constexpr int kShellFontFirstCode = 7;     // the first code with a record

// The 0-based byte offset of the record of a code (negative for codes 0 to 5).
constexpr std::int64_t ShellFontRecordOffset(int code) {
  return std::int64_t{kShellFontRecordBytes} * code - 97;
}
// A written font: up to the end of code 255's record.
inline constexpr std::size_t kShellFontBytes =
    static_cast<std::size_t>(ShellFontRecordOffset(255) + kShellFontRecordBytes);

}  // namespace mirak
