// Which palette colours can be the nearest to the colours of a cell, from bounds of the distance
// per channel.
#include "mirak/colour_cells.h"

#include <algorithm>
#include <limits>

#include "machine/screen.h"

namespace mirak::host {
namespace {

long Squared(long value) { return value * value; }

// The least and the most squared difference of each channel between a palette colour and the
// values of a cell coordinate: a cell's distance bounds are sums of three of them per colour.
struct ChannelBounds {
  int least[3][kColourCellsPerChannel][16];
  int most[3][kColourCellsPerChannel][16];
};

ChannelBounds MakeChannelBounds() {
  ChannelBounds bounds{};
  const auto& palette = machine::VgaPalette8();
  for (int c = 0; c < 3; ++c) {
    for (int cell = 0; cell < kColourCellsPerChannel; ++cell) {
      const int lo = cell << kColourCellBits;
      const int hi = lo + (1 << kColourCellBits) - 1;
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

}  // namespace

// The candidates are those whose least distance to the cell is no more than the farthest any
// colour of the cell lies from one palette colour. Never empty: the colour that gives that bound
// is one.
std::uint16_t ColourCellCandidates(int cell) {
  static const ChannelBounds bounds = MakeChannelBounds();
  const int cr = cell / (kColourCellsPerChannel * kColourCellsPerChannel);
  const int cg = cell / kColourCellsPerChannel % kColourCellsPerChannel;
  const int cb = cell % kColourCellsPerChannel;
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

}  // namespace mirak::host
