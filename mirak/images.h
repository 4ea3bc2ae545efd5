// Host pictures for the mirak command: any PNG read and turned into the 16 colours (each pixel to
// the nearest palette colour), and animated GIFs of video frames.
#pragma once

#include <filesystem>
#include <vector>

#include "machine/png.h"

namespace mirak::host {

// The palette index nearest to an RGB colour (squared distance; the lower index on a tie).
std::uint8_t NearestColour(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Reads a PNG of any kind and maps every pixel to the nearest of the 16 colours. Throws
// std::runtime_error with a clear reason when the file cannot be read or the picture cannot be
// represented (a pixel that is not opaque, or a side longer than 32767 pixels, or an empty one).
machine::IndexedImage ReadPngAs16Colours(const std::filesystem::path& path);

// Writes the frames as an animated GIF with the 16-colour palette, delayMs between frames, looping.
// Throws std::runtime_error when the file cannot be written.
void WriteAnimatedGif(const std::filesystem::path& path,
                      const std::vector<machine::IndexedImage>& frames, int delayMs);

}  // namespace mirak::host
