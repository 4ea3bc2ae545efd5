// Unit tests of the colour mapping: the nearest colour, its table against the plain search, and
// error diffusion.
#include "mirak/colour_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "machine/screen.h"

namespace mirak::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(NearestColour, PaletteColoursAndBetween) {
  EXPECT_EQ(NearestColour(0, 0, 0), 0);
  EXPECT_EQ(NearestColour(170, 85, 0), 6);  // brown
  EXPECT_EQ(NearestColour(255, 255, 255), 15);
  EXPECT_EQ(NearestColour(250, 250, 90), 14);  // near yellow
  EXPECT_EQ(NearestColour(90, 90, 90), 8);     // near dark grey
}

TEST(NearestColourCache, AnswersAsThePlainSearchForEveryColour) {
  const NearestColourCache cache;
  for (std::uint32_t colour = 0; colour < (1u << 24); ++colour) {
    const auto r = static_cast<std::uint8_t>(colour >> 16);
    const auto g = static_cast<std::uint8_t>(colour >> 8);
    const auto b = static_cast<std::uint8_t>(colour);
    const std::uint8_t cached = cache(r, g, b);
    if (cached != NearestColour(r, g, b))
      FAIL() << "colour " << std::hex << colour << ": " << int{cached};
  }
}

Bytes Rgba(int width, int height, std::array<std::uint8_t, 3> colour) {
  Bytes rgba;
  for (int i = 0; i < width * height; ++i)
    rgba.insert(rgba.end(), {colour[0], colour[1], colour[2], 255});
  return rgba;
}

Bytes MapAll(const Bytes& rgba, int width, int height, bool dither) {
  ColourMapper mapper(width, dither);
  Bytes indices(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    mapper.MapRow(std::span(rgba).subspan(static_cast<std::size_t>(y) * width * 4, width * 4),
                  std::span(indices).subspan(static_cast<std::size_t>(y) * width, width));
  }
  return indices;
}

TEST(ColourMapper, DitherSpreadsTheErrorAsFloydAndSteinberg) {
  // Grey 64 lies between black (0) and dark grey (85). Worked by hand: (0,0) takes 8, error -21;
  // (1,0) sees 64 - 147/16 -> 55, takes 8, error -30; (0,1) sees 64 - 195/16 -> 52, takes 8,
  // error -33; (1,1) sees 64 - (21 + 150 + 231)/16 -> 39 and takes black.
  EXPECT_EQ(MapAll(Rgba(2, 2, {64, 64, 64}), 2, 2, true), (Bytes{8, 8, 8, 0}));
  EXPECT_EQ(MapAll(Rgba(2, 2, {64, 64, 64}), 2, 2, false), (Bytes{8, 8, 8, 8}));

  // A palette colour carries no error; any other colour keeps its mean over an area.
  EXPECT_EQ(MapAll(Rgba(16, 16, {170, 85, 0}), 16, 16, true), Bytes(256, 6));
  const std::array<std::uint8_t, 3> colour{200, 120, 40};
  const Bytes indices = MapAll(Rgba(64, 64, colour), 64, 64, true);
  std::array<double, 3> mean{};
  for (std::uint8_t index : indices) {
    const auto& p = machine::VgaPalette8()[index];
    mean[0] += p.r;
    mean[1] += p.g;
    mean[2] += p.b;
  }
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[c] / indices.size(), colour[c], 2.0) << c;
}

}  // namespace
}  // namespace mirak::host
