// Reading ZRQ videos back into frames: the header "QM ", then one block per picture (a change
// count in base 255 and a blank, then dx, dy, colour for every changed position), each block
// applied onto the frame before, starting black. A frame is the picture area upright: position
// (dx, dy) at column dx, row dy from the top, as large as the highest dx and dy the video names.
// Frames come one at a time, read from the video a block at a time, so what a reader holds is one
// frame and a buffer, however long the video is.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/zrq_format.h"
#include "machine/host_input.h"
#include "machine/png.h"

namespace mirak::host {

// Where a video stops being usable, and why.
struct VideoDamage {
  std::uint64_t offset = 0;  // byte offset of the block that cannot be used (0: the header)
  std::string reason;
};

// The frames of a video, one at a time. The bytes are checked block by block before any frame
// is made; on damage the frames before the damaged block are the video. The two bytes 0Dh 0Ah of
// a run that processed no picture are a video of no frames, not damage. The bytes, or the file,
// must outlive the reader.
class VideoFrames {
 public:
  explicit VideoFrames(std::span<const std::uint8_t> bytes);
  // Reads the file twice, a block at a time: once to check it, once for the frames. Throws
  // machine::HostInputError when a read fails, std::runtime_error when the file changed between.
  explicit VideoFrames(const machine::HostInput& file);

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::size_t Count() const { return count_; }  // complete blocks before any damage
  const std::optional<VideoDamage>& Damage() const { return damage_; }
  // For each colour, the number of usable blocks that set it (black: one more, for the start).
  const std::array<std::uint64_t, 16>& ColourBlocks() const { return colourBlocks_; }

  // Applies the next block onto the frame; false when every usable block has been applied.
  bool Next();
  // The frame after the last Next that returned true.
  const machine::IndexedImage& Frame() const { return frame_; }
  // Frames made so far.
  std::size_t Done() const { return done_; }

 private:
  using ReadAt = std::function<std::size_t(std::uint64_t, std::span<std::uint8_t>)>;
  VideoFrames(ReadAt readAt, std::uint64_t size);
  // The bytes at the offset, all of them (the check made sure they are there).
  std::span<const std::uint8_t> Bytes(std::uint64_t offset, std::size_t count);

  ReadAt readAt_;
  std::vector<std::uint8_t> buffer_;
  int width_ = 0;
  int height_ = 0;
  std::size_t count_ = 0;
  std::optional<VideoDamage> damage_;
  std::uint16_t colours_ = 1;  // bit c for each colour c a frame can hold
  std::array<std::uint64_t, 16> colourBlocks_ = {1};
  std::uint64_t end_ = 0;                  // where the usable blocks end
  std::uint64_t offset_ = kZRQHeaderSize;  // the next block
  std::size_t done_ = 0;
  machine::IndexedImage frame_;
};

// Every frame at once, for small videos and tests.
struct DecodedVideo {
  int width = 0;
  int height = 0;
  std::vector<machine::IndexedImage> frames;  // one per complete block, in order
  std::optional<VideoDamage> damage;          // set when a block or the header is damaged
};
DecodedVideo DecodeZRQ(std::span<const std::uint8_t> bytes);

}  // namespace mirak::host
