// Animated GIF output for the mirak command: the 16-colour palette, a frame at a time through
// giflib, each frame after the first holding only the rectangle that changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "machine/output_file.h"
#include "machine/png.h"

namespace mirak::host {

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
