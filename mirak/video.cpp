// Decoding a ZRQ video into frames: one pass that checks every block and finds the picture area,
// then the blocks applied one at a time onto a single frame.
#include "mirak/video.h"

#include <algorithm>

namespace mirak::host {

VideoFrames::VideoFrames(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
  if (bytes.size() == 2 && bytes[0] == 0x0D && bytes[1] == 0x0A) return;
  if (bytes.size() < 3 || bytes[0] != 'Q' || bytes[1] != 'M' || bytes[2] != ' ') {
    damage_ = VideoDamage{0, "the header is not \"QM \""};
    return;
  }

  // First the blocks that can be used, and the size of the picture area they name.
  int maxDx = -1;
  int maxDy = -1;
  std::uint64_t offset = 3;
  while (offset < bytes.size()) {
    if (offset + 3 > bytes.size()) {
      damage_ = VideoDamage{offset, "the block's change count runs past the end"};
      break;
    }
    const std::uint8_t high = bytes[offset];
    const std::uint8_t low = bytes[offset + 1];
    if (low > 254 || bytes[offset + 2] != 0x20) {
      damage_ = VideoDamage{offset, "the block's change count is not a count"};
      break;
    }
    const std::uint32_t count = 255u * high + low;
    const std::uint64_t records = offset + 3;
    const std::uint64_t end = records + 3ull * count;
    if (end > bytes.size()) {
      damage_ =
          VideoDamage{offset, "the block's " + std::to_string(count) + " changes run past the end"};
      break;
    }
    bool colourOk = true;
    int blockMaxDx = maxDx;
    int blockMaxDy = maxDy;
    for (std::uint64_t r = records; r < end; r += 3) {
      if (bytes[r + 2] > 15) {
        colourOk = false;
        break;
      }
      blockMaxDx = std::max<int>(blockMaxDx, bytes[r]);
      blockMaxDy = std::max<int>(blockMaxDy, bytes[r + 1]);
    }
    if (!colourOk) {
      damage_ = VideoDamage{offset, "the block holds a colour above 15"};
      break;
    }
    maxDx = blockMaxDx;
    maxDy = blockMaxDy;
    ++count_;
    offset = end;
  }
  end_ = offset;

  width_ = maxDx + 1;
  height_ = maxDy + 1;
  if (count_ == 0) return;
  if (width_ == 0 || height_ == 0) width_ = height_ = 1;
  frame_.width = width_;
  frame_.height = height_;
  frame_.pixels.assign(static_cast<std::size_t>(width_) * height_, 0);
}

bool VideoFrames::Next() {
  if (done_ >= count_) return false;
  const std::uint32_t count = 255u * bytes_[offset_] + bytes_[offset_ + 1];
  const std::uint64_t records = offset_ + 3;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t r = records + 3ull * i;
    frame_.pixels[static_cast<std::size_t>(bytes_[r + 1]) * frame_.width + bytes_[r]] =
        bytes_[r + 2];
  }
  offset_ = records + 3ull * count;
  ++done_;
  return true;
}

DecodedVideo DecodeZRQ(std::span<const std::uint8_t> bytes) {
  VideoFrames frames(bytes);
  DecodedVideo video;
  video.width = frames.Width();
  video.height = frames.Height();
  video.damage = frames.Damage();
  while (frames.Next()) video.frames.push_back(frames.Frame());
  return video;
}

}  // namespace mirak::host
