// Inputs for the benchmark of mirak's pictures and videos, made on the spot rather than kept in
// the tree: PNG pictures (a smooth colour field, optionally with noise as in a photograph) written
// a row at a time, ZRQ videos of a given length, and the 16-colour palette as a PNG for ffmpeg.
//
//   mirak_bench_inputs png OUT.png WIDTH HEIGHT [NOISE]
//   mirak_bench_inputs zrq OUT.ZRQ BYTES CHANGES_PER_FRAME
//   mirak_bench_inputs palette OUT.png
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "machine/screen.h"

namespace {

int WritePng(const char* path, int width, int height, int noise,
             const std::vector<std::uint8_t>* palette) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) return 1;
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  std::mt19937 random(12345);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &row[static_cast<std::size_t>(x) * 3];
      if (palette != nullptr) {
        for (int c = 0; c < 3; ++c) p[c] = (*palette)[static_cast<std::size_t>(x) * 3 + c];
        continue;
      }
      const int n = noise > 0 ? static_cast<int>(random() % (2 * noise + 1)) - noise : 0;
      p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(255L * x / width) + n, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(255L * y / height) + n, 0, 255));
      p[2] = static_cast<std::uint8_t>(
          std::clamp(static_cast<int>(255L * (x + y) / (width + height)) - n, 0, 255));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 ? 0 : 1;
}

// Blocks of changesPerFrame random changes (the first block names position 255,255, so frames are
// 256 x 256) until the video holds about bytes bytes.
int WriteZrq(const char* path, std::size_t bytes, int changesPerFrame) {
  std::vector<std::uint8_t> video{'Q', 'M', ' ', 0, 1, 0x20, 255, 255, 1};
  std::mt19937 random(54321);
  const std::size_t block = 3 + 3 * static_cast<std::size_t>(changesPerFrame);
  while (video.size() + block <= bytes) {
    video.push_back(static_cast<std::uint8_t>(changesPerFrame / 255));
    video.push_back(static_cast<std::uint8_t>(changesPerFrame % 255));
    video.push_back(0x20);
    for (int i = 0; i < changesPerFrame; ++i) {
      video.push_back(static_cast<std::uint8_t>(random()));
      video.push_back(static_cast<std::uint8_t>(random()));
      video.push_back(static_cast<std::uint8_t>(random() % 16));
    }
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(video.data()),
            static_cast<std::streamsize>(video.size()));
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "png" && (argc == 5 || argc == 6))
    return WritePng(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                    argc == 6 ? std::atoi(argv[5]) : 0, nullptr);
  if (what == "zrq" && argc == 5)
    return WriteZrq(argv[2], std::strtoull(argv[3], nullptr, 10), std::atoi(argv[4]));
  if (what == "palette" && argc == 3) {
    std::vector<std::uint8_t> palette;
    for (const auto& colour : mirak::machine::VgaPalette8())
      palette.insert(palette.end(), {colour.r, colour.g, colour.b});
    return WritePng(argv[2], 16, 16, 0, &palette);  // paletteuse takes 16 x 16 entries
  }
  std::fprintf(stderr,
               "usage: %s png OUT.png WIDTH HEIGHT [NOISE] | zrq OUT.ZRQ BYTES CHANGES | palette "
               "OUT.png\n",
               argv[0]);
  return 2;
}
