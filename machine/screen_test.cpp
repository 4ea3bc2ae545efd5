// Tests of the screen model: modes, pixels and spans, text cells painted from the font, the
// cursor with wrapping and scrolling, rendering and the palette.
#include "machine/screen.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/core_test_support.h"

namespace mirak::machine {
namespace {

// Gives each test its own font and a screen fresh from its constructor, so no test sees another's
// cursor, colour or pixels. The tests drive the screen through its public calls and read it back
// by single pixels, by cells, or as a whole buffer handed to ExpectCell. Graphics mode is checked
// on the live pixels, text mode on the buffer that Render fills.
class ScreenTest : public ::testing::Test {
 protected:
  // Must stay declared before screen_: members are initialised in declaration order, and the
  // screen is built from this font.
  ConsoleFont font_ = test::FixtureFont();
  Screen screen_{font_};

  // Checks that the cell at (row, column), 1-based, shows the character's fixture glyph in ink
  // on background, in the pixels given.
  static void ExpectCell(const std::vector<std::uint8_t>& pixels, int width, int row, int column,
                         std::uint8_t character, std::uint8_t ink, std::uint8_t background) {
    const ConsoleGlyph glyph = test::AsConsoleGlyph(test::FixtureGlyph(character));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The highest bit is the leftmost pixel: a glyph row of 0x81 inks x = 0 and x = 7 only.
        const std::uint8_t expected = (glyph[y] & (0x80 >> x)) ? ink : background;
        // Row 3, column 80 covers x 632 to 639 and y 32 to 47.
        const int px = (column - 1) * 8 + x, py = (row - 1) * 16 + y;
        // The assertion leaves only this helper at the first wrong pixel; the calling test goes
        // on.
        ASSERT_EQ(pixels[static_cast<std::size_t>(py) * width + px], expected)
            << "pixel " << px << "," << py;
      }
    }
  }
  std::vector<std::uint8_t> Pixels() const {
    return {screen_.Pixels().begin(), screen_.Pixels().end()};
  }
};

// The rendered size is the grid times the cell: 80 columns of 8 pixels and 25 rows of 16.
TEST_F(ScreenTest, StartsAsBlankTextScreen) {
  EXPECT_EQ(screen_.Mode(), ScreenMode::kText);
  EXPECT_EQ(screen_.Rows(), 25);
  EXPECT_EQ(screen_.CursorRow(), 1);
  EXPECT_EQ(screen_.CursorColumn(), 1);
  EXPECT_EQ(screen_.TextColor(), 7);
  EXPECT_TRUE(screen_.IsBlank());
  std::vector<std::uint8_t> indices;
  int width = 0, height = 0;
  screen_.Render(indices, width, height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 400);
  EXPECT_EQ(indices, std::vector<std::uint8_t>(640 * 400, 0));
}

TEST_F(ScreenTest, ModeSwitchesResetCursorColourAndContents) {
  // Something visible is put down first, so that the blank check after the switch has something to
  // prove.
  screen_.PutCharacter('A');
  screen_.SetGraphicsMode();
  EXPECT_EQ(screen_.Rows(), 30);
  EXPECT_EQ(screen_.TextColor(), 15);
  EXPECT_TRUE(screen_.IsBlank());
  // Row 100 is read again at the end, after a trip through text mode, to show that old graphics do
  // not come back.
  screen_.SetSpan(0, 639, 100, 4);
  screen_.MoveCursor(5, 6);
  screen_.SetTextColor(3);
  screen_.SetTextMode();
  EXPECT_EQ(screen_.TextColor(), 7);
  EXPECT_EQ(screen_.CursorRow(), 1);
  EXPECT_EQ(screen_.CursorColumn(), 1);
  EXPECT_EQ(screen_.Cell(1, 1).character, ' ');
  EXPECT_TRUE(screen_.IsBlank());
  screen_.SetGraphicsMode();
  EXPECT_EQ(screen_.GetPixel(0, 100), 0);  // graphics starts black again
}

