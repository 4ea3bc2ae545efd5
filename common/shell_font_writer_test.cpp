// The shell font made from a console font: each glyph turned to bottom row first and bit 0
// leftmost at its code's place, and a font of the wrong cell size refused.
#include "common/shell_font_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/temp_folder.h"

namespace mirak {
namespace {

// A PSF 1 font of 256 glyphs without a Unicode table, its rows given by a function.
std::filesystem::path WritePsf1(const test::TempFolder& folder, const std::string& name, int height,
                                std::uint8_t (*row)(int code, int line)) {
  const std::filesystem::path path = folder / name;
  std::ofstream out(path, std::ios::binary);
  out.put(0x36).put(0x04).put(0).put(static_cast<char>(height));
  for (int code = 0; code < 256; ++code) {
    for (int line = 0; line < height; ++line) out.put(static_cast<char>(row(code, line)));
  }
  return path;
}

TEST(ShellFontFromPsf, TurnsEachGlyphIntoItsRecord) {
  // Row 0 (the top) holds the code, row 15 (the bottom) the leftmost pixel, the rest is empty.
  const test::TempFolder folder("mirak-psf");
  const auto path = WritePsf1(folder, "shell_font_source.psf", 16, [](int code, int line) {
    return static_cast<std::uint8_t>(line == 0 ? code : line == 15 ? 0x80 : 0);
  });
  const Bytes font = ShellFontFromPsf(path.string());
  ASSERT_EQ(font.size(), 3999u);
  for (int code : {7, 65, 0xAC, 255}) {
    const std::size_t offset = static_cast<std::size_t>(16 * code - 97);
    std::uint8_t reversed = 0;  // the code with its bits in the other order
    for (int bit = 0; bit < 8; ++bit) {
      if (code & (1 << bit)) reversed |= static_cast<std::uint8_t>(0x80 >> bit);
    }
    EXPECT_EQ(font[offset], 0x01) << code;           // bottom row, leftmost pixel is bit 0
    EXPECT_EQ(font[offset + 15], reversed) << code;  // top row last
    for (int r = 1; r < 15; ++r) EXPECT_EQ(font[offset + r], 0) << code << " row " << r;
  }
  for (std::size_t offset = 0; offset < 15; ++offset) EXPECT_EQ(font[offset], 0) << offset;
}

TEST(ShellFontFromPsf, RefusesAFontThatIsNotEightBySixteen) {
  const test::TempFolder folder("mirak-psf");
  const auto path =
      WritePsf1(folder, "shell_font_8x14.psf", 14, [](int, int) -> std::uint8_t { return 0xFF; });
  EXPECT_THROW(ShellFontFromPsf(path.string()), std::runtime_error);
}

}  // namespace
}  // namespace mirak
