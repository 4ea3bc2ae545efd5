// The ZRQ decoder of "mirak play" on any bytes: every frame has the video's size and colours
// 0-15, a damaged video says where inside it, the frames one at a time are the same; and the
// frames, encoded again as a video of their changes, decode to the same frames.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mirak/video.h"

namespace mirak::fuzz {
namespace {

// One block: the change count in base 255 and a blank, then dx, dy, colour per change.
void AppendBlock(Bytes& video, const std::vector<std::uint8_t>& records) {
  const std::size_t count = records.size() / 3;
  MIRAK_REQUIRE(count <= 255 * 255 + 254);
  video.push_back(static_cast<std::uint8_t>(count / 255));
  video.push_back(static_cast<std::uint8_t>(count % 255));
  video.push_back(0x20);
  video.insert(video.end(), records.begin(), records.end());
}

// The frames as a video: each block the positions that differ from the frame before (black
// before the first); the first block names the last position too, so the size comes out the same.
Bytes Encode(const host::DecodedVideo& decoded) {
  Bytes video{'Q', 'M', ' '};
  std::vector<std::uint8_t> previous(static_cast<std::size_t>(decoded.width) * decoded.height, 0);
  bool first = true;
  for (const machine::IndexedImage& frame : decoded.frames) {
    std::vector<std::uint8_t> records;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * frame.width + x;
        const bool last = x == frame.width - 1 && y == frame.height - 1;
        if (frame.pixels[at] != previous[at] || (first && last)) {
          records.insert(records.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                         frame.pixels[at]});
        }
      }
    }
    AppendBlock(video, records);
    previous = frame.pixels;
    first = false;
  }
  return video;
}

void Check(std::span<const std::uint8_t> bytes) {
  const host::DecodedVideo video = host::DecodeZRQ(bytes);
  if (video.damage) MIRAK_REQUIRE(video.damage->offset < std::max<std::size_t>(bytes.size(), 1));
  if (video.frames.empty()) return;
  MIRAK_REQUIRE(video.width >= 1 && video.width <= 256 && video.height >= 1 && video.height <= 256);
  for (const machine::IndexedImage& frame : video.frames) {
    MIRAK_REQUIRE(frame.width == video.width && frame.height == video.height);
    MIRAK_REQUIRE(frame.pixels.size() == static_cast<std::size_t>(frame.width) * frame.height);
    for (std::uint8_t pixel : frame.pixels) MIRAK_REQUIRE(pixel <= 15);
  }
  // At most one frame per block, and a block is at least three bytes.
  MIRAK_REQUIRE(video.frames.size() <= (bytes.size() - 3) / 3);

  // The frames one at a time are the same.
  host::VideoFrames frames(bytes);
  MIRAK_REQUIRE(frames.Width() == video.width && frames.Height() == video.height);
  MIRAK_REQUIRE(frames.Count() == video.frames.size());
  for (const machine::IndexedImage& frame : video.frames) {
    MIRAK_REQUIRE(frames.Next());
    MIRAK_REQUIRE(frames.Frame().pixels == frame.pixels);
  }
  MIRAK_REQUIRE(!frames.Next() && frames.Done() == video.frames.size());

  const host::DecodedVideo again = host::DecodeZRQ(Encode(video));
  MIRAK_REQUIRE(!again.damage);
  MIRAK_REQUIRE(again.width == video.width && again.height == video.height);
  MIRAK_REQUIRE(again.frames.size() == video.frames.size());
  for (std::size_t i = 0; i < video.frames.size(); ++i) {
    MIRAK_REQUIRE(again.frames[i].pixels == video.frames[i].pixels);
  }
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirak::fuzz::Check(std::span(data, size));
  return 0;
}
