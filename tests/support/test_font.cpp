// The test shell font: every code 7-255 gets a glyph that carries its own code, framed by fixed
// marker rows, so a painted cell can be read back as exactly one code or as no glyph at all.
#include "tests/support/test_font.h"

#include <cstdint>

namespace mirak::test {

namespace {

// Glyph rows, top row first, bit 7 the leftmost pixel.
constexpr int kBarRow = 1;      // 0xFF: a full bar across the cell
constexpr int kCodeRow = 3;     // the code itself
constexpr int kInverseRow = 5;  // the code with every bit flipped
constexpr int kFootRow = 7;     // 0x81: the two outer pixels
constexpr std::uint8_t kBar = 0xFF;
constexpr std::uint8_t kFoot = 0x81;

}  // namespace

mirak::GlyphTable TestGlyphs() {
  mirak::GlyphTable glyphs{};
  for (int code = 7; code <= 255; ++code) {
    machine::ConsoleGlyph& glyph = glyphs[static_cast<std::size_t>(code)];
    glyph[kBarRow] = kBar;
    glyph[kCodeRow] = static_cast<std::uint8_t>(code);
    glyph[kInverseRow] = static_cast<std::uint8_t>(~code);
    glyph[kFootRow] = kFoot;
  }
  return glyphs;
}

Bytes TestShellFont() { return mirak::ShellFontFromGlyphs(TestGlyphs()); }

std::string ReadTestFontText(const machine::IndexedImage& image, int column, int row, int count,
                             int ink, int background) {
  std::string text;
  for (int cell = 0; cell < count; ++cell) {
    const int left = column + 8 * cell;
    machine::ConsoleGlyph glyph{};
    bool painted = left >= 0 && row >= 0 && left + 8 <= image.width && row + 16 <= image.height;
    for (int y = 0; painted && y < 16; ++y) {
      for (int x = 0; painted && x < 8; ++x) {
        const int colour = image.At(left + x, row + y);
        if (colour == ink) {
          glyph[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80u >> x);
        } else if (colour != background) {
          painted = false;
        }
      }
    }
    char code = '\0';
    if (painted) {
      const std::uint8_t value = glyph[kCodeRow];
      bool matches = value >= 7 && glyph[kBarRow] == kBar && glyph[kFootRow] == kFoot &&
                     glyph[kInverseRow] == static_cast<std::uint8_t>(~value);
      for (int y = 0; y < 16; ++y) {
        if (y != kBarRow && y != kCodeRow && y != kInverseRow && y != kFootRow && glyph[y] != 0) {
          matches = false;
        }
      }
      if (matches) code = static_cast<char>(value);
    }
    text += code;
  }
  return text;
}

}  // namespace mirak::test
