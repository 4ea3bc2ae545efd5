// The 8 x 16 console font in which text cells are painted: a PSF 1 or PSF 2 file, gzipped or not.
// A font with a Unicode table is mapped from code page 850 through it (a code it lacks shows the
// font's replacement glyph); a font without one is taken to be in code page 850 order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirak::machine {

// One glyph: 16 rows, top row first; in each row byte bit 7 is the leftmost pixel.
using ConsoleGlyph = std::array<std::uint8_t, 16>;

class ConsoleFont {
 public:
  // Reads the font file. Throws std::runtime_error with a one-line reason when the file cannot be
  // read, is cut short (its gzip stream or its Unicode table) or is not an 8 x 16 PSF font.
  static ConsoleFont Load(const std::string& path);
  // A font of the given glyphs, code c showing glyphs[c].
  static ConsoleFont FromGlyphs(const std::array<ConsoleGlyph, 256>& glyphs);

  // The glyph shown for a code page 850 code.
  const ConsoleGlyph& Glyph(std::uint8_t code) const { return glyphs_[code]; }

  // How much of code page 850 the font has: the codes that have no glyph of their own and show
  // the replacement glyph (or a blank, in a font without one, or beyond a short font's glyphs),
  // and how many of them are letters.
  struct Coverage {
    int fallbacks = 0;
    int lettersMissing = 0;
    int asciiLettersMissing = 0;  // of A-Z and a-z
    bool replacementGlyph = true;
    void Missing(std::uint8_t code);
  };
  const Coverage& FontCoverage() const { return coverage_; }

 private:
  std::array<ConsoleGlyph, 256> glyphs_{};
  Coverage coverage_;
};

// A warning for a font that lacks a letter of A-Z and a-z or more than half of code page 850's
// letters, saying how many of the 256 codes fall back ("92 of the 256 codes fall back to the
// replacement glyph, 64 of code page 850's 116 letters among them"); none for other fonts.
std::optional<std::string> CoverageWarning(const ConsoleFont& font);

// The default console font: /usr/share/consolefonts/cp850-8x16.psf.gz.
std::string DefaultConsoleFontPath();

// Glyph data and Unicode table of a PSF file, as read; the writers of shell fonts use it too.
// The table keeps, per glyph, the single code points it shows (sequences are left out).
struct PsfFont {
  int width = 0;
  int height = 0;
  std::vector<std::vector<std::uint8_t>> glyphs;  // rows top first, bytes per row packed
  std::vector<std::vector<char32_t>> unicode;     // per glyph, empty when no table
  bool hasUnicodeTable = false;
};
PsfFont ReadPsfFile(const std::string& path);  // throws std::runtime_error

}  // namespace mirak::machine
