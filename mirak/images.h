// Host pictures for the mirak command: any PNG or JPEG read a row at a time as sRGB and turned into
// the 16 colours (each pixel to the nearest palette colour, or with Floyd-Steinberg error
// diffusion), written as a KZ7 picture a row at a time, and animated GIFs written a frame at a
// time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "machine/output_file.h"
#include "machine/png.h"

namespace mirak::host {

// The palette index nearest to an RGB colour (squared distance; the lower index on a tie).
std::uint8_t NearestColour(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// NearestColour through a cache of which palette colours can be the nearest to any colour of each
// cell of 8 x 8 x 8 colours: most cells have one, so the answer is a table look-up; the others
// compare their few candidates. The same answers as NearestColour.
// The table is made once and shared.
class NearestColourCache {
 public:
  NearestColourCache();
  std::uint8_t operator()(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;

 private:
  // Per cell, the palette indices that can be nearest, one bit each.
  const std::vector<std::uint16_t>& candidates_;
};

// Maps rows of 8-bit RGBA pixels to the 16 colours, row after row from the top: each pixel to the
// nearest colour, or with dither by Floyd-Steinberg error diffusion (the error of each pixel goes
// 7/16 to the next pixel on its right, 3/16, 5/16 and 1/16 to the three below it, left to right;
// each row left to right).
class ColourMapper {
 public:
  ColourMapper(int width, bool dither);
  void MapRow(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> indices);

 private:
  int width_;
  bool dither_;
  NearestColourCache nearest_;
  // The errors carried to this row and to the next, per channel, in sixteenths, with one slot
  // beyond either end.
  std::vector<int> thisRow_;
  std::vector<int> nextRow_;
};

// The rows of a host picture as 8-bit sRGB with alpha (not premultiplied), the top row first.
class PictureRows {
 public:
  virtual ~PictureRows() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // The next row from the top: Width() pixels of R, G, B, A.
  virtual std::span<const std::uint8_t> NextRow() = 0;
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

std::unique_ptr<PictureRows> OpenPictureRows(const std::filesystem::path& path);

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

  explicit PngRowReader(const std::filesystem::path& path);
  ~PngRowReader() override;
  PngRowReader(const PngRowReader&) = delete;
  PngRowReader& operator=(const PngRowReader&) = delete;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::span<const std::uint8_t> NextRow() override;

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

// The delay of frame k (from 0) of a GIF at rate frames a second, in hundredths of a second:
// 100 / rate rounded down or up, the longer ones spread evenly (each in the middle of its share),
// so that the delays of any rate frames add up to 100 and the mean is the rate asked. Rates above
// kMaxGifRate play at kMaxGifRate: players stretch a delay below 2 hundredths to 10.
inline constexpr int kMaxGifRate = 50;
int GifDelay(int rate, std::uint64_t frame);

// An animated GIF with the 16-colour palette, at rate frames a second (GifDelay), looping, written
// a frame at a time beside its name and renamed in by Finish. After the first frame each frame
// holds only the rectangle in which it differs from the frame before, its unchanged pixels
// transparent (a 17th colour), drawn over what is shown. Throws std::runtime_error. A path "-" is
// standard output, written as the frames come.
class AnimatedGifWriter {
 public:
  AnimatedGifWriter(const std::filesystem::path& path, int width, int height, int rate);
  ~AnimatedGifWriter();
  AnimatedGifWriter(const AnimatedGifWriter&) = delete;
  AnimatedGifWriter& operator=(const AnimatedGifWriter&) = delete;

  void AddFrame(const machine::IndexedImage& frame);
  void Finish();

 private:
  [[noreturn]] void Failure(int gifError);
  machine::OutputFile out_;
  void* gif_ = nullptr;  // GifFileType
  int width_;
  int height_;
  int rate_;
  std::uint64_t frames_ = 0;  // frames written
  bool first_ = true;
  std::vector<std::uint8_t> previous_;  // the frame shown after the last one written
  std::vector<std::uint8_t> patch_;     // the changed rectangle of the frame being written
};

}  // namespace mirak::host
