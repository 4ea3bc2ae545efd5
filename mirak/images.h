// Host pictures for the mirak command: any PNG or JPEG (png_rows, jpeg_rows) told apart by its
// content, read a row at a time as sRGB, turned into the 16 colours (colour_map) and written as a
// KZ7 picture a row at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "machine/output_file.h"
#include "machine/png.h"

namespace mirak::host {

// The rows of a host picture as 8-bit sRGB with alpha (not premultiplied), the top row first.
class PictureRows {
 public:
  virtual ~PictureRows() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // The next row from the top: Width() pixels of R, G, B, A.
  virtual std::span<const std::uint8_t> NextRow() = 0;
  // A picture of palette indices may hand its rows over as those: the R, G, B, A of each index
  // (indices beyond the palette are refused by the reader), or nullptr for RGBA rows only.
  using IndexColours = std::array<std::array<std::uint8_t, 4>, 256>;
  virtual const IndexColours* Colours() const { return nullptr; }
  // The next row from the top as Width() palette indices, in place of NextRow; only where
  // Colours() gives the colours.
  virtual std::span<const std::uint8_t> NextIndexRow() {
    throw std::logic_error("the picture has no palette indices");
  }
};

// Refuses (std::runtime_error naming the file) a size a KZ7 picture cannot hold: 1 to 32767 a side.
void CheckKZ7Size(const std::filesystem::path& path, std::uint64_t width, std::uint64_t height);

// The picture reader its content asks for (a PNG or a JPEG file, whatever its name). Throws
// std::runtime_error naming the file and what is wrong with it: a folder, an empty file, a file
// of another format.
// A picture file opened for its decoder as a host input (without blocking, refused unless a
// regular file: "NAME: Is a directory", "NAME: is a FIFO, not a regular file").
// Throws std::runtime_error.
std::FILE* OpenPictureFile(const std::filesystem::path& path);

// A picture file handed on open, closed with its owner.
struct PictureFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using PictureFile = std::unique_ptr<std::FILE, PictureFileCloser>;

std::unique_ptr<PictureRows> OpenPictureRows(const std::filesystem::path& path);

struct PictureSize {
  int width = 0;
  int height = 0;
};

struct PictureOptions {
  bool dither = false;
  // A palette colour (0-15) under the picture: a pixel that is not opaque is laid over it.
  std::optional<std::uint8_t> background;
};

// A pixel laid over a background colour by its alpha, in sRGB values, rounded to the nearest.
void Composite(std::span<std::uint8_t> rgba, std::uint8_t background);

// Reads the picture (PNG or JPEG) a row at a time and writes it to out as a KZ7 picture (row 0 =
// the picture's top row) a row at a time, calling onRow after each row. Refuses
// (std::runtime_error, out not committed) a pixel that is not opaque when there is no background,
// and a side longer than 32767 pixels or empty.
PictureSize ConvertPictureToKZ7(const std::filesystem::path& picture, machine::OutputFile& out,
                                const PictureOptions& options,
                                const std::function<void(int rowsDone, int height)>& onRow = {});

// The refusals of "mirak picture" before anything is written: an output that is one of the
// inputs, or whose name does not end in .KZ7 (any case). Throws std::runtime_error saying why.
void CheckPictureOutputs(const std::vector<std::filesystem::path>& inputs,
                         const std::vector<std::filesystem::path>& outputs);

}  // namespace mirak::host
