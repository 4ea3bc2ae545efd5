// Unit tests of the animated GIFs: the delays of a rate, the frames a viewer shows as they were
// added, and the smaller encodings where they apply.
#include "mirak/gif_writer.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "machine/screen.h"
#include "tests/support/shown_gif.h"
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

// In how many of the frames each colour is.
ColourUses ColoursOf(const std::vector<Bytes>& frames) {
  ColourUses uses{};
  for (const Bytes& frame : frames) {
    std::uint16_t colours = 0;
    for (const std::uint8_t p : frame) colours = static_cast<std::uint16_t>(colours | 1u << p);
    for (int c = 0; c < 16; ++c) uses[c] += (colours >> c) & 1;
  }
  return uses;
}

// Writes the frames and reads back what a viewer shows; the GIF is left at path.
test::ShownGif WriteAndShow(const fs::path& path, int width, int height,
                            const std::vector<Bytes>& frames, const ColourUses& colours,
                            int rate = 30) {
  AnimatedGifWriter writer(path, width, height, rate, colours);
  for (const Bytes& pixels : frames) writer.AddFrame({width, height, pixels});
  writer.Finish();
  return test::ReadShownGif(path);
}

void ExpectShownAsAdded(const fs::path& path, int width, int height,
                        const std::vector<Bytes>& frames, const ColourUses& colours,
                        const std::string& what) {
  const test::ShownGif shown = WriteAndShow(path, width, height, frames, colours);
  ASSERT_EQ(shown.fault, "") << what;
  EXPECT_EQ(shown.width, width) << what;
  EXPECT_EQ(shown.height, height) << what;
  EXPECT_EQ(shown.loops, 0) << what;
  ASSERT_EQ(shown.frames.size(), frames.size()) << what;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(shown.delays[i], GifDelay(30, i)) << what << ", frame " << i;
    ASSERT_EQ(shown.frames[i], frames[i]) << what << ", frame " << i;
  }
}

Bytes Random(std::mt19937& random, std::size_t size, int colours) {
  Bytes pixels(size);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % colours);
  return pixels;
}

TEST(AnimatedGifWriter, AViewerShowsTheFramesAsAddedWhateverChanged) {
  Folder folder;
  std::mt19937 random(3);
  struct Case {
    std::string what;
    int width;
    int height;
    std::vector<Bytes> frames;
  };
  std::vector<Case> cases;
  {
    // Unchanged frames, one changed pixel in each corner, scattered changes, a whole new frame,
    // then the first frame again.
    const int w = 9, h = 7;
    std::vector<Bytes> frames;
    Bytes frame(w * h, 0);
    for (int i = 0; i < 14; ++i) {
      if (i == 3) frame[w * h - 1] = 15;
      if (i == 4) frame[0] = 1;
      if (i == 5) frame[w - 1] = 7;
      if (i == 6) frame[(h - 1) * w] = 8;
      if (i > 6 && i < 10)
        for (int k = 0; k < 4; ++k)
          frame[random() % frame.size()] = static_cast<std::uint8_t>(random() % 16);
      if (i == 10) frame = Random(random, frame.size(), 16);
      if (i == 12) frame = frames[0];
      frames.push_back(frame);
    }
    cases.push_back({"small changes", w, h, frames});
  }
  {
    // The edges: a column at the left and one at the right, a row at the top and the bottom.
    const int w = 12, h = 10;
    std::vector<Bytes> frames{Bytes(w * h, 4)};
    Bytes frame = frames[0];
    for (int y = 0; y < h; ++y) frame[y * w] = 5;
    frames.push_back(frame);
    for (int y = 0; y < h; ++y) frame[y * w + w - 1] = 6;
    frames.push_back(frame);
    for (int x = 0; x < w; ++x) frame[x] = 3, frame[(h - 1) * w + x] = 2;
    frames.push_back(frame);
    cases.push_back({"edges", w, h, frames});
  }
  {
    // Every pixel changes every frame; then every colour drawn among pixels left as shown, so
    // the transparent index is the table's spare entry.
    const int w = 40, h = 30;
    std::vector<Bytes> frames{Random(random, w * h, 16)};
    for (int i = 0; i < 3; ++i) {
      Bytes next = frames.back();
      for (auto& p : next) p = static_cast<std::uint8_t>((p + 1 + random() % 15) % 16);
      frames.push_back(next);
    }
    Bytes mixed = frames.back();
    for (std::size_t k = 0; k < mixed.size(); k += 2) mixed[k] = static_cast<std::uint8_t>(k % 16);
    frames.push_back(mixed);
    cases.push_back({"every pixel", w, h, frames});
  }
  {
    // Few colours drawn among pixels of the highest indices, and large frames that fill the
    // string table many times (random) or make long strings (bands).
    const int w = 300, h = 200;
    std::vector<Bytes> frames{Random(random, w * h, 16)};
    Bytes two = frames[0];
    for (std::size_t k = 0; k < two.size(); ++k)
      if (random() % 3 != 0) two[k] = static_cast<std::uint8_t>(random() % 2);
    frames.push_back(two);
    Bytes bands(w * h);
    for (std::size_t k = 0; k < bands.size(); ++k)
      bands[k] = static_cast<std::uint8_t>(k / w / 20 % 16);
    frames.push_back(bands);
    Bytes spot = bands;
    for (int y = 50; y < 90; ++y)
      for (int x = 100; x < 160; ++x) spot[y * w + x] = static_cast<std::uint8_t>(y % 16);
    frames.push_back(spot);
    cases.push_back({"large", w, h, frames});
    // Two colours at random: codes from 3 bits, the string table filled and cleared many times.
    std::vector<Bytes> noise{Random(random, w * h, 2), Random(random, w * h, 2)};
    noise.push_back(noise[0]);
    cases.push_back({"large, two colours", w, h, noise});
  }
  {
    // A mark that comes and goes, over a changing background and over a still one.
    const int w = 30, h = 20;
    Bytes plain(w * h, 1);
    Bytes marked = plain;
    for (int y = 5; y < 12; ++y)
      for (int x = 8; x < 20; ++x) marked[y * w + x] = static_cast<std::uint8_t>(7 + x % 3);
    Bytes moved = marked;
    moved[0] = 4;
    std::vector<Bytes> frames{plain, marked, plain, marked, moved, plain, marked, plain, plain};
    cases.push_back({"a change that goes back", w, h, frames});
  }
  {
    // Two colours: a global table of 4 entries, codes of 2 bits; a single pixel.
    std::vector<Bytes> frames{Bytes{9, 9, 12, 12}, Bytes{12, 9, 12, 12}, Bytes{12, 9, 12, 12}};
    cases.push_back({"two colours", 2, 2, frames});
    cases.push_back({"one pixel", 1, 1, {Bytes{3}, Bytes{3}, Bytes{0}}});
  }
  for (const Case& c : cases) {
    ExpectShownAsAdded(folder / "clip.gif", c.width, c.height, c.frames, ColoursOf(c.frames),
                       c.what);
    // The same with every colour in the table.
    ExpectShownAsAdded(folder / "clip.gif", c.width, c.height, c.frames, kEveryColour,
                       c.what + ", all colours");
  }
}

