// The PSF reader of "mirak font" (and of the console font) on any bytes, plain or gzipped: a font
// is read or refused with a reason; a font read has glyphs of its declared size and a Unicode
// table entry per glyph when it has a table; the console font and "mirak font" take exactly the
// 8 x 16 fonts, and a shell font made from one is 3999 bytes.
#include <zlib.h>

#include <cstdint>
#include <stdexcept>

#include "common/shell_font_writer.h"
#include "fuzz/fuzz_support.h"
#include "machine/console_font.h"

namespace mirak::fuzz {
namespace {

void Check(std::span<const std::uint8_t> bytes, bool gzipped) {
  const fs::path input = Sandbox() / (gzipped ? "input.psf.gz" : "input.psf");
  if (gzipped) {
    gzFile file = gzopen(input.c_str(), "wb");
    gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(file);
  } else {
    WriteHostFile(input, bytes);
  }
  bool read = true;
  machine::PsfFont font;
  try {
    font = machine::ReadPsfFile(input.string());
  } catch (const std::runtime_error&) {
    read = false;
  }
  if (read) {
    MIRAK_REQUIRE(font.width >= 1 && font.height >= 1);
    MIRAK_REQUIRE(!font.glyphs.empty());
    const std::size_t glyphBytes = static_cast<std::size_t>(font.height) * ((font.width + 7) / 8);
    for (const auto& glyph : font.glyphs) MIRAK_REQUIRE(glyph.size() == glyphBytes);
    if (font.hasUnicodeTable) MIRAK_REQUIRE(font.unicode.size() == font.glyphs.size());
    // Bytes are what a glyph is made of: the file holds them all.
    MIRAK_REQUIRE(!gzipped ? font.glyphs.size() * glyphBytes <= bytes.size() : true);
  }
  const bool eightBySixteen = read && font.width == 8 && font.height == 16;

  bool loaded = true;
  try {
    machine::ConsoleFont::Load(input.string());
  } catch (const std::runtime_error&) {
    loaded = false;
  }
  MIRAK_REQUIRE(loaded == eightBySixteen);

  try {
    MIRAK_REQUIRE(mirak::ShellFontFromPsf(input.string()).size() == 3999);
    MIRAK_REQUIRE(eightBySixteen);
  } catch (const std::runtime_error&) {
    MIRAK_REQUIRE(!eightBySixteen);
  }
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: odd, the rest is written gzipped.
  mirak::fuzz::Check(std::span(data + 1, size - 1), (data[0] & 1) != 0);
  return 0;
}
