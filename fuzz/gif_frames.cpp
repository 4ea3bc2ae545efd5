// The animated GIF writer of "mirak play --gif" on any frames: a small video of up to 12 frames of
// up to 48 x 48 pixels in a few of the 16 colours, each frame the one before with rectangles,
// single pixels or a whole new frame laid over it, or the frame of two before again (the case the
// restoring disposal is for). Read back with giflib and drawn as a viewer draws it, every frame
// must show exactly the pixels added, with its delay, the GIF looping for ever.
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mirak/gif_writer.h"
#include "tests/support/shown_gif.h"

namespace mirak::fuzz {
namespace {

using Pixels = std::vector<std::uint8_t>;

void Check(std::span<const std::uint8_t> bytes) {
  FuzzedDataProvider input(bytes.data(), bytes.size());
  const int width = input.ConsumeIntegralInRange(1, 48);
  const int height = input.ConsumeIntegralInRange(1, 48);
  const int rate = input.ConsumeIntegralInRange(1, 100);
  // The colours the video may use: one to all 16.
  std::array<std::uint8_t, 16> colours{};
  const int colourCount = input.ConsumeIntegralInRange(1, 16);
  for (int i = 0; i < colourCount; ++i)
    colours[i] = static_cast<std::uint8_t>(input.ConsumeIntegralInRange(0, 15));
  const auto colour = [&] { return colours[input.ConsumeIntegralInRange(0, colourCount - 1)]; };

  const std::size_t size = static_cast<std::size_t>(width) * height;
  std::vector<Pixels> frames;
  const int frameCount = input.ConsumeIntegralInRange(1, 12);
  Pixels frame(size, colour());
  for (int f = 0; f < frameCount; ++f) {
    if (f > 0) {
      switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:  // unchanged
          break;
        case 1:  // a few pixels
          for (int n = input.ConsumeIntegralInRange(1, 8); n > 0; --n)
            frame[input.ConsumeIntegralInRange<std::size_t>(0, size - 1)] = colour();
          break;
        case 2: {  // a rectangle
          const int left = input.ConsumeIntegralInRange(0, width - 1);
          const int top = input.ConsumeIntegralInRange(0, height - 1);
          const int right = input.ConsumeIntegralInRange(left, width - 1);
          const int bottom = input.ConsumeIntegralInRange(top, height - 1);
          const std::uint8_t c = colour();
          for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) frame[static_cast<std::size_t>(y) * width + x] = c;
          break;
        }
        case 3:  // every pixel anew
          for (std::uint8_t& p : frame) p = colour();
          break;
        default:  // back to the frame of two before
          if (f >= 2) frame = frames[f - 2];
          break;
      }
    }
    frames.push_back(frame);
  }

  host::ColourUses uses{};
  for (const Pixels& pixels : frames) {
    std::uint16_t held = 0;
    for (const std::uint8_t p : pixels) held = static_cast<std::uint16_t>(held | 1u << p);
    for (int c = 0; c < 16; ++c) uses[c] += (held >> c) & 1;
  }

  const fs::path path = Sandbox() / "frames.gif";
  {
    host::AnimatedGifWriter writer(path, width, height, rate, uses);
    for (const Pixels& pixels : frames) writer.AddFrame({width, height, pixels});
    writer.Finish();
  }
  const test::ShownGif shown = test::ReadShownGif(path);
  MIRAK_REQUIRE(shown.fault.empty());
  MIRAK_REQUIRE(shown.width == width && shown.height == height);
  MIRAK_REQUIRE(shown.loops == 0);
  MIRAK_REQUIRE(shown.frames.size() == frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    MIRAK_REQUIRE(shown.delays[k] == host::GifDelay(rate, k));
    MIRAK_REQUIRE(shown.frames[k] == frames[k]);
  }
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirak::fuzz::Check(std::span(data, size));
  return 0;
}
