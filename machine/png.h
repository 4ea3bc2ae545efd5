// Indexed PNG files of the 16 colours: screenshots, video frames, and reading them back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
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
// The same PNG written a row at a time, top row first, so that a picture of any size takes the
// memory of one row: beside the file, renamed in at Commit (after the last row); without Commit
// the old file stays. Throws std::runtime_error when the file cannot be written or an index lies
// outside the colours.
class IndexedPngWriter {
 public:
  IndexedPngWriter(const std::filesystem::path& path, int width, int height, bool noColour = false,
                   OutputFile::Dash dash = OutputFile::Dash::kFileName,
                   const std::string& software = "");
  ~IndexedPngWriter();
  IndexedPngWriter(const IndexedPngWriter&) = delete;
  IndexedPngWriter& operator=(const IndexedPngWriter&) = delete;

  void WriteRow(std::span<const std::uint8_t> indices);  // width indices
  void Commit();

 private:
  [[noreturn]] void Fail();
  struct State;
  std::unique_ptr<State> state_;
};

// Reads an indexed PNG back (a regular file, opened as a host input) as its indices (as written
// above; 16 only where the palette has the 17th entry). Throws std::runtime_error.
IndexedImage ReadIndexedPng(const std::filesystem::path& path);

}  // namespace mirak::machine
