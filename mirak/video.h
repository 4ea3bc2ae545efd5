// Reading ZRQ videos back into frames: the header "QM ", then one block per picture (a change
// count in base 255 and a blank, then dx, dy, colour for every changed position), each block
// applied onto the frame before, starting black. A frame is the picture area upright: position
// (dx, dy) at column dx, row dy from the top, as large as the highest dx and dy the video names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/png.h"

namespace mirak::host {

// Where a video stops being usable, and why.
struct VideoDamage {
  std::uint64_t offset = 0;  // byte offset of the block that cannot be used (0: the header)
  std::string reason;
};

struct DecodedVideo {
  int width = 0;
  int height = 0;
  std::vector<machine::IndexedImage> frames;  // one per complete block, in order
  std::optional<VideoDamage> damage;          // set when a block or the header is damaged
};

// Decodes every complete block; on damage the frames before the damaged block are kept. The two
// bytes 0Dh 0Ah of a run that processed no picture are a video of no frames, not damage.
DecodedVideo DecodeZRQ(std::span<const std::uint8_t> bytes);

}  // namespace mirak::host
