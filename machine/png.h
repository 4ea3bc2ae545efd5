// Indexed PNG files of the 16 colours: screenshots, video frames, and reading them back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/output_file.h"

namespace mirak::machine {

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row by row from the top, one colour index (0-15) each
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// An 8-bit indexed PNG whose pixel values are the indices, with the 16-colour palette; with
// noColour, the value 16 (a pixel without a colour) is allowed too and the palette has a 17th
// entry, fully transparent, for it. A software name, where given, goes into a "Software" text
// chunk (screenshots carry none). Written through an OutputFile (dash: whether "-" is standard
// output). Throws std::runtime_error when the file cannot be written.
void WriteIndexedPng(const std::filesystem::path& path, const IndexedImage& image,
                     bool noColour = false, OutputFile::Dash dash = OutputFile::Dash::kFileName,
                     const std::string& software = "");
// Reads an indexed PNG back as its indices (as written above; 16 only where the palette has the
// 17th entry). Throws std::runtime_error.
IndexedImage ReadIndexedPng(const std::filesystem::path& path);

}  // namespace mirak::machine