TEST(AnimatedGifWriter, TablesAndRectanglesAsSmallAsTheFramesAllow) {
  Folder folder;
  const fs::path path = folder / "clip.gif";
  const int w = 200, h = 150;
  std::mt19937 random(5);
  // A frame of every colour, one changed pixel, none, and a large change in two colours.
  std::vector<Bytes> frames{Random(random, w * h, 16)};
  frames.push_back(frames[0]);
  frames.back()[75 * w + 120] = static_cast<std::uint8_t>(frames[0][75 * w + 120] ^ 1);
  frames.push_back(frames.back());
  Bytes two = frames.back();
  for (int y = 10; y < 140; ++y)
    for (int x = 5; x < 190; ++x) two[y * w + x] = static_cast<std::uint8_t>(14 + random() % 2);
  frames.push_back(two);
  ASSERT_EQ(WriteAndShow(path, w, h, frames, kEveryColour).fault, "");
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, 4);
  EXPECT_EQ(gif->SColorMap->ColorCount, 32);  // 16 colours and a spare entry
  const auto rectangle = [&](int i) {
    const GifImageDesc& at = gif->SavedImages[i].ImageDesc;
    return std::vector<int>{at.Left, at.Top, at.Width, at.Height};
  };
  EXPECT_EQ(rectangle(1), (std::vector<int>{120, 75, 1, 1}));
  EXPECT_EQ(rectangle(2), (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(rectangle(3), (std::vector<int>{5, 10, 185, 130}));
  // The two colours and the transparent index in a local table of 4 entries.
  ASSERT_NE(gif->SavedImages[3].ImageDesc.ColorMap, nullptr);
  EXPECT_EQ(gif->SavedImages[3].ImageDesc.ColorMap->ColorCount, 4);
  DGifCloseFile(gif, &error);

  // A mark that comes and goes: each frame with the mark is restored once shown, so the frames
  // without it are one pixel.
  Bytes plain(64 * 64, 2);
  Bytes marked = plain;
  for (int y = 20; y < 40; ++y)
    for (int x = 10; x < 50; ++x) marked[y * 64 + x] = static_cast<std::uint8_t>(x % 5 + 3);
  const std::vector<Bytes> blinking{plain, marked, plain, marked, plain};
  ASSERT_EQ(WriteAndShow(path, 64, 64, blinking, kEveryColour).fault, "");
  gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, 5);
  std::vector<int> disposals;
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    disposals.push_back(control.DisposalMode);
  }
  EXPECT_EQ(disposals, (std::vector<int>{DISPOSE_DO_NOT, DISPOSE_PREVIOUS, DISPOSE_DO_NOT,
                                         DISPOSE_PREVIOUS, DISPOSE_DO_NOT}));
  EXPECT_EQ(rectangle(1), (std::vector<int>{10, 20, 40, 20}));
  EXPECT_EQ(rectangle(2), (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(rectangle(4), (std::vector<int>{0, 0, 1, 1}));
  DGifCloseFile(gif, &error);

  // Three colours in the video: a global table of 4 entries, the spare one transparent.
  const std::vector<Bytes> few{Bytes(64, 0), Bytes(64, 3), Bytes(64, 0)};
  ASSERT_EQ(WriteAndShow(path, 8, 8, few, {2, 1, 0, 7}).fault, "");
  gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SColorMap->ColorCount, 4);
  DGifCloseFile(gif, &error);
}

TEST(AnimatedGifWriter, RefusesAFrameOfAColourNotInTheTableOrOfAnotherSize) {
  Folder folder;
  AnimatedGifWriter writer(folder / "clip.gif", 2, 1, 10, {1, 1});
  writer.AddFrame({2, 1, Bytes{0, 1}});
  EXPECT_THROW(writer.AddFrame({2, 1, Bytes{0, 2}}), std::invalid_argument);
  EXPECT_THROW(writer.AddFrame({1, 2, Bytes{0, 1}}), std::invalid_argument);
}

}  // namespace
}  // namespace mirak::host