TEST_F(ScreenTest, SpansAreClippedAndOrdered) {
  screen_.SetGraphicsMode();
  struct Case {
    int x1, x2, row, first, last;  // first > last: nothing set
  };
  // The cases cover a plain span, swapped ends, a cut at each side, spans wholly to the left or
  // right, and rows just above and below the screen.
  const Case cases[] = {
      {10, 20, 5, 10, 20}, {20, 10, 6, 10, 20},  {-5, 3, 7, 0, 3},   {630, 700, 8, 630, 639},
      {-9, -1, 9, 1, 0},   {640, 650, 10, 1, 0}, {0, 639, -1, 1, 0}, {0, 639, 480, 1, 0},
  };
  for (const auto& c : cases) {
    // Entering graphics mode again, even from graphics mode, must clear the screen; otherwise the
    // pixels of the previous case would be counted in this one.
    screen_.SetGraphicsMode();
    // 0x1C keeps 12 (0x0C), the value expected below.
    screen_.SetSpan(c.x1, c.x2, c.row, 0x1C);  // the colour is kept to its low four bits
    int set = 0;
    for (int row = 0; row < 480; ++row) {
      for (int x = 0; x < 640; ++x) {
        if (screen_.GetPixel(x, row) != 0) {
          ++set;
          EXPECT_EQ(screen_.GetPixel(x, row), 12);
          EXPECT_TRUE(row == c.row && x >= c.first && x <= c.last) << x << "," << row;
        }
      }
    }
    // The loop shows that no pixel lies outside the range, and the count that none is missing
    // inside it: 630 to 700 must leave 10 pixels, 630 to 639.
    EXPECT_EQ(set, c.first > c.last ? 0 : c.last - c.first + 1) << c.x1 << ".." << c.x2;
  }
}

// The unchecked span of a row on the screen sets exactly its pixels, for every short length (the
// word stores overlap differently at each) and a long one, at both edges and inside.
TEST_F(ScreenTest, SpansOnTheScreenFillExactlyTheirPixels) {
  screen_.SetGraphicsMode();
  for (int count = 1; count <= 40; ++count) {
    // The last start makes the span end exactly at x = 639, since both ends are inclusive.
    for (const int x1 : {0, 5, 640 - count}) {
      // The row is refilled with 9 rather than left black, so a pixel missed and a pixel written
      // too far both show.
      for (int x = 0; x < 640; ++x) screen_.SetPixel(x, 7, 9);
      // Read after the refill, so that only FillRowSpan can account for the change.
      const std::uint64_t generation = screen_.Generation();
      screen_.FillRowSpan(x1, x1 + count - 1, 7, 12);
      EXPECT_NE(screen_.Generation(), generation);
      for (int x = 0; x < 640; ++x) {
        const int expected = x >= x1 && x < x1 + count ? 12 : 9;
        ASSERT_EQ(screen_.GetPixel(x, 7), expected) << count << " at " << x1 << ": " << x;
      }
      ASSERT_EQ(screen_.GetPixel(x1, 6), 0);
      ASSERT_EQ(screen_.GetPixel(x1, 8), 0);
    }
  }
}

TEST_F(ScreenTest, PixelsOutsideTheScreenOrInTextModeAreIgnored) {
  screen_.SetGraphicsMode();
  screen_.SetPixel(639, 479, 9);
  EXPECT_EQ(screen_.GetPixel(639, 479), 9);
  // One point just past each edge. Only the first is spelled as a pair: the element type is
  // deduced from it, and the others convert to it.
  for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, -1}, {0, 480}}) {
    screen_.SetPixel(x, y, 9);
    // -1 tells a point outside the screen from a black pixel, which reads 0.
    EXPECT_EQ(screen_.GetPixel(x, y), -1);
  }
  screen_.SetTextMode();
  screen_.SetPixel(1, 1, 9);
  EXPECT_EQ(screen_.GetPixel(1, 1), -1);
  EXPECT_TRUE(screen_.IsBlank());
}

TEST_F(ScreenTest, GraphicsTextPaintsWholeCellsAndAdvances) {
  screen_.SetGraphicsMode();
  for (int row = 16; row < 32; ++row) screen_.SetSpan(0, 639, row, 9);  // text row 2 filled
  screen_.MoveCursor(2, 3);
  screen_.SetTextColor(14);
  screen_.PutCharacter('A');
  screen_.PutCharacter(0x81);
  EXPECT_EQ(screen_.CursorRow(), 2);
  EXPECT_EQ(screen_.CursorColumn(), 5);
  auto pixels = Pixels();
  // The row was filled with 9, so background 0 here shows that the cell's unset bits are painted
  // too, not skipped.
  ExpectCell(pixels, 640, 2, 3, 'A', 14, 0);
  ExpectCell(pixels, 640, 2, 4, 0x81, 14, 0);
  // Columns 3 and 4 cover x 16 to 31, and x = 15 is the last pixel of column 2.
  EXPECT_EQ(screen_.GetPixel(15, 16), 9);  // the cell before is untouched
  EXPECT_EQ(screen_.GetPixel(40, 16), 9);  // and the one after
  // Steps back from column 5 to 4 and blanks that cell, x 24 to 31, to colour 0 rather than to the
  // 9 it had before.
  screen_.EraseBack();
  EXPECT_EQ(screen_.CursorColumn(), 4);
  for (int y = 16; y < 32; ++y) {
    for (int x = 24; x < 32; ++x) ASSERT_EQ(screen_.GetPixel(x, y), 0);
  }
}

