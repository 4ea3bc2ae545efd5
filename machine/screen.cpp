// The VGA screen model: graphics pixels, text cells, the cursor and the text painted from the
// console font, and the rendering of either mode into colour indices.
#include "machine/screen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace mirak::machine {
namespace {

// Keeps two separate pictures, a plane of 640 x 480 colour indices and a grid of 80 x 25 character
// cells, and the mode decides which of them is cleared, painted and rendered. PutCharacter paints
// through PaintCell at the cursor and moves on through NewLine and ScrollUp. Graphics mode turns
// glyphs into pixels at once, while text mode stores cells and Render expands them later. Changes
// to either picture raise generation_, and whatever draws on the plane must also reset
// pixelsClear_, or a later Clear would leave the drawing in place.
constexpr std::array<PaletteEntry, 16> kPalette6{{{0, 0, 0},
                                                  {0, 0, 42},
                                                  {0, 42, 0},
                                                  {0, 42, 42},
                                                  {42, 0, 0},
                                                  {42, 0, 42},
                                                  {42, 21, 0},
                                                  {42, 42, 42},
                                                  {21, 21, 21},
                                                  {21, 21, 63},
                                                  {21, 63, 21},
                                                  {21, 63, 63},
                                                  {63, 21, 21},
                                                  {63, 21, 63},
                                                  {63, 63, 21},
                                                  {63, 63, 63}}};

// The product is computed as int, so 42 * 255 = 10710 does not overflow the byte before the
// division brings it to 170.
constexpr std::uint8_t To8Bit(std::uint8_t v6) { return static_cast<std::uint8_t>(v6 * 255 / 63); }

constexpr std::array<PaletteEntry, 16> MakePalette8() {
  std::array<PaletteEntry, 16> p{};
  for (std::size_t i = 0; i < p.size(); ++i) {
    p[i] = {To8Bit(kPalette6[i].r), To8Bit(kPalette6[i].g), To8Bit(kPalette6[i].b)};
  }
  return p;
}
constexpr std::array<PaletteEntry, 16> kPalette8 = MakePalette8();

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr TextCell kBlankCell{' ', 7};

// The eight pixels of a glyph row as one word (the bytes in the host's order): 0xFF where the
// row's bit is set, the leftmost pixel from the highest bit, 0 elsewhere.
constexpr std::array<std::uint64_t, 256> kGlyphRowMasks = [] {
  // Row bits 0x4D, binary 01001101, give the bytes 00 FF 00 00 FF FF 00 FF in memory order.
  // bit_cast keeps that order, so copying the word out again puts the pixels in the right places
  // on a host of either byte order.
  std::array<std::uint64_t, 256> masks{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::array<std::uint8_t, kCellWidth> pixels{};
    for (int x = 0; x < kCellWidth; ++x) pixels[x] = (bits & (0x80u >> x)) ? 0xFF : 0;
    masks[bits] = std::bit_cast<std::uint64_t>(pixels);
  }
  return masks;
}();

}  // namespace

const std::array<PaletteEntry, 16>& VgaPalette6() { return kPalette6; }
const std::array<PaletteEntry, 16>& VgaPalette8() { return kPalette8; }

// The font is held by reference and must outlive the screen.
Screen::Screen(const ConsoleFont& font)
    : font_(font),
      pixelStore_(static_cast<std::uint8_t*>(std::calloc(std::size_t{kWidth} * kHeight, 1))),
      cells_(static_cast<std::size_t>(kColumns) * kTextRows, kBlankCell) {
  if (!pixelStore_) throw std::bad_alloc();
  pixels_ = std::span(pixelStore_.get(), std::size_t{kWidth} * kHeight);
  // Goes through Clear, so generation_ is already 1 when the constructor ends.
  SetTextMode();
}

// The mode is set before Clear, which works on the current mode. Pixels drawn earlier stay in the
// plane unseen until SetGraphicsMode clears them.
void Screen::SetTextMode() {
  mode_ = ScreenMode::kText;
  textColor_ = 7;
  Clear();
}

void Screen::SetGraphicsMode() {
  mode_ = ScreenMode::kGraphics;
  textColor_ = 15;
  Clear();
}

void Screen::Clear() {
  if (mode_ == ScreenMode::kText) {
    std::fill(cells_.begin(), cells_.end(), kBlankCell);
  } else {
    // A plane that is still zero is not filled again, which saves writing 307200 bytes.
    if (!pixelsClear_) std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    pixelsClear_ = true;
  }
  cursorRow_ = 1;
  cursorColumn_ = 1;
  ++generation_;
}

void Screen::SetPixel(int column, int row, std::uint8_t colour) {
  if (mode_ != ScreenMode::kGraphics) return;
  if (column < 0 || column >= kWidth || row < 0 || row >= kHeight) return;
  // Only the low four bits count, so 18 becomes 2, and the plane holds nothing above 15, the
  // highest index a screenshot may contain.
  pixels_[static_cast<std::size_t>(row) * kWidth + column] = colour & 15;
  pixelsClear_ = false;
  ++generation_;
}

// The lowest row depends on the mode: 30 stays 30 in graphics mode and becomes 25 in text mode.
// PaintCell checks no bounds and relies on this clamping.
void Screen::MoveCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 1, Rows());
  cursorColumn_ = std::clamp(column, 1, kColumns);
}

