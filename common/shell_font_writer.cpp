// The shell font made from console glyphs: each glyph turned bottom row first and bit 0 leftmost
// at its code's record.
#include "common/shell_font_writer.h"

#include <stdexcept>
#include <system_error>

#include "common/shell_font_format.h"

namespace mirak {

namespace {

// A console row has bit 7 leftmost, a shell font row bit 0 leftmost.
std::uint8_t ReverseBits(std::uint8_t row) {
  std::uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (row & (1u << bit)) reversed |= static_cast<std::uint8_t>(0x80u >> bit);
  }
  return reversed;
}

}  // namespace

Bytes ShellFontFromGlyphs(const GlyphTable& glyphs) {
  Bytes font(kShellFontBytes, 0);
  for (int code = kShellFontFirstCode; code <= 255; ++code) {
    // Byte 1 of the record is the bottom row.
    const std::size_t offset = static_cast<std::size_t>(ShellFontRecordOffset(code));
    const machine::ConsoleGlyph& glyph = glyphs[static_cast<std::size_t>(code)];
    for (int r = 0; r < kShellFontRecordBytes; ++r) {
      font[offset + static_cast<std::size_t>(r)] =
          ReverseBits(glyph[static_cast<std::size_t>(kShellFontRecordBytes - 1 - r)]);
    }
  }
  return font;
}

Bytes ShellFontFromPsf(const std::string& psfPath) {
  // The console font's loader maps code page 850 through a Unicode table where the font has one
  // and refuses anything that is not 8 x 16.
  return ShellFontFromFont(machine::ConsoleFont::Load(psfPath));
}

Bytes ShellFontFromFont(const machine::ConsoleFont& font) {
  GlyphTable glyphs{};
  for (int code = 0; code <= 255; ++code) {
    glyphs[static_cast<std::size_t>(code)] = font.Glyph(static_cast<std::uint8_t>(code));
  }
  return ShellFontFromGlyphs(glyphs);
}

}  // namespace mirak