// Every character's glyph, painted over a filled screen: ink where its bits are set, colour 0
// everywhere else in the cell.
TEST_F(ScreenTest, EveryCharacterPaintsItsGlyphInGraphicsMode) {
  screen_.SetGraphicsMode();
  for (int row = 0; row < 480; ++row) screen_.SetSpan(0, 639, row, 9);
  screen_.MoveCursor(1, 1);
  screen_.SetTextColor(13);
  // Codes such as 10 and 13 are included: each must paint a glyph and advance by one cell, or the
  // positions computed below would not match.
  for (int character = 0; character < 256; ++character) {
    screen_.PutCharacter(static_cast<std::uint8_t>(character));
  }
  for (int character = 0; character < 256; ++character) {
    const ConsoleGlyph& glyph = font_.Glyph(static_cast<std::uint8_t>(character));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int expected = (glyph[y] & (0x80 >> x)) ? 13 : 0;
        // Character 200 lies in the third row at column 41, so its cell starts at x = 320, y = 32.
        ASSERT_EQ(screen_.GetPixel(character % 80 * 8 + x, character / 80 * 16 + y), expected)
            << character << " at " << x << "," << y;
      }
    }
  }
  // 256 characters fill three rows of 80 and 16 cells of the fourth, so the next cell starts at x
  // = 128, y = 48.
  EXPECT_EQ(screen_.GetPixel(16 * 8, 3 * 16), 9);  // the cell after the last is untouched
}

TEST_F(ScreenTest, TextModeCellsTakeTheColourAndRenderGlyphs) {
  screen_.MoveCursor(3, 80);
  screen_.SetTextColor(14);
  screen_.PutCharacter('Z');
  EXPECT_EQ(screen_.Cell(3, 80).character, 'Z');
  EXPECT_EQ(screen_.Cell(3, 80).attribute, 14);
  EXPECT_EQ(screen_.CursorRow(), 4);  // a full row continues on the next
  EXPECT_EQ(screen_.CursorColumn(), 1);
  EXPECT_FALSE(screen_.IsBlank());
  std::vector<std::uint8_t> indices;
  int width = 0, height = 0;
  screen_.Render(indices, width, height);
  ASSERT_EQ(indices.size(), 640u * 400u);
  ExpectCell(indices, 640, 3, 80, 'Z', 14, 0);
  // The first cell was never written and must render as background only.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(indices[static_cast<std::size_t>(y) * 640 + x], 0);
  }
}

TEST_F(ScreenTest, InkInColourZeroIsBlank) {
  // Ink 0 on the black background shows nothing, so blankness depends on what is visible and not
  // on which characters the cells hold.
  screen_.SetTextColor(0);
  screen_.PutCharacter('A');
  EXPECT_TRUE(screen_.IsBlank());
  screen_.SetTextColor(7);
  screen_.PutCharacter(' ');
  EXPECT_TRUE(screen_.IsBlank());
  screen_.PutCharacter('.');
  EXPECT_FALSE(screen_.IsBlank());
}

TEST_F(ScreenTest, TextModeScrollsAtTheBottom) {
  screen_.PutCharacter('a');
  screen_.MoveCursor(2, 1);
  screen_.PutCharacter('b');
  screen_.MoveCursor(25, 1);
  screen_.PutCharacter('y');
  // On the last row a new line scrolls instead of moving down: 'a' is lost, 'b' goes from row 2 to
  // 1, 'y' from 25 to 24, and row 25 comes in empty.
  screen_.NewLine();
  EXPECT_EQ(screen_.CursorRow(), 25);
  EXPECT_EQ(screen_.CursorColumn(), 1);
  EXPECT_EQ(screen_.Cell(1, 1).character, 'b');
  EXPECT_EQ(screen_.Cell(24, 1).character, 'y');
  EXPECT_EQ(screen_.Cell(25, 1).character, ' ');
}

