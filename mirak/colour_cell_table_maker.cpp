// Writes the nearest-colour table of every cell of the colour cube as a C++ header, while
// building: the table then lies in the program's read-only data, so a picture's first look-ups
// cost no work and touch no page the program writes. Usage: mirak_colour_cell_table_maker OUT.h
#include <cstdio>
#include <vector>

#include "mirak/colour_cells.h"

int main(int argc, char** argv) {
  using namespace mirak::host;
  if (argc != 2) {
    std::fprintf(stderr, "usage: mirak_colour_cell_table_maker OUT.h\n");
    return 2;
  }
  // A cell's code: its palette index where one colour is the nearest to all its colours, else 16
  // plus the place of its candidates among the sets of candidates.
  std::vector<unsigned> codes;
  std::vector<unsigned> sets;
  for (int cell = 0; cell < kColourCells; ++cell) {
    const unsigned mask = ColourCellCandidates(cell);
    if ((mask & (mask - 1)) == 0) {
      unsigned index = 0;
      while ((mask >> index) != 1) ++index;
      codes.push_back(index);
      continue;
    }
    std::size_t place = 0;
    while (place < sets.size() && sets[place] != mask) ++place;
    if (place == sets.size()) sets.push_back(mask);
    codes.push_back(16 + static_cast<unsigned>(place));
  }
  if (sets.size() > 256 - 16) {
    std::fprintf(stderr,
                 "mirak_colour_cell_table_maker: %zu sets of candidates do not fit a byte\n",
                 sets.size());
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Made by mirak_colour_cell_table_maker from the palette: each cell's code (its\n"
               "// palette index, or 16 plus the place of its candidates in kColourCellSets).\n"
               "#pragma once\n#include <cstdint>\nnamespace mirak::host {\n"
               "inline constexpr std::uint8_t kColourCellCodes[%d] = {",
               kColourCells);
  for (std::size_t i = 0; i < codes.size(); ++i)
    std::fprintf(out, "%s%u", i == 0 ? "\n" : i % 32 == 0 ? ",\n" : ",", codes[i]);
  std::fprintf(out, "};\ninline constexpr std::uint16_t kColourCellSets[%zu] = {", sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i)
    std::fprintf(out, "%s%u", i == 0 ? "\n" : i % 16 == 0 ? ",\n" : ",", sets[i]);
  std::fprintf(out, "};\n}  // namespace mirak::host\n");
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
