// The nearest of the 16 palette colours, its cache of candidates per cell, and the row mapper.
#include "mirak/colour_map.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>

#include "machine/screen.h"

namespace mirak::host {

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

constexpr int kCellBits = 3;  // a cell is 8 values of each channel
constexpr int kCellsPerChannel = 256 >> kCellBits;

long Squared(long value) { return value * value; }

// The least and the most squared difference of each channel between a palette colour and the
// values of a cell coordinate: a cell's distance bounds are sums of three of them per colour.
struct ChannelBounds {
  int least[3][kCellsPerChannel][16];
  int most[3][kCellsPerChannel][16];
};

ChannelBounds MakeChannelBounds() {
  ChannelBounds bounds{};
  const auto& palette = machine::VgaPalette8();
  for (int c = 0; c < 3; ++c) {
    for (int cell = 0; cell < kCellsPerChannel; ++cell) {
      const int lo = cell << kCellBits;
      const int hi = lo + (1 << kCellBits) - 1;
      for (int i = 0; i < 16; ++i) {
        const int value = c == 0 ? palette[i].r : c == 1 ? palette[i].g : palette[i].b;
        bounds.least[c][cell][i] = static_cast<int>(value < lo   ? Squared(lo - value)
                                                    : value > hi ? Squared(value - hi)
                                                                 : 0);
        bounds.most[c][cell][i] =
            static_cast<int>(std::max(Squared(value - lo), Squared(value - hi)));
      }
    }
  }
  return bounds;
}

// The palette colours that can be nearest to one of the cell's colours: those whose least
// distance to the cell is no more than the farthest any colour of the cell lies from one palette
// colour. Never empty: the colour that gives that bound is one.
std::uint16_t CellCandidates(int cr, int cg, int cb) {
  static const ChannelBounds bounds = MakeChannelBounds();
  int least[16];
  int farthestBound = std::numeric_limits<int>::max();
  for (int i = 0; i < 16; ++i) {
    least[i] = bounds.least[0][cr][i] + bounds.least[1][cg][i] + bounds.least[2][cb][i];
    farthestBound = std::min(farthestBound,
                             bounds.most[0][cr][i] + bounds.most[1][cg][i] + bounds.most[2][cb][i]);
  }
  unsigned mask = 0;
  for (int i = 0; i < 16; ++i) mask |= static_cast<unsigned>(least[i] <= farthestBound) << i;
  return static_cast<std::uint16_t>(mask);
}

// Per cell, the candidates once a colour of the cell has been looked up, 0 before: a picture
// touches few of the 32,768 cells, so each is made the first time it is needed. The jobs of a
// series share the table; a cell's entry is the whole of its state and any job that makes it
// makes the same value, so relaxed loads and stores suffice.
std::atomic<std::uint16_t> candidateTable[kCellsPerChannel * kCellsPerChannel * kCellsPerChannel];

}  // namespace

NearestColourCache::NearestColourCache() : candidates_(candidateTable) {}

std::uint8_t NearestColourCache::operator()(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  const int cr = r >> kCellBits;
  const int cg = g >> kCellBits;
  const int cb = b >> kCellBits;
  std::atomic<std::uint16_t>& cell =
      candidates_[(static_cast<std::size_t>(cr) * kCellsPerChannel + cg) * kCellsPerChannel + cb];
  std::uint16_t mask = cell.load(std::memory_order_relaxed);
  if (mask == 0) {
    mask = CellCandidates(cr, cg, cb);
    cell.store(mask, std::memory_order_relaxed);
  }
  if ((mask & (mask - 1)) == 0) return static_cast<std::uint8_t>(std::countr_zero(mask));
  // Among the candidates in ascending order, so the lower index wins a tie as in NearestColour.
  const auto& palette = machine::VgaPalette8();
  int best = 0;
  long bestDistance = std::numeric_limits<long>::max();
  for (unsigned rest = mask; rest != 0; rest &= rest - 1) {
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
      const int error = value[c] - chosen[c];
      thisRow_[(x + 2) * 3 + c] += 7 * error;
      nextRow_[x * 3 + c] += 3 * error;
      nextRow_[(x + 1) * 3 + c] += 5 * error;
      nextRow_[(x + 2) * 3 + c] += error;
    }
  }
  thisRow_.swap(nextRow_);
  std::fill(nextRow_.begin(), nextRow_.end(), 0);
}

}  // namespace mirak::host
