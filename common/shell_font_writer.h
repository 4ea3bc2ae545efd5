// Writing the shell font "schrift.ymt" (common/shell_font_format.h) from console glyphs, beside
// its reader common/shell_font. Used by "mirak setup", "mirak font" and the tests' fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/console_font.h"

namespace mirak {

using Bytes = std::vector<std::uint8_t>;

// Glyph rows as a console font holds them: 16 rows top first, bit 7 leftmost.
using GlyphTable = std::array<machine::ConsoleGlyph, 256>;

// A shell font file of 3999 bytes with the records of codes 7 to 255.
Bytes ShellFontFromGlyphs(const GlyphTable& glyphs);
// A shell font from an 8 x 16 PSF console font (code page 850 through its Unicode table where
// it has one). Throws std::runtime_error for a font that is not 8 x 16 or is damaged.
Bytes ShellFontFromPsf(const std::string& psfPath);
// The same from a font already loaded.
Bytes ShellFontFromFont(const machine::ConsoleFont& font);

}  // namespace mirak
