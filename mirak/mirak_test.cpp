// Unit tests of the mirak command's parts: reading videos back, size requests, window items,
// drive letters for host files, the nearest colour, the progress bar's line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mirak/drive.h"
#include "mirak/images.h"
#include "mirak/launcher.h"
#include "mirak/progress.h"
#include "mirak/video.h"
#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each block after the three header bytes is two count digits, 0x20, then dx, dy and colour for
// each change. Count 0, 3 brings changes at x 0, 1 and 2, all in row 0, so the size is 3 x 1. The
// closing 0, 0, 0x20 has no changes and still counts as a frame.
TEST(DecodeZRQ, WorkedExampleAndRepeat) {
  // A 2 x 1 picture of colour 5 as the video maker records it, then the same picture again.
  const Bytes video = {0x51, 0x4D, 0x20, 0x00, 0x03, 0x20, 0x00, 0x00, 0x05,
                       0x01, 0x00, 0x05, 0x02, 0x00, 0x05, 0x00, 0x00, 0x20};
  const DecodedVideo decoded = DecodeZRQ(video);
  ASSERT_FALSE(decoded.damage);
  // ASSERT rather than EXPECT: the indexing below would run past the vector if frames were
  // lacking.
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
  // Pixels lie row by row, so (1,1) in a picture 2 wide is index 1 * 2 + 1 = 3, and pixels that no
  // change has touched are 0.
  EXPECT_EQ(decoded.frames[0].pixels, (Bytes{4, 0, 0, 9}));  // row dy from the top
  EXPECT_EQ(decoded.frames[1].pixels, (Bytes{4, 0, 0, 2}));
}

// The first count digit weighs 255, not 256: digits 1, 1 mean 255 + 1 = 256 changes. The changes
// run over x 0 to 255 in row 0, which gives the width of 256.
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
  // Where the unusable block starts, not the byte at fault: a bad second digit at byte 4 is
  // reported as 3.
  std::uint64_t offset;
  std::size_t framesBefore;
};

