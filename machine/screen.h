// The VGA screen in its two modes. Graphics: 640 x 480 colour indices (0-15) with a text grid of
// 80 x 30 cells of 8 x 16 pixels painted from the console font. Text: 80 x 25 cells of character
// and attribute. Rows and columns of the text cursor count from 1.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "machine/console_font.h"

namespace mirak::machine {

enum class ScreenMode { kText, kGraphics };

struct TextCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;  // low nibble: colour, high nibble: background
};

// The 16-colour palette as 6-bit VGA values and as 8-bit values (0, 21, 42, 63 -> 0, 85, 170, 255).
struct PaletteEntry {
  std::uint8_t r, g, b;
};
const std::array<PaletteEntry, 16>& VgaPalette6();
const std::array<PaletteEntry, 16>& VgaPalette8();

class Screen {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  static constexpr int kColumns = 80;
  static constexpr int kTextRows = 25;
  static constexpr int kGraphicsRows = 30;
  static constexpr int kTextModeHeight = 400;  // 25 rows of 16 pixels

  explicit Screen(const ConsoleFont& font);

  // The start state: text mode, blank, cursor at row 1, column 1, colour 7.
  void SetTextMode();
  // Graphics mode: all black, cursor at row 1, column 1, colour 15.
  void SetGraphicsMode();
  // Clears the screen of the current mode; cursor to row 1, column 1.
  void Clear();

  ScreenMode Mode() const { return mode_; }
  int Rows() const { return mode_ == ScreenMode::kText ? kTextRows : kGraphicsRows; }

  // Pixels (graphics mode). Positions outside the screen are clipped; GetPixel gives -1 there.
  void SetPixel(int column, int row, std::uint8_t colour);
  // A horizontal run of pixels from column x1 to x2 inclusive, clipped.
  void SetSpan(int x1, int x2, int row, std::uint8_t colour) {
    if (mode_ != ScreenMode::kGraphics || row < 0 || row >= kHeight) return;
    if (x1 > x2) std::swap(x1, x2);
    x1 = std::max(x1, 0);
    x2 = std::min(x2, kWidth - 1);
    if (x1 > x2) return;
    std::memset(&pixels_[static_cast<std::size_t>(row) * kWidth + x1], colour & 15,
                static_cast<std::size_t>(x2 - x1 + 1));
    pixelsClear_ = false;
    ++generation_;
  }
  // SetSpan of a span that lies on the screen in graphics mode, 0 <= x1 <= x2 < kWidth and
  // 0 <= row < kHeight, for a caller that has checked all of it; colour is an index 0 ... 15.
  // Short spans (a picture's runs) are filled with a few word stores in place of a call.
  void FillRowSpan(int x1, int x2, int row, std::uint8_t colour) {
    std::uint8_t* const at = &pixels_[static_cast<std::size_t>(row) * kWidth + x1];
    const auto count = static_cast<std::size_t>(x2 - x1 + 1);
    if (count <= 16) {
      // Two stores that overlap in the middle cover every count from one to twice their size.
      const std::uint64_t ink8 = std::uint64_t{colour} * 0x0101010101010101u;
      if (count >= 8) {
        std::memcpy(at, &ink8, 8);
        std::memcpy(at + count - 8, &ink8, 8);
      } else if (count >= 4) {
        const auto ink4 = static_cast<std::uint32_t>(ink8);
        std::memcpy(at, &ink4, 4);
        std::memcpy(at + count - 4, &ink4, 4);
      } else {
        at[0] = colour;
        at[count / 2] = colour;
        at[count - 1] = colour;
      }
    } else {
      std::memset(at, colour, count);
    }
    pixelsClear_ = false;
    ++generation_;
  }
  // The colour index at a position on the screen (0 <= column < kWidth, 0 <= row < kHeight) in
  // graphics mode, for a caller that has checked both.
  std::uint8_t PixelAt(int column, int row) const {
    return pixels_[static_cast<std::size_t>(row) * kWidth + column];
  }
  int GetPixel(int column, int row) const {
    if (mode_ != ScreenMode::kGraphics) return -1;
    if (column < 0 || column >= kWidth || row < 0 || row >= kHeight) return -1;
    return pixels_[static_cast<std::size_t>(row) * kWidth + column];
  }

  // Text cursor and colour.
  void MoveCursor(int row, int column);
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }
  void SetTextColor(std::uint8_t colour) { textColor_ = colour & 15; }
  std::uint8_t TextColor() const { return textColor_; }

  // Writes one character at the cursor in the text colour and moves the cursor on; a full row
  // continues on the next, below the last row the screen scrolls up one row. In graphics mode the
  // whole cell is painted: glyph pixels in the text colour, the rest in colour 0.
  void PutCharacter(std::uint8_t character);
  // Cursor to column 1 of the next row, scrolling at the bottom.
  void NewLine();
  // Cursor one column back (not past column 1) and the cell there blanked: the echo of Backspace.
  void EraseBack();

  // Read access for the display backends and screenshots.
  std::span<const std::uint8_t> Pixels() const { return pixels_; }
  const TextCell& Cell(int row, int column) const;  // 1-based, text mode
  // The screen as colour indices: 640 x 480 in graphics mode, 640 x 400 in text mode.
  void Render(std::vector<std::uint8_t>& indices, int& width, int& height) const;
  // True when nothing is shown: every pixel 0, or every text cell blank on black.
  bool IsBlank() const;
  // Grows with every change of the screen; backends redraw when it moved.
  std::uint64_t Generation() const { return generation_; }

 private:
  void ScrollUp();
  void PaintCell(int row, int column, std::uint8_t character, std::uint8_t colour);

  const ConsoleFont& font_;
  ScreenMode mode_ = ScreenMode::kText;
  // The graphics plane, allocated zeroed by the host as fresh pages that are not written until
  // something is drawn, so a run that stays in text mode never touches them. pixelsClear_: every
  // pixel is still 0, and clearing has nothing to do.
  struct FreeBytes {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<std::uint8_t[], FreeBytes> pixelStore_;
  std::span<std::uint8_t> pixels_;
  bool pixelsClear_ = true;
  std::vector<TextCell> cells_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  std::uint8_t textColor_ = 7;
  std::uint64_t generation_ = 0;
};

}  // namespace mirak::machine
