// PNG input for the mirak command: any PNG read a row at a time through libpng's row API, as
// 8-bit sRGB with alpha.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "mirak/images.h"

namespace mirak::host {

// A PNG of any kind, read a row at a time as 8-bit RGBA: palette and grey expanded, alpha not
// premultiplied, converted to sRGB from the gamma the file gives (gAMA, sRGB), and taken as sRGB
// when it gives none, whatever its bit depth, so a 16-bit picture reads as its 8-bit twin.
// Interlaced pictures are read whole at the first row, as their rows come in several passes, and
// are refused above kMaxInterlacedPixels (32 MiB of rows). Throws std::runtime_error with a clear
// reason: a file that ends early (the byte at which it ends), a damaged chunk, a palette index
// beyond the palette.
class PngRowReader : public PictureRows {
 public:
  static constexpr std::uint64_t kMaxInterlacedPixels = 8u << 20;

  // file: the picture open at its start, or none to open the path.
  explicit PngRowReader(const std::filesystem::path& path, PictureFile file = {});
  ~PngRowReader() override;
  PngRowReader(const PngRowReader&) = delete;
  PngRowReader& operator=(const PngRowReader&) = delete;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::span<const std::uint8_t> NextRow() override;
  // The indices of a palette picture read a row at a time that needs no conversion of colours.
  const IndexColours* Colours() const override;
  std::span<const std::uint8_t> NextIndexRow() override;

 private:
  struct Png;
  [[noreturn]] void Refuse(const Png& png) const;
  // Reads the palette indices of the rows just read (of every row, for an interlaced picture)
  // and refuses one beyond the palette.
  void CheckPaletteIndices();
  std::filesystem::path path_;
  std::unique_ptr<Png> png_;
  int width_ = 0;
  int height_ = 0;
  int row_ = 0;
  bool interlaced_ = false;
  std::vector<std::uint8_t> pixels_;  // one row, or the whole of an interlaced picture
};

}  // namespace mirak::host
