// Writing KZ7 pictures: the header and run bytes of a picture of colour indices, runs of up to
// 15 pixels within each row, row 0 first, beside the reader of common/kz7_picture. Used by
// "mirak picture" and by the tests' fixtures.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "machine/png.h"

namespace mirak {

using Bytes = std::vector<std::uint8_t>;

// "KZ7", width and height high byte first, then the run bytes as given.
Bytes KZ7FromRunBytes(int width, int height, std::span<const std::uint8_t> runBytes);
// Appends the run bytes of one row of colour indices 0-15: runs of up to 15 pixels.
void AppendKZ7Runs(Bytes& out, std::span<const std::uint8_t> row);
// The picture (row 0 = the image's top row) coded in runs of up to 15 pixels that never cross a
// row. Every index must be 0-15; width and height at most 32767.
Bytes EncodeKZ7(const machine::IndexedImage& image);

}  // namespace mirak
