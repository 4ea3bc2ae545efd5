// Writing the files the shell hands to the tools: the shell font "schrift.ymt" (16-byte glyph
// records at byte offset 16 * c - 97, bottom row first, bit 0 leftmost) and the window placement
// "dos.pos". Used by "mirak setup", "mirak font", the shell stand-in and the tests' fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/dos_pos.h"
#include "machine/console_font.h"

namespace mirak::host {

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

// The dos.pos record and its writer are the window protocol's (common/dos_pos.h); item 7 of the
// placements mirak writes.
using DosPosItems = WindowPlacement;
using mirak::DosPosText;
inline constexpr std::string_view kShellText7 = "MIRAK";

// The refusal marker: a dos.pos whose first item is 1010.
std::string DosPosNoWindow();

}  // namespace mirak::host