TEST(DecodeZRQ, DamageNamesTheBlockAndKeepsFramesBefore) {
  // An empty block at 3 takes three bytes, so the next starts at 6; a block with one change takes
  // six, so the colour 16 is reported at 9. A bad header or no bytes at all gives offset 0.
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

// A lone CR LF counts as a video without frames, unlike zero bytes, which are reported as damage.
TEST(DecodeZRQ, LineEndAloneIsNoFrames) {
  const DecodedVideo decoded = DecodeZRQ(Bytes{0x0D, 0x0A});
  EXPECT_FALSE(decoded.damage);
  EXPECT_TRUE(decoded.frames.empty());
}

TEST(SizeRequest, ReadsBothToolsHeaders) {
  // The literals are split before "e" because a hex escape takes in every hex digit that follows,
  // and \xE1e would be one escape. Text without the bracketed header, or with a width of 9999,
  // gives no request.
  const std::vector<std::pair<std::string, std::optional<std::pair<int, int>>>> cases = {
      {"[Fgr\x94\xE1"
       "e]\r\n600,270,-1\r\n",
       std::pair{600, 270}},
      {"[FGr\x94\xE1"
       "e]\r\n260,60,-1\r\n",
       std::pair{260, 60}},
      {" 21 \r\n 106 \r\n", std::nullopt},
      {"[Fgr\x94\xE1"
       "e]\r\n9999,270,-1\r\n",
       std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto request = ReadSizeRequest(text);
    // Stops the test on a mismatch, so request holds a value wherever expected does.
    ASSERT_EQ(request.has_value(), expected.has_value()) << text;
    if (expected) {
      EXPECT_EQ(request->width, expected->first);
      EXPECT_EQ(request->height, expected->second);
    }
  }
}

// For type, left is 1 + (640 - 600) / 2 = 21 and bottom 1 + (480 - 270) / 2 = 106; the pointer is
// at 21 + 300 = 321 and 106 + 135 = 241. For speka, counting from 0, left is 380 / 2 = 190 and
// bottom 420 / 2 = 210; only its first four lines, 19 characters, are compared.
TEST(DosPosFor, CentresTheWindowInTheToolsUnits) {
  // type: (1,1)-(640,480); 600 x 270 -> left 21, bottom 106, pointer at the middle.
  EXPECT_EQ(DosPosFor("type", {600, 270}),
            "21\r\n106\r\n600\r\n270\r\n0\r\n0\r\n\"MIRAK\"\r\n321\r\n241\r\n");
  // speka: (0,0)-(640,480); 260 x 60 -> left 190, bottom 210.
  EXPECT_EQ(DosPosFor("speka", {260, 60}).substr(0, 19), "190\r\n210\r\n260\r\n60\r\n");
}

// mirak prepares the drive C: that a tool started directly opens: a relative XDG_DATA_HOME is
// passed over by both.
TEST(DriveCFolder, AgreesWithTheToolsDefault) {
  // Stands in for the process environment, so the result does not depend on the variables of
  // whoever runs the test.
  auto folder = [](std::map<std::string, std::string> variables) {
    return DriveCFolder([&](const std::string& name) -> std::optional<std::string> {
      if (auto found = variables.find(name); found != variables.end()) return found->second;
      return std::nullopt;
    });
  };
  EXPECT_EQ(folder({{"MIRAK_DRIVE_C", "/c"}, {"XDG_DATA_HOME", "/data"}}), "/c");
  EXPECT_EQ(folder({{"XDG_DATA_HOME", "/data"}, {"HOME", "/h"}}), "/data/mirak/drive_c");
  EXPECT_EQ(folder({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}}), "/h/.local/share/mirak/drive_c");
  // With the relative folder passed over and no HOME to fall back on, there is nothing left to
  // build a path from.
  EXPECT_THROW(folder({{"XDG_DATA_HOME", "rel"}}), std::runtime_error);
}

TEST(MapHostFile, InsideDriveCStaysOnCOtherwiseAFreeLetter) {
  const test::TempFolder root("mirak-map");
  std::filesystem::create_directories(root / "drive" / "Texte");
  std::filesystem::create_directories(root / "elsewhere");
  // The temporary streams close at the end of their statements, so both files are complete before
  // they are mapped.
  std::ofstream(root / "drive" / "Texte" / "a.txt") << "x";
  std::ofstream(root / "elsewhere" / "b.txt") << "y";
  const auto inside = MapHostFile(root / "drive" / "Texte" / "a.txt", root / "drive", {});
  EXPECT_EQ(inside.dosPath, "C:\\Texte\\a.txt");
  EXPECT_TRUE(inside.environment.empty());
  const auto outside =
      MapHostFile(root / "elsewhere" / "b.txt", root / "drive", {{"MIRAK_DRIVE_D", "/x"}});
  // D is already taken in the variables passed in, so the next letter is used, and the file's own
  // folder becomes the root of that drive.
  EXPECT_EQ(outside.dosPath, "E:\\b.txt");
  // The folder is stored in canonical form, so the expected path is resolved too; a symbolic link
  // in the temporary path would otherwise make them differ.
  EXPECT_EQ(outside.environment.at("MIRAK_DRIVE_E"),
            std::filesystem::weakly_canonical(root / "elsewhere").string());
}

TEST(NearestColour, PaletteColoursAndBetween) {
  EXPECT_EQ(NearestColour(0, 0, 0), 0);
  EXPECT_EQ(NearestColour(170, 85, 0), 6);  // brown
  EXPECT_EQ(NearestColour(255, 255, 255), 15);
  EXPECT_EQ(NearestColour(250, 250, 90), 14);  // near yellow
  EXPECT_EQ(NearestColour(90, 90, 90), 8);     // near dark grey
}

TEST(DecodeZRQ, FramesComeOneAtATime) {
  const Bytes video = {'Q', 'M', ' ', 0, 1, 0x20, 1, 0, 7, 0, 0, 0x20, 0, 1, 0x20, 0, 0, 2};
  VideoFrames frames(video);
  // The count is known before the first Next. The second block is empty and repeats {0, 7}; the
  // third changes x 0 only and keeps the 7.
  EXPECT_EQ(frames.Count(), 3u);
  const std::vector<Bytes> expected = {{0, 7}, {0, 7}, {2, 7}};
  for (const Bytes& pixels : expected) {
    ASSERT_TRUE(frames.Next());
    EXPECT_EQ(frames.Frame().pixels, pixels);
  }
  EXPECT_FALSE(frames.Next());
  EXPECT_EQ(frames.Done(), 3u);
}

// A video read from its file, a block at a time (here a block of 20,000 changes, read in pieces,
// and damage after it), gives what its bytes give.
TEST(DecodeZRQ, AFileGivesWhatItsBytesGive) {
  Bytes video = {'Q', 'M', ' '};
  // Appends one block: 20000 changes become the digits 78 and 110, as 78 * 255 + 110 = 20000. The
  // remainders keep dx below 200, dy below 150 and colours below 16, so no block made here is
  // damaged.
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
  // Nine changes need 27 bytes and two follow, so both readers must stop at this block and keep
  // the three before it.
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
  // The loop ends with the bytes' frames, so this catches a file reader that would give more.
  EXPECT_FALSE(fromFile.Next());
  std::filesystem::remove(path);
}

TEST(Progress, EndsItsLineBeforeWhatFollows) {
  std::string text;
  auto run = [&](bool shown, auto&& steps) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    {
      // Lives in an inner scope so that its destructor, which may still end the line, writes
      // before the stream is closed.
      Progress progress("frames", 4, out, shown);
      steps(progress);
    }
    // open_memstream sets data and size only on a flush or close, so they are read after this; the
    // buffer is then the caller's to free.
    std::fclose(out);
    text.assign(data, size);
    std::free(data);
  };
  run(true, [](Progress& p) {
    p.Step(1);
    p.Step(2);
    p.EndLine();
    p.EndLine();
  });
  EXPECT_EQ(text.back(), '\n');
  // Neither the second EndLine nor the destructor adds another line end once the line is ended.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("50% (2/4)"), std::string::npos) << text;
  // Drawn anew after a break, and its line ended at the end.
  run(true, [](Progress& p) {
    p.Step(1);
    p.EndLine();
    p.Step(1);
  });
  // One line end comes from EndLine, the other from the destructor, as the second Step leaves a
  // line open.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(text.back(), '\n');
  run(false, [](Progress& p) {
    p.Step(1);
    p.EndLine();
  });
  // When not shown, Progress writes nothing at all, not even a line end.
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace mirak::host
