// The nearest of the 16 palette colours, its table of candidates per cell, and the row mapper.
#include "mirak/colour_map.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "machine/screen.h"
#include "mirak/colour_cell_table.h"
#include "mirak/colour_cells.h"

namespace mirak::host {

// Picks the palette index with the least squared RGB distance, here by trying all 16 entries, in
// NearestColourCache through a table that narrows the choice per cell. ColourMapper::MapRow takes
// its answers from the cache. With dither it keeps errors between calls, so rows must come in
// order from the top, and a new picture needs a new mapper.
std::uint8_t NearestColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const auto& palette = machine::VgaPalette8();
  int best = 0;
  long bestDistance = std::numeric_limits<long>::max();
  for (int i = 0; i < 16; ++i) {
    const long dr = long{r} - palette[i].r;
    const long dg = long{g} - palette[i].g;
    const long db = long{b} - palette[i].b;
    const long distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

namespace {

long Squared(long value) { return value * value; }

}  // namespace

std::uint8_t NearestColourCache::operator()(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  const std::uint8_t code = kColourCellCodes[ColourCell(r, g, b)];
  // A code below 16 is the answer itself; from 16 up it selects a candidate mask, so 18 means
  // kColourCellSets[2].
  if (code < 16) return code;
  // Among the candidates in ascending order, so the lower index wins a tie as in NearestColour.
  const auto& palette = machine::VgaPalette8();
  int best = 0;
  long bestDistance = std::numeric_limits<long>::max();
  // Clearing the lowest set bit each time visits the candidates in ascending order: 0b1010 gives
  // 1, then 3.
  for (unsigned rest = kColourCellSets[code - 16]; rest != 0; rest &= rest - 1) {
    const int i = std::countr_zero(rest);
    const long distance = Squared(long{r} - palette[i].r) + Squared(long{g} - palette[i].g) +
                          Squared(long{b} - palette[i].b);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

// nextRow_ takes its size from thisRow_, so thisRow_ must stay declared first. Without dither both
// stay empty.
ColourMapper::ColourMapper(int width, bool dither)
    : width_(width),
      dither_(dither),
      thisRow_(dither ? (static_cast<std::size_t>(width) + 2) * 3 : 0, 0),
      nextRow_(thisRow_.size(), 0) {}

void ColourMapper::MapRow(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> indices) {
  const std::size_t width = static_cast<std::size_t>(width_);
  if (!dither_) {
    // Neighbouring pixels are mostly of one colour: the last answer first.
    std::uint32_t last = 0xFFFFFFFF;
    std::uint8_t lastIndex = 0;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba[x * 4];
      const std::uint32_t colour = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
      if (colour != last) {
        last = colour;
        lastIndex = nearest_(p[0], p[1], p[2]);
      }
      indices[x] = lastIndex;
    }
    return;
  }
  const auto& palette = machine::VgaPalette8();
  for (std::size_t x = 0; x < width; ++x) {
    const std::uint8_t* p = &rgba[x * 4];
    // Pixel x has slot x + 1, so errors pushed past either edge land in slots that no pixel reads.
    int* carried = &thisRow_[(x + 1) * 3];
    int value[3];
    for (int c = 0; c < 3; ++c)
      value[c] = std::clamp(p[c] + ((carried[c] + 8) >> 4), 0, 255);  // rounded sixteenths
    const std::uint8_t index =
        nearest_(static_cast<std::uint8_t>(value[0]), static_cast<std::uint8_t>(value[1]),
                 static_cast<std::uint8_t>(value[2]));
    indices[x] = index;
    const int chosen[3] = {palette[index].r, palette[index].g, palette[index].b};
    for (int c = 0; c < 3; ++c) {
      // Taken from the clamped value, so any excess beyond 0 to 255 is dropped. Grey 64 mapped to
      // 85 gives -21, and the right neighbour gets -147 sixteenths, read as -9.
      const int error = value[c] - chosen[c];
      thisRow_[(x + 2) * 3 + c] += 7 * error;
      nextRow_[x * 3 + c] += 3 * error;
      nextRow_[(x + 1) * 3 + c] += 5 * error;
      nextRow_[(x + 2) * 3 + c] += error;
    }
  }
  thisRow_.swap(nextRow_);
  // After the swap this holds the spent row, which must be zeroed because errors are added to it.
  std::fill(nextRow_.begin(), nextRow_.end(), 0);
}

}  // namespace mirak::host
