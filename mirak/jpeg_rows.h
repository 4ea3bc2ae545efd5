// JPEG pictures for "mirak picture", read a row at a time through libjpeg as 8-bit sRGB with an
// opaque alpha, as the PNG rows are.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "mirak/images.h"

namespace mirak::host {

// A baseline or progressive JPEG in grey, YCbCr, RGB, CMYK or YCCK, its samples taken as sRGB.
// Throws std::runtime_error naming the file and the reason: a file that ends early (the byte at
// which it ends), a damaged file (libjpeg's reason), a side a KZ7 picture cannot hold.
class JpegRowReader : public PictureRows {
 public:
  // What libjpeg may take for a picture (a progressive one holds all its coefficients).
  static constexpr long kMaxMemory = 256L << 20;

  // file: the picture open at its start, or none to open the path.
  explicit JpegRowReader(const std::filesystem::path& path, PictureFile file = {});
  ~JpegRowReader() override;
  JpegRowReader(const JpegRowReader&) = delete;
  JpegRowReader& operator=(const JpegRowReader&) = delete;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::span<const std::uint8_t> NextRow() override;

 private:
  struct Jpeg;
  [[noreturn]] void Refuse() const;
  std::filesystem::path path_;
  std::unique_ptr<Jpeg> jpeg_;
  int width_ = 0;
  int height_ = 0;
  int row_ = 0;
  bool cmyk_ = false;
  std::vector<std::uint8_t> samples_;  // one row as libjpeg gives it
  std::vector<std::uint8_t> rgba_;     // the same row as RGBA, for CMYK pictures
};

}  // namespace mirak::host
