// The colour cube in cells of 8 x 8 x 8 colours, and for each cell the palette colours that can be
// the nearest to one of its colours: what the nearest-colour table is made of while building.
#pragma once

#include <cstdint>

namespace mirak::host {

inline constexpr int kColourCellBits = 3;  // a cell is 8 values of each channel
inline constexpr int kColourCellsPerChannel = 256 >> kColourCellBits;
inline constexpr int kColourCells =
    kColourCellsPerChannel * kColourCellsPerChannel * kColourCellsPerChannel;

// The cell of a colour: (r, g, b) >> kColourCellBits, red the most significant.
constexpr int ColourCell(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return ((r >> kColourCellBits) * kColourCellsPerChannel + (g >> kColourCellBits)) *
             kColourCellsPerChannel +
         (b >> kColourCellBits);
}

// The palette colours that can be nearest to one of the cell's colours, one bit each (bit i for
// palette index i); never 0.
std::uint16_t ColourCellCandidates(int cell);

}  // namespace mirak::host