TEST_F(ScreenTest, GraphicsScrollMovesPixelRowsUpSixteen) {
  screen_.SetGraphicsMode();
  screen_.SetPixel(5, 20, 3);   // text row 2
  screen_.SetPixel(6, 470, 4);  // text row 30
  screen_.SetPixel(7, 3, 5);    // text row 1: scrolled away
  screen_.MoveCursor(30, 80);
  // The glyph is painted in row 30 before the scroll, so it is looked for in row 29 below.
  screen_.PutCharacter('x');  // the last cell: the screen scrolls
  EXPECT_EQ(screen_.CursorRow(), 30);
  EXPECT_EQ(screen_.CursorColumn(), 1);
  // Each pixel moves up by one text row of 16: y 20 becomes 4, and 470 becomes 454.
  EXPECT_EQ(screen_.GetPixel(5, 4), 3);
  EXPECT_EQ(screen_.GetPixel(6, 454), 4);
  EXPECT_EQ(screen_.GetPixel(7, 3), 0);
  auto pixels = Pixels();
  ExpectCell(pixels, 640, 29, 80, 'x', 15, 0);
  for (int y = 464; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) ASSERT_EQ(screen_.GetPixel(x, y), 0);
  }
}

TEST_F(ScreenTest, CursorIsKeptOnTheGridAndEraseBackStopsAtColumnOne) {
  // Row and column are limited separately: 0 becomes 1 and 99 becomes 80.
  screen_.MoveCursor(0, 99);
  EXPECT_EQ(screen_.CursorRow(), 1);
  EXPECT_EQ(screen_.CursorColumn(), 80);
  screen_.MoveCursor(26, 1);
  EXPECT_EQ(screen_.CursorRow(), 25);
  screen_.MoveCursor(4, 1);
  // At column 1 the cursor stays put; it does not go back to the end of the row above.
  screen_.EraseBack();
  EXPECT_EQ(screen_.CursorRow(), 4);
  EXPECT_EQ(screen_.CursorColumn(), 1);
  // Reading a cell off the grid throws, whereas moving the cursor there is corrected.
  EXPECT_THROW(screen_.Cell(26, 1), std::out_of_range);
}

TEST_F(ScreenTest, EveryChangeMovesTheGeneration) {
  screen_.SetGraphicsMode();
  // The order matters, as all run on one screen: each EraseBack needs a character before it, and
  // PutCharacter comes once in graphics mode and once after the switch to text mode.
  const std::vector<std::function<void()>> changes = {
      [&] { screen_.SetPixel(1, 1, 2); }, [&] { screen_.SetSpan(0, 9, 3, 1); },
      [&] { screen_.PutCharacter('q'); }, [&] { screen_.EraseBack(); },
      [&] { screen_.Clear(); },           [&] { screen_.SetTextMode(); },
      [&] { screen_.PutCharacter('q'); }, [&] { screen_.SetGraphicsMode(); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::uint64_t before = screen_.Generation();
    changes[i]();
    EXPECT_GT(screen_.Generation(), before) << "change " << i;
  }
}

TEST(PaletteTest, SixteenColoursInSixAndEightBits) {
  struct Case {
    int index;
    // The same colour with components of 0 to 63 and of 0 to 255: 21, 42 and 63 correspond to 85,
    // 170 and 255.
    PaletteEntry six, eight;
  };
  const Case cases[] = {{0, {0, 0, 0}, {0, 0, 0}},          {1, {0, 0, 42}, {0, 0, 170}},
                        {6, {42, 21, 0}, {170, 85, 0}},     {7, {42, 42, 42}, {170, 170, 170}},
                        {8, {21, 21, 21}, {85, 85, 85}},    {14, {63, 63, 21}, {255, 255, 85}},
                        {15, {63, 63, 63}, {255, 255, 255}}};
  for (const auto& c : cases) {
    const PaletteEntry& six = VgaPalette6()[static_cast<std::size_t>(c.index)];
    const PaletteEntry& eight = VgaPalette8()[static_cast<std::size_t>(c.index)];
    EXPECT_EQ((std::array{six.r, six.g, six.b}), (std::array{c.six.r, c.six.g, c.six.b}));
    EXPECT_EQ((std::array{eight.r, eight.g, eight.b}),
              (std::array{c.eight.r, c.eight.g, c.eight.b}));
  }
}

}  // namespace
}  // namespace mirak::machine
