// Decoding a ZRQ video into frames, checking every block before it is used.
#include "mirak/video.h"

#include <algorithm>

namespace mirak::host {
namespace {

struct Block {
  std::uint64_t offset;
  std::uint64_t records;  // offset of the first change record
  std::uint32_t count;
};

}  // namespace

DecodedVideo DecodeZRQ(std::span<const std::uint8_t> bytes) {
  DecodedVideo video;
  if (bytes.size() == 2 && bytes[0] == 0x0D && bytes[1] == 0x0A) return video;
  if (bytes.size() < 3 || bytes[0] != 'Q' || bytes[1] != 'M' || bytes[2] != ' ') {
    video.damage = VideoDamage{0, "the header is not \"QM \""};
    return video;
  }

  // First the blocks that can be used, and the size of the picture area they name.
  std::vector<Block> blocks;
  int maxDx = -1;
  int maxDy = -1;
  std::uint64_t offset = 3;
  while (offset < bytes.size()) {
    if (offset + 3 > bytes.size()) {
      video.damage = VideoDamage{offset, "the block's change count runs past the end"};
      break;
    }
    const std::uint8_t high = bytes[offset];
    const std::uint8_t low = bytes[offset + 1];
    if (low > 254 || bytes[offset + 2] != 0x20) {
      video.damage = VideoDamage{offset, "the block's change count is not a count"};
      break;
    }
    const std::uint32_t count = 255u * high + low;
    const std::uint64_t records = offset + 3;
    const std::uint64_t end = records + 3ull * count;
    if (end > bytes.size()) {
      video.damage =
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
      video.damage = VideoDamage{offset, "the block holds a colour above 15"};
      break;
    }
    maxDx = blockMaxDx;
    maxDy = blockMaxDy;
    blocks.push_back(Block{offset, records, count});
    offset = end;
  }

  video.width = maxDx + 1;
  video.height = maxDy + 1;
  if (blocks.empty()) return video;
  if (video.width == 0 || video.height == 0) video.width = video.height = 1;

  machine::IndexedImage frame;
  frame.width = video.width;
  frame.height = video.height;
  frame.pixels.assign(static_cast<std::size_t>(frame.width) * frame.height, 0);
  video.frames.reserve(blocks.size());
  for (const Block& block : blocks) {
    for (std::uint32_t i = 0; i < block.count; ++i) {
      const std::uint64_t r = block.records + 3ull * i;
      frame.pixels[static_cast<std::size_t>(bytes[r + 1]) * frame.width + bytes[r]] = bytes[r + 2];
    }
    video.frames.push_back(frame);
  }
  return video;
}

}  // namespace mirak::host
