// The writers of the files the shell hands to the tools: the shell font made from console glyphs,
// and dos.pos with the window placement items.
#include "mirak/shell_files.h"

#include <stdexcept>
#include <system_error>

namespace mirak::host {

namespace {

constexpr int kFirstCode = 7;  // codes 0 to 6 have no record
constexpr int kRecordBytes = 16;
constexpr std::size_t kFontBytes = 16 * 255 - 97 + kRecordBytes;  // up to code 255's record: 3999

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
  Bytes font(kFontBytes, 0);
  for (int code = kFirstCode; code <= 255; ++code) {
    // The record of code c at 0-based offset 16 * c - 97; byte 1 is the bottom row.
    const std::size_t offset = static_cast<std::size_t>(kRecordBytes * code - 97);
    const machine::ConsoleGlyph& glyph = glyphs[static_cast<std::size_t>(code)];
    for (int r = 0; r < kRecordBytes; ++r) {
      font[offset + static_cast<std::size_t>(r)] =
          ReverseBits(glyph[static_cast<std::size_t>(kRecordBytes - 1 - r)]);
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

std::string DosPosNoWindow() {
  DosPosItems items;
  items.left = NoWindowMarker;
  items.text7 = kShellText7;
  return DosPosText(items);
}

}  // namespace mirak::host