// Expects a row and column inside the grid, counted from 1. In text mode the colour becomes the
// whole attribute, and as text colours end at 15, the background is 0.
void Screen::PaintCell(int row, int column, std::uint8_t character, std::uint8_t colour) {
  if (mode_ == ScreenMode::kText) {
    cells_[static_cast<std::size_t>(row - 1) * kColumns + (column - 1)] = {character, colour};
  } else {
    const ConsoleGlyph& glyph = font_.Glyph(character);
    pixelsClear_ = false;
    // The cell's top left pixel: row 2, column 3 starts at 1 * 16 * 640 + 2 * 8 = 10256.
    std::uint8_t* cell = &pixels_[static_cast<std::size_t>(row - 1) * kCellHeight * kWidth +
                                  static_cast<std::size_t>(column - 1) * kCellWidth];
    // Glyph pixels in the colour, the rest 0: a row's eight pixels as one word.
    const std::uint64_t ink = std::uint64_t{colour} * 0x0101010101010101u;
    for (int y = 0; y < kCellHeight; ++y) {
      // With colour 10 and row bits 0x4D this gives the bytes 00 0A 00 00 0A 0A 00 0A.
      const std::uint64_t line = kGlyphRowMasks[glyph[static_cast<std::size_t>(y)]] & ink;
      std::memcpy(cell + static_cast<std::size_t>(y) * kWidth, &line, sizeof line);
    }
  }
  ++generation_;
}

// The cursor wraps as soon as column 80 is filled, so it does not rest at 81, and a character in
// the last cell of the last row scrolls the screen at once.
void Screen::PutCharacter(std::uint8_t character) {
  PaintCell(cursorRow_, cursorColumn_, character, textColor_);
  if (++cursorColumn_ > kColumns) NewLine();
}

void Screen::NewLine() {
  cursorColumn_ = 1;
  if (++cursorRow_ > Rows()) {
    ScrollUp();
    cursorRow_ = Rows();
  }
}

// Steps back before painting and calls PaintCell directly, because PutCharacter would move the
// cursor on again.
void Screen::EraseBack() {
  if (cursorColumn_ <= 1) return;
  --cursorColumn_;
  PaintCell(cursorRow_, cursorColumn_, ' ', textColor_);
}

void Screen::ScrollUp() {
  if (mode_ == ScreenMode::kText) {
    // Moving forward is right here, since the target lies before the source and each cell is read
    // before it is overwritten.
    std::move(cells_.begin() + kColumns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - kColumns, cells_.end(), kBlankCell);
  } else {
    // One text row is 16 * 640 = 10240 bytes.
    const std::size_t band = static_cast<std::size_t>(kCellHeight) * kWidth;
    pixelsClear_ = false;
    // The two ranges overlap, so memcpy would not do.
    std::memmove(pixels_.data(), pixels_.data() + band, pixels_.size() - band);
    std::memset(pixels_.data() + pixels_.size() - band, 0, band);
  }
  ++generation_;
}

// Reads the text grid whatever the mode is; in graphics mode that is what text mode left there.
const TextCell& Screen::Cell(int row, int column) const {
  if (row < 1 || row > kTextRows || column < 1 || column > kColumns) {
    throw std::out_of_range("text cell outside the 80 x 25 grid");
  }
  return cells_[static_cast<std::size_t>(row - 1) * kColumns + (column - 1)];
}

void Screen::Render(std::vector<std::uint8_t>& indices, int& width, int& height) const {
  width = kWidth;
  if (mode_ == ScreenMode::kGraphics) {
    height = kHeight;
    indices.assign(pixels_.begin(), pixels_.end());
    return;
  }
  height = kTextModeHeight;
  // No clearing is needed: 25 rows of 16 lines and 80 columns of 8 pixels overwrite all 640 x 400
  // entries below.
  indices.resize(static_cast<std::size_t>(kWidth) * kTextModeHeight);
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const TextCell& cell = cells_[static_cast<std::size_t>(row) * kColumns + column];
      const std::uint8_t fg = cell.attribute & 15;
      // The background has three bits, so the attribute's top bit has no effect: 0x1E is colour 14
      // on 1, and 0x9E gives the same.
      const std::uint8_t bg = (cell.attribute >> 4) & 7;
      const ConsoleGlyph& glyph = font_.Glyph(cell.character);
      for (int y = 0; y < kCellHeight; ++y) {
        std::uint8_t* line = &indices[static_cast<std::size_t>(row * kCellHeight + y) * kWidth +
                                      static_cast<std::size_t>(column) * kCellWidth];
        std::uint8_t bits = glyph[static_cast<std::size_t>(y)];
        for (int x = 0; x < kCellWidth; ++x) line[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
}

bool Screen::IsBlank() const {
  if (mode_ == ScreenMode::kGraphics) {
    return std::all_of(pixels_.begin(), pixels_.end(), [](std::uint8_t p) { return p == 0; });
  }
  return std::all_of(cells_.begin(), cells_.end(), [this](const TextCell& cell) {
    // Follows what Render would show: a background other than 0 is visible, colour 0 on background
    // 0 is not, and otherwise the glyph decides. Testing its rows instead of comparing with a
    // space lets other characters with an empty glyph count as blank.
    if (((cell.attribute >> 4) & 7) != 0) return false;
    if ((cell.attribute & 15) == 0) return true;
    const ConsoleGlyph& glyph = font_.Glyph(cell.character);
    return std::all_of(glyph.begin(), glyph.end(), [](std::uint8_t row) { return row == 0; });
  });
}

}  // namespace mirak::machine
