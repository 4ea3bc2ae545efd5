// The test shell font: a glyph for every code that can be told apart from every other in a
// screenshot, and the reader that turns painted cells back into text. Used by the end-to-end tests
// of the tools that draw in the shell font.
#pragma once

#include <optional>
#include <string>

#include "common/shell_font_writer.h"
#include "machine/png.h"

namespace mirak::test {

// Glyphs as a console font holds them (top row first, bit 7 leftmost); every code 7-255 has a
// glyph of its own whose ink pattern identifies the code, blank (32) included.
mirak::GlyphTable TestGlyphs();
// The shell font file made from TestGlyphs().
Bytes TestShellFont();

// Reads count cells from a screenshot whose first cell's top-left pixel is (column, row), cells
// 8 pixels apart, ink and background colours as given. A cell that is no glyph of the test font
// reads as '\0'. For windows that map one logical unit to one pixel.
std::string ReadTestFontText(const machine::IndexedImage& image, int column, int row, int count,
                             int ink, int background);

}  // namespace mirak::test
