// Makes the pictures of the demonstration: a numbered series of small PNGs in the 16 colours, a
// ball crossing a striped sky above a green hill, for "mirak picture --series" and the video maker.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>

#include "machine/png.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mirak-demo-images FOLDER COUNT\n"
                 "Writes FOLDER/frame01.png ... of 64 x 48 pixels in the 16 colours.\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int count = std::stoi(argv[2]);
  std::filesystem::create_directories(folder);
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  for (int n = 0; n < count; ++n) {
    mirak::machine::IndexedImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.pixels.resize(kWidth * kHeight);
    const double bx = 8 + (kWidth - 16) * n / std::max(1.0, count - 1.0);
    const double by = 14 + 10 * std::sin(n * 0.6);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t colour = (y / 6) % 2 == 0 ? 1 : 9;  // sky stripes
        const double hill = 36 + 4 * std::cos((x + n) * 0.15);
        if (y >= hill) colour = 2;
        if (y >= hill && (x + y) % 7 == 0) colour = 10;
        const double dx = x - bx, dy = y - by;
        if (dx * dx + dy * dy <= 25) colour = 14;
        if (dx * dx + dy * dy <= 4) colour = 15;
        image.pixels[y * kWidth + x] = colour;
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame%02d.png", n + 1);
    mirak::machine::WriteIndexedPng(folder / name, image);
  }
  std::cout << "wrote " << count << " pictures to " << folder.string() << "\n";
  return 0;
}
