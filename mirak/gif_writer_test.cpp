// Unit tests of the animated GIFs: the delays of a rate, and the frames read back as they were.
#include "mirak/gif_writer.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "machine/screen.h"
#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using Folder = test::TempFolder;

TEST(GifDelay, AtLeastTwoHundredthsAlternatingToTheMeanAsked) {
  const struct {
    int rate;
    std::vector<int> first;
  } cases[] = {
      {30, {3, 3, 4, 3, 3, 4}}, {7, {14, 14, 15, 14, 14, 14, 15}},
      {10, {10, 10, 10}},       {1, {100, 100}},
      {50, {2, 2, 2}},          {40, {2, 3, 2, 3}},
      {100, {2, 2, 2}},  // above 50: played at 50
  };
  for (const auto& c : cases) {
    std::vector<int> delays;
    for (std::size_t k = 0; k < c.first.size(); ++k) delays.push_back(GifDelay(c.rate, k));
    EXPECT_EQ(delays, c.first) << "rate " << c.rate;
  }
  // Every rate: any rate frames in a row last one second (0.2 s above 50), none less than 2.
  for (int rate = 1; rate <= 100; ++rate) {
    const int played = std::min(rate, kMaxGifRate);
    for (std::uint64_t start : {0ull, 1ull, 17ull, 1000003ull}) {
      int total = 0;
      for (std::uint64_t k = start; k < start + static_cast<std::uint64_t>(played); ++k) {
        ASSERT_GE(GifDelay(rate, k), 2) << rate;
        total += GifDelay(rate, k);
      }
      ASSERT_EQ(total, 100) << "rate " << rate << " from frame " << start;
    }
  }
}

TEST(AnimatedGifWriter, FramesReadBackAsTheyWereWhateverChanged) {
  Folder folder;
  const int width = 9;
  const int height = 7;
  std::vector<Bytes> frames;
  Bytes frame(width * height, 0);
  std::mt19937 random(3);
  for (int i = 0; i < 12; ++i) {
    // Unchanged frames, one changed pixel in a corner, scattered changes, a whole new frame.
    if (i == 3) frame[width * height - 1] = 15;
    if (i == 4) frame[0] = 1;
    if (i > 5 && i < 10)
      for (int k = 0; k < 4; ++k)
        frame[random() % frame.size()] = static_cast<std::uint8_t>(random() % 16);
    if (i == 10)
      for (auto& p : frame) p = static_cast<std::uint8_t>(random() % 16);
    frames.push_back(frame);
  }
  const fs::path path = folder / "clip.gif";
  AnimatedGifWriter writer(path, width, height, 30);
  for (const Bytes& pixels : frames) writer.AddFrame({width, height, pixels});
  writer.Finish();

  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, static_cast<int>(frames.size()));
  EXPECT_EQ(gif->SWidth, width);
  Bytes shown(width * height, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, GifDelay(30, static_cast<std::uint64_t>(i)));
    const GifImageDesc& at = image.ImageDesc;
    for (int y = 0; y < at.Height; ++y) {
      for (int x = 0; x < at.Width; ++x) {
        const GifByteType p = image.RasterBits[y * at.Width + x];
        if (p != control.TransparentColor) shown[(at.Top + y) * width + at.Left + x] = p;
      }
    }
    ASSERT_EQ(shown, frames[static_cast<std::size_t>(i)]) << "frame " << i;
  }
  DGifCloseFile(gif, &error);
}

}  // namespace
}  // namespace mirak::host
