// The 16 colours of the screen for host pictures: the nearest palette colour of an RGB colour,
// through a table of each cell's candidates, and rows of RGBA pixels mapped to the colours, with
// or without Floyd-Steinberg error diffusion.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mirak::host {

// The palette index nearest to an RGB colour (squared distance; the lower index on a tie).
std::uint8_t NearestColour(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// NearestColour through a table, made while building, of which palette colours can be the
// nearest to any colour of each cell of 8 x 8 x 8 colours: most cells have one, so the answer is a
// table look-up; the others compare their few candidates. The same answers as NearestColour.
class NearestColourCache {
 public:
  std::uint8_t operator()(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
};

// Maps rows of 8-bit RGBA pixels to the 16 colours, row after row from the top: each pixel to the
// nearest colour, or with dither by Floyd-Steinberg error diffusion (the error of each pixel goes
// 7/16 to the next pixel on its right, 3/16, 5/16 and 1/16 to the three below it, left to right;
// each row left to right).
class ColourMapper {
 public:
  ColourMapper(int width, bool dither);
  void MapRow(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> indices);

 private:
  int width_;
  bool dither_;
  NearestColourCache nearest_;
  // The errors carried to this row and to the next, per channel, in sixteenths, with one slot
  // beyond either end.
  std::vector<int> thisRow_;
  std::vector<int> nextRow_;
};

}  // namespace mirak::host
