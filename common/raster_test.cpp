// The raster: the logical window's mapping onto pixels, clipping, boxes and Bresenham's line, drawn
// through the tool services on a headless machine.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/support/tool_fixture.h"

namespace mirak {
namespace {

class Raster : public test::ToolFixture {};

// Lines along a row, each from where the last ended (as a picture's runs are drawn), map through
// the window in force when each is drawn.
TEST_F(Raster, RowLinesFollowTheWindowInForce) {
  ToolServices& tool = Tool();
  const machine::Screen& screen = machine_->screen();
  tool.SetGraphicsMode();
  tool.SetLogicalWindow(0, 0, 640, 480);
  tool.DrawLine(10, 100, 14, 100, 5);  // columns 10 ... 14 of row 379
  tool.DrawLine(14, 100, 20, 100, 4);
  EXPECT_EQ(screen.GetPixel(13, 379), 5);
  EXPECT_EQ(screen.GetPixel(14, 379), 4);
  EXPECT_EQ(screen.GetPixel(20, 379), 4);
  EXPECT_EQ(screen.GetPixel(21, 379), 0);
  tool.SetLogicalWindow(0, 0, 320, 240);  // about two pixels a unit: row 279, columns 40 ... 50
  tool.DrawLine(20, 100, 25, 100, 6);
  EXPECT_EQ(screen.GetPixel(20, 379), 4);
  EXPECT_EQ(screen.GetPixel(39, 279), 0);
  EXPECT_EQ(screen.GetPixel(40, 279), 6);
  EXPECT_EQ(screen.GetPixel(50, 279), 6);
  EXPECT_EQ(screen.GetPixel(51, 279), 0);
  tool.SetGraphicsMode();  // pixel coordinates again
  tool.DrawLine(25, 100, 27, 100, 7);
  EXPECT_EQ(screen.GetPixel(25, 100), 7);
  EXPECT_EQ(screen.GetPixel(27, 100), 7);
  EXPECT_EQ(screen.GetPixel(50, 279), 0);
}

TEST_F(Raster, DrawingMapsToPixelsAndClips) {
  ToolServices& tool = Tool();
  const machine::Screen& screen = machine_->screen();
  EXPECT_EQ(EndOf([&] { tool.GetPixel(0, 0); }), 5);  // text mode
  tool.SetGraphicsMode();
  tool.SetLogicalWindow(0, 0, 640, 480);
  tool.SetPixel(320, 240, 14.4f);
  EXPECT_EQ(screen.GetPixel(319, 240), 14);
  EXPECT_EQ(tool.GetPixel(319, 239), 14);  // the merged neighbours
  EXPECT_EQ(tool.GetPixel(640.8f, 0), -1);
  EXPECT_EQ(tool.GetPixel(0, -1), -1);

  tool.FillBox(100, 100, 0, 0, 4);  // rows 479 - 100 * 479 / 480 ... 479, columns 0 ... 100
  EXPECT_EQ(screen.GetPixel(0, 479), 4);
  EXPECT_EQ(screen.GetPixel(100, 379), 4);
  EXPECT_EQ(screen.GetPixel(101, 379), 0);
  EXPECT_EQ(screen.GetPixel(100, 378), 0);

  tool.SetLogicalWindow(1, 1, 640, 480);
  tool.SetGraphicsMode();  // clears, and the window is gone: pixel coordinates
  tool.DrawBox(10, 20, 12, 23, 9);
  std::string box;
  for (int row = 19; row <= 24; ++row) {
    for (int column = 9; column <= 13; ++column) box += screen.GetPixel(column, row) ? '#' : '.';
    box += '/';
  }
  EXPECT_EQ(box, "...../.###./.#.#./.#.#./.###./...../");

  // A line far outside on both ends is drawn only where it crosses the screen, at once.
  tool.DrawLine(-1e9f, 5, 1e9f, 5, 2);
  EXPECT_EQ(screen.GetPixel(0, 5), 2);
  EXPECT_EQ(screen.GetPixel(639, 5), 2);
  tool.DrawLine(-1e9f, -1e9f, 1e9f, 1e9f, 3);
  EXPECT_EQ(screen.GetPixel(200, 200), 3);
  EXPECT_EQ(screen.GetPixel(479, 479), 3);

  // Bresenham's line from (0, 100) to (5, 102), both ends included, and the same backwards.
  for (bool backwards : {false, true}) {
    tool.SetGraphicsMode();
    if (backwards) {
      tool.DrawLine(5, 102, 0, 100, 7);
    } else {
      tool.DrawLine(0, 100, 5, 102, 7);
    }
    std::string line;
    for (int row = 100; row <= 102; ++row) {
      for (int column = 0; column <= 6; ++column) line += screen.GetPixel(column, row) ? '#' : '.';
      line += '/';
    }
    EXPECT_EQ(line, "##...../..##.../....##./");
  }
  EXPECT_EQ(EndOf([&] { tool.SetLogicalWindow(0, 0, 0, 480); }), 5);
}

TEST_F(Raster, ARowReadGivesWhatReadingEachPointGives) {
  ToolServices& tool = Tool();
  std::vector<int> row(700);
  EXPECT_EQ(EndOf([&] { tool.GetPixelRow(0, 0, row); }), 5);  // text mode
  tool.SetGraphicsMode();
  // Every pixel drawn in a colour above 0, so that a point on the screen reads above 0.
  for (int column = 0; column < 640; ++column)
    tool.DrawLine(column, 0, column, 479, column % 15 + 1);
  // Windows whose columns merge or repeat pixels, rows on and off the screen, points off both
  // ends of a row; rows inside the window's whole coordinates and rows that leave them; rows
  // whose columns lie side by side, and rows that reach one column past such a stretch.
  struct Case {
    float x1, y1, x2, y2, x, y;
    std::size_t count;
    bool rowOnScreen;
  } const cases[] = {{0, 0, 640, 480, -30, 472, 700, true},
                     {0, 0, 640, 480, 0, 480, 641, true},
                     {0, 0, 640, 480, 200, 300, 256, true},
                     {0, 0, 640, 480, 0, 300, 642, true},
                     {-100, 3, 1000, 900, -150, 889, 700, true},
                     {-100, 3, 1000, 900, 0, 4, 700, true},
                     {0, 0, 320, 240, 0, 236.5f, 321, true},
                     {0, 0, 320, 240, 0.5f, 10, 300, true},
                     {0, 0, 640, 480, 0, -2, 641, false},
                     {0, 0, 640, 480, 0, 0, 0, false},
                     // Columns side by side up to 320, where two coordinates first share a pixel.
                     {0, 0, 640, 480, 200, 300, 65, true},
                     {0, 0, 640, 480, 256, 300, 65, true},
                     {0, 0, 640, 480, 257, 300, 65, true},
                     {0, 0, 640, 480, 0, 479, 321, true},
                     {0, 0, 640, 480, 0, 479, 322, true},
                     {0, 0, 640, 480, 320, 0, 1, true}};
  for (const Case& c : cases) {
    tool.SetLogicalWindow(c.x1, c.y1, c.x2, c.y2);
    row.assign(c.count, -2);
    tool.GetPixelRow(c.x, c.y, row);
    int onScreen = 0;
    for (std::size_t k = 0; k < row.size(); ++k) {
      ASSERT_EQ(row[k], tool.GetPixel(c.x + static_cast<float>(k), c.y)) << c.x1 << " " << k;
      onScreen += row[k] > 0;
    }
    EXPECT_EQ(onScreen > 0, c.rowOnScreen) << c.x1 << " " << c.y;
  }
}

}  // namespace
}  // namespace mirak
