// Writing the files the shell hands to the tools: the shell font "schrift.ymt" (16-byte glyph
// records at byte offset 16 * c - 97, bottom row first, bit 0 leftmost) and the window placement
// "dos.pos". Used by "mirak setup", "mirak font", the shell stand-in and the tests' fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/console_font.h"

namespace mirak::host {

using Bytes = std::vector<std::uint8_t>;

// Glyph rows as a console font holds them: 16 rows top first, bit 7 leftmost.
using GlyphTable = std::array<machine::ConsoleGlyph, 256>;

// A shell font file of 3999 bytes with the records of codes 7 to 255.
Bytes ShellFontFromGlyphs(const GlyphTable& glyphs);
// A shell font from an 8 x 16 PSF console font (code page 850 through its Unicode table where
// it has one). Throws std::runtime_error for a font that is not 8 x 16.
Bytes ShellFontFromPsf(const std::string& psfPath);

struct DosPosItems {
  double left = 0;
  double bottom = 0;
  double width = 0;
  double height = 0;
  double value5 = 0;
  double value6 = 0;
  std::string text7 = "MIRAK";
  int pointerX = 0;
  int pointerY = 0;
};

// The first count items (9: all of them; 6: what speka reads) in decimal (numbers without
// needless digits, the text in double quotes), one per line with CR LF, or all on one line
// separated by commas and ended by CR LF.
std::string DosPosText(const DosPosItems& items, bool oneLine = false, int count = 9);
// The refusal marker: a dos.pos whose first item is 1010.
std::string DosPosNoWindow();

}  // namespace mirak::host
