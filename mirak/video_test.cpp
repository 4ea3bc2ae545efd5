// Unit tests of the ZRQ reader: frames built on each other, the count in base 255, damage named
// by its block, frames one at a time, the blocks that set each colour, and a file read a block at
// a time.
#include "mirak/video.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "machine/host_input.h"
#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DecodeZRQ, WorkedExampleAndRepeat) {
  // A 2 x 1 picture of colour 5 as the video maker records it, then the same picture again.
  const Bytes video = {0x51, 0x4D, 0x20, 0x00, 0x03, 0x20, 0x00, 0x00, 0x05,
                       0x01, 0x00, 0x05, 0x02, 0x00, 0x05, 0x00, 0x00, 0x20};
  const DecodedVideo decoded = DecodeZRQ(video);
  ASSERT_FALSE(decoded.damage);
  ASSERT_EQ(decoded.frames.size(), 2u);
  EXPECT_EQ(decoded.width, 3);
  EXPECT_EQ(decoded.height, 1);
  EXPECT_EQ(decoded.frames[0].pixels, (Bytes{5, 5, 5}));
  EXPECT_EQ(decoded.frames[1].pixels, (Bytes{5, 5, 5}));
}

TEST(DecodeZRQ, FramesBuildOnEachOtherUpright) {
  // Frame 1 sets (0,0) and (1,1); frame 2 changes (1,1) only.
  const Bytes video = {'Q', 'M', ' ', 0, 2, 0x20, 0, 0, 4, 1, 1, 9, 0, 1, 0x20, 1, 1, 2};
  const DecodedVideo decoded = DecodeZRQ(video);
  ASSERT_EQ(decoded.frames.size(), 2u);
  EXPECT_EQ(decoded.frames[0].pixels, (Bytes{4, 0, 0, 9}));  // row dy from the top
  EXPECT_EQ(decoded.frames[1].pixels, (Bytes{4, 0, 0, 2}));
}

TEST(DecodeZRQ, CountInBase255) {
  Bytes video = {'Q', 'M', ' ', 1, 1, 0x20};  // 256 changes
  for (int i = 0; i < 256; ++i) {
    video.push_back(static_cast<std::uint8_t>(i));
    video.push_back(0);
    video.push_back(1);
  }
  const DecodedVideo decoded = DecodeZRQ(video);
  ASSERT_FALSE(decoded.damage);
  ASSERT_EQ(decoded.frames.size(), 1u);
  EXPECT_EQ(decoded.width, 256);
}

struct DamageCase {
  const char* name;
  Bytes bytes;
  std::uint64_t offset;
  std::size_t framesBefore;
};

TEST(DecodeZRQ, DamageNamesTheBlockAndKeepsFramesBefore) {
  const std::vector<DamageCase> cases = {
      {"header", {'Q', 'X', ' ', 0, 0, 0x20}, 0, 0},
      {"empty", {}, 0, 0},
      {"count past end", {'Q', 'M', ' ', 0, 0, 0x20, 0, 1}, 6, 1},
      {"records past end", {'Q', 'M', ' ', 0, 0, 0x20, 0, 2, 0x20, 0, 0, 1}, 6, 1},
      {"colour above 15", {'Q', 'M', ' ', 0, 1, 0x20, 0, 0, 3, 0, 1, 0x20, 0, 0, 16}, 9, 1},
      {"count digit 255", {'Q', 'M', ' ', 0, 255, 0x20}, 3, 0},
  };
  for (const auto& c : cases) {
    const DecodedVideo decoded = DecodeZRQ(c.bytes);
    ASSERT_TRUE(decoded.damage) << c.name;
    EXPECT_EQ(decoded.damage->offset, c.offset) << c.name;
    EXPECT_EQ(decoded.frames.size(), c.framesBefore) << c.name;
  }
}

TEST(DecodeZRQ, LineEndAloneIsNoFrames) {
  const DecodedVideo decoded = DecodeZRQ(Bytes{0x0D, 0x0A});
  EXPECT_FALSE(decoded.damage);
  EXPECT_TRUE(decoded.frames.empty());
}

TEST(DecodeZRQ, FramesComeOneAtATime) {
  const Bytes video = {'Q', 'M', ' ', 0, 1, 0x20, 1, 0, 7, 0, 0, 0x20, 0, 1, 0x20, 0, 0, 2};
  VideoFrames frames(video);
  EXPECT_EQ(frames.Count(), 3u);
  const std::vector<Bytes> expected = {{0, 7}, {0, 7}, {2, 7}};
  for (const Bytes& pixels : expected) {
    ASSERT_TRUE(frames.Next());
    EXPECT_EQ(frames.Frame().pixels, pixels);
  }
  EXPECT_FALSE(frames.Next());
  EXPECT_EQ(frames.Done(), 3u);
}

TEST(DecodeZRQ, ColourBlocksCountTheUsableBlocksThatSetEachColour) {
  // Block 1 sets colour 3 twice and 5, block 2 sets 3; block 3 sets 7, then names colour 16: it
  // is damaged, and its 7 is not counted. Black counts once more, for the frames' start.
  const Bytes video = {'Q', 'M', ' ',  0, 3, 0x20, 0, 0, 3,    1, 0, 3, 2, 0, 5,
                       0,   1,   0x20, 0, 0, 3,    0, 2, 0x20, 1, 0, 7, 2, 0, 16};
  const VideoFrames frames(video);
  ASSERT_TRUE(frames.Damage());
  EXPECT_EQ(frames.Count(), 2u);
  EXPECT_EQ(frames.ColourBlocks(), (std::array<std::uint64_t, 16>{1, 0, 0, 2, 0, 1}));
}

// A video read from its file, a block at a time (here a block of 20,000 changes, read in pieces,
// and damage after it), gives what its bytes give.
TEST(DecodeZRQ, AFileGivesWhatItsBytesGive) {
  Bytes video = {'Q', 'M', ' '};
  const auto block = [&](int changes, int seed) {
    video.push_back(static_cast<std::uint8_t>(changes / 255));
    video.push_back(static_cast<std::uint8_t>(changes % 255));
    video.push_back(0x20);
    for (int i = 0; i < changes; ++i) {
      video.push_back(static_cast<std::uint8_t>((i * 7 + seed) % 200));
      video.push_back(static_cast<std::uint8_t>((i / 200 + seed) % 150));
      video.push_back(static_cast<std::uint8_t>((i + seed) % 16));
    }
  };
  block(20000, 1);
  block(3, 2);
  block(17000, 3);
  video.insert(video.end(), {0, 9, 0x20, 1, 1});  // changes that run past the end
  const test::TempFolder folder("mirak-video");
  const auto path = folder / "video.zrq";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(video.data()),
             static_cast<std::streamsize>(video.size()));
  const machine::HostInput file(path);
  VideoFrames fromFile(file);
  VideoFrames fromBytes(video);
  EXPECT_EQ(fromFile.Count(), 3u);
  EXPECT_EQ(fromFile.Width(), fromBytes.Width());
  EXPECT_EQ(fromFile.Height(), fromBytes.Height());
  ASSERT_TRUE(fromFile.Damage() && fromBytes.Damage());
  EXPECT_EQ(fromFile.Damage()->offset, fromBytes.Damage()->offset);
  while (fromBytes.Next()) {
    ASSERT_TRUE(fromFile.Next());
    EXPECT_EQ(fromFile.Frame().pixels, fromBytes.Frame().pixels);
  }
  EXPECT_FALSE(fromFile.Next());
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace mirak::host
