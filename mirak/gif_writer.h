// Animated GIF output for the mirak command: the colours of the 16-colour palette that the video
// uses, a frame at a time, each frame after the first holding only the rectangle that changed,
// encoded in the fewest bytes the writer finds among a few ways of writing it.
#pragma once

#include <array>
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

// An animated GIF of the 16-colour palette, at rate frames a second (GifDelay), looping, written a
// frame at a time beside its name and renamed in by Finish. colourUses tells for each colour how
// often the frames draw it (in how many frames, say), 0 for a colour they never hold (a frame
// holding one throws std::invalid_argument): the global colour table holds the colours used, the
// most used first, and a spare entry. After the first frame each frame holds only the rectangle
// in which it differs from what is shown, drawn over it, with a transparent index where leaving a
// pixel as shown makes the frame smaller. What is shown is the frame before, or, where that makes
// the frame smaller, what the frame before covered (the frame before, of up to 16,384 pixels, is
// then restored once shown: a change that goes back costs nothing). Each frame is written in the
// smallest of a few encodings: the least code size its colours allow, with the global table or with
// a local one of just those colours. A frame is written when the next one comes, its disposal then
// known, the last by Finish. Throws std::runtime_error. A path "-" is standard output, written as
// the frames come.
using ColourUses = std::array<std::uint64_t, 16>;
inline constexpr ColourUses kEveryColour = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
class AnimatedGifWriter {
 public:
  AnimatedGifWriter(const std::filesystem::path& path, int width, int height, int rate,
                    const ColourUses& colourUses = kEveryColour);
  ~AnimatedGifWriter() = default;
  AnimatedGifWriter(const AnimatedGifWriter&) = delete;
  AnimatedGifWriter& operator=(const AnimatedGifWriter&) = delete;

  void AddFrame(const machine::IndexedImage& frame);
  void Finish();

 private:
  struct Rectangle {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
  };
  // The smallest encoding found of the frame drawn over base (nothing: the first frame) into
  // best_, and the rectangle it covers.
  Rectangle EncodeOver(const machine::IndexedImage& frame, const std::uint8_t* base, int delay);
  bool RestoringMayPay(const machine::IndexedImage& frame) const;
  void Write(const std::vector<std::uint8_t>& bytes);

  machine::OutputFile out_;
  int width_;
  int height_;
  int rate_;
  std::uint64_t frames_ = 0;      // frames added
  int tableSize_ = 0;             // entries of the global colour table, a power of two
  std::uint8_t index_[256] = {};  // each colour's entry in the table (0xFF: none)
  bool first_ = true;
  std::vector<std::uint8_t> previous_;  // the frame shown after the last one added
  std::vector<std::uint8_t> pending_;   // the last frame added, encoded, its disposal open
  bool pendingRestorable_ = false;      // whether it may be restored to what it covers
  Rectangle under_;                     // the rectangle it covers
  std::vector<std::uint8_t> beneath_;   // what it covers, the rectangle's rows
  std::vector<std::uint8_t> restored_;  // what is shown once it is restored
  std::vector<std::uint8_t> patch_;     // the changed rectangle, as global colour table indices
  std::vector<std::uint8_t> encoded_;   // an encoding of the frame being written
  std::vector<std::uint8_t> best_;      // the smallest encoding so far
  std::vector<std::uint8_t> kept_;      // the smallest encoding over the frame before
  std::vector<std::uint16_t> codes_;    // the encoder's string table
};

}  // namespace mirak::host
