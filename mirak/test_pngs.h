// PNG fixtures of the picture tests: a PNG of any colour type, bit depth, interlacing, gamma,
// transparency and palette size, written with libpng's row writer.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace mirak::host::test_pngs {

using Bytes = std::vector<std::uint8_t>;

// A PNG of the given kind made with libpng's row writer.
struct PngKind {
  const char* name;
  int colorType;
  int bitDepth;
  bool interlaced = false;
  double gamma = 0;  // a gAMA chunk when set
  bool transparentEntry = false;
  bool srgb = false;        // an sRGB chunk
  int paletteEntries = 16;  // a palette picture's indices go up to 15 (bit depth 4 and 8)
};

inline void WriteKind(const std::filesystem::path& path, const PngKind& kind, int width,
                      int height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, kind.bitDepth, kind.colorType,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
      palette[i] = {static_cast<png_byte>(i * 17), static_cast<png_byte>(255 - i * 13),
                    static_cast<png_byte>(i * 7)};
    png_set_PLTE(png, info, palette, kind.paletteEntries);
    png_set_check_for_invalid_index(png, 0);
    if (kind.transparentEntry) {
      png_byte alpha[1] = {0};
      png_set_tRNS(png, info, alpha, 1, nullptr);
    }
  }
  if (kind.gamma != 0) png_set_gAMA(png, info, kind.gamma);
  if (kind.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::mt19937 random(7);
  std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(rowBytes));
  for (auto& row : rows)
    for (auto& byte : row) byte = static_cast<std::uint8_t>(random());
  if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
    for (auto& row : rows)
      for (auto& byte : row) byte &= kind.bitDepth == 8 ? 0x0F : 0xFF;
  }
  for (int pass = 0; pass < passes; ++pass)
    for (auto& row : rows) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

}  // namespace mirak::host::test_pngs
