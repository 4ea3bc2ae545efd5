// Unit tests of the window's place: nearest the centre where no ink is lost, the window items of
// dos.pos in the tool's units, and size requests read back.
#include "mirak/window_placement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirak::host {
namespace {

// A shell font file in which every code's record has the same row byte in all 16 rows.
std::vector<std::uint8_t> UniformFont(std::uint8_t row) {
  return std::vector<std::uint8_t>(16 * 256, row);
}

TEST(PlaceWindow, NearestTheCentreWhereNoInkIsLost) {
  struct Case {
    const char* name;
    const char* tool;
    WindowSize size;
    std::uint8_t row;
    int left, bottom;
  };
  const Case cases[] = {
      // No ink: the centre.
      {"speka, font without ink", "speka", {260, 60}, 0x00, 190, 210},
      // Ink in columns 0-6 of every cell and every row: column 319 (logical x 319 and 320)
      // keeps clear of ink only where x 319 is the blank last column of the first line's last
      // cell (" 601712" ends it at left + 251: left 68) or the first line starts beyond x 320
      // (left 317); 68 is nearer. Row 240 (logical y 239 and 240) only between the two lines
      // (bottom 220-222) or beyond them: bottom 202 is nearer.
      {"speka, ink in seven columns", "speka", {260, 60}, 0x7F, 68, 202},
      // type's logical window maps one unit to one pixel: nothing is lost, the centre.
      {"type", "type", {600, 270}, 0x7F, 21, 106},
      {"type, first size", "type", {320, 200}, 0xFF, 161, 141},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto font = UniformFont(c.row);
    const WindowOrigin placed = PlaceWindow(c.tool, c.size, font);
    EXPECT_EQ(placed.left, c.left);
    EXPECT_EQ(placed.bottom, c.bottom);
  }
}

TEST(DosPosFor, CentresTheWindowInTheToolsUnits) {
  // type: (1,1)-(640,480); 600 x 270 -> left 21, bottom 106, pointer at the middle.
  EXPECT_EQ(DosPosFor("type", {600, 270}),
            "21\r\n106\r\n600\r\n270\r\n0\r\n0\r\n\"MIRAK\"\r\n321\r\n241\r\n");
  // speka: (0,0)-(640,480); 260 x 60 -> left 190, bottom 210.
  EXPECT_EQ(DosPosFor("speka", {260, 60}).substr(0, 19), "190\r\n210\r\n260\r\n60\r\n");
}

TEST(SizeRequest, ReadsBothToolsHeaders) {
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
    ASSERT_EQ(request.has_value(), expected.has_value()) << text;
    if (expected) {
      EXPECT_EQ(request->width, expected->first);
      EXPECT_EQ(request->height, expected->second);
    }
  }
}

}  // namespace
}  // namespace mirak::host
