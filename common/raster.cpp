// The clipped drawing of the raster: spans for rows, Bresenham's line in closed form, so that only
// what lies on the screen is visited however far the ends lie outside it.
#include "common/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/numbers.h"
#include "machine/display.h"
#include "machine/screen.h"

namespace mirak {
namespace {

std::uint8_t Colour(int colour) { return static_cast<std::uint8_t>(colour & 15); }

// The colour index a pixel colour number gives: rounded half to even, then taken modulo 16 (not a
// finite number: 0).
std::uint8_t PixelColour(float colour) {
  const double rounded = RoundHalfEven(colour);
  const int index = std::isfinite(rounded) ? static_cast<int>(std::fmod(rounded, 16.0)) : 0;
  return Colour(index);
}

}  // namespace

void Raster::DrawPixel(std::int64_t column, std::int64_t row, std::uint8_t colour) {
  if (column < 0 || column >= machine::Screen::kWidth || row < 0 ||
      row >= machine::Screen::kHeight) {
    return;
  }
  screen_.SetPixel(static_cast<int>(column), static_cast<int>(row), colour);
}

bool Raster::Drawable() {
  if (screen_.Mode() != machine::ScreenMode::kGraphics) return false;
  display_.Pump();
  return true;
}

void Raster::Drawn() { display_.ScreenChanged(); }

void Raster::DrawSlantedLine(float x1, float y1, float x2, float y2, int colour) {
  if (!Drawable()) return;
  std::int64_t c1 = window_.Column(x1), r1 = window_.Row(y1);
  std::int64_t c2 = window_.Column(x2), r2 = window_.Row(y2);
  const std::uint8_t ink = Colour(colour);
  if (r1 == r2) {
    DrawSpan(c1, c2, r1, ink);
    Drawn();
    return;
  }
  // Bresenham's line, stepping along the longer axis from its lower end: the minor coordinate of
  // step i is the nearest to i * minor / major, halves towards the far end. Written in closed
  // form so that only the steps on the screen are visited, however far the ends lie outside.
  const bool steep = std::llabs(r2 - r1) > std::llabs(c2 - c1);
  if (steep) {
    std::swap(c1, r1);
    std::swap(c2, r2);
  }
  if (c1 > c2) {
    std::swap(c1, c2);
    std::swap(r1, r2);
  }
  const std::int64_t major = c2 - c1;
  const std::int64_t minor = std::llabs(r2 - r1);
  const std::int64_t direction = r2 >= r1 ? 1 : -1;
  const std::int64_t limit = steep ? machine::Screen::kHeight : machine::Screen::kWidth;
  const std::int64_t first = std::max<std::int64_t>(0, -c1);
  const std::int64_t last = std::min<std::int64_t>(major, limit - 1 - c1);
  __extension__ using Wide = __int128;
  for (std::int64_t i = first; i <= last; ++i) {
    const Wide numerator = static_cast<Wide>(2) * i * minor + major;
    const std::int64_t offset =
        static_cast<std::int64_t>(numerator / (static_cast<Wide>(2) * major));
    const std::int64_t along = c1 + i;
    const std::int64_t across = r1 + direction * offset;
    if (steep) {
      DrawPixel(across, along, ink);
    } else {
      DrawPixel(along, across, ink);
    }
  }
  Drawn();
}

Raster::PixelBox Raster::MapBox(float x1, float y1, float x2, float y2) const {
  PixelBox box{window_.Column(x1), window_.Row(y1), window_.Column(x2), window_.Row(y2)};
  if (box.left > box.right) std::swap(box.left, box.right);
  if (box.top > box.bottom) std::swap(box.top, box.bottom);
  return box;
}

void Raster::DrawBox(float x1, float y1, float x2, float y2, int colour) {
  if (!Drawable()) return;
  const PixelBox box = MapBox(x1, y1, x2, y2);
  const std::uint8_t ink = Colour(colour);
  DrawSpan(box.left, box.right, box.top, ink);
  DrawSpan(box.left, box.right, box.bottom, ink);
  const std::int64_t top = std::max<std::int64_t>(box.top + 1, 0);
  const std::int64_t bottom = std::min<std::int64_t>(box.bottom - 1, machine::Screen::kHeight - 1);
  for (std::int64_t row = top; row <= bottom; ++row) {
    DrawPixel(box.left, row, ink);
    DrawPixel(box.right, row, ink);
  }
  Drawn();
}

void Raster::FillBox(float x1, float y1, float x2, float y2, int colour) {
  if (!Drawable()) return;
  const PixelBox box = MapBox(x1, y1, x2, y2);
  const std::uint8_t ink = Colour(colour);
  const std::int64_t top = std::max<std::int64_t>(box.top, 0);
  const std::int64_t bottom = std::min<std::int64_t>(box.bottom, machine::Screen::kHeight - 1);
  for (std::int64_t row = top; row <= bottom; ++row) DrawSpan(box.left, box.right, row, ink);
  Drawn();
}

void Raster::SetPixel(float x, float y, float colour) {
  if (!Drawable()) return;
  DrawPixel(window_.Column(x), window_.Row(y), PixelColour(colour));
  Drawn();
}

void Raster::SetPixelRow(float x, int firstStep, float y, std::span<const float> colours) {
  if (!Drawable()) return;
  const std::int64_t row = window_.Row(y);
  // A row holds few colours (a glyph row: ink and background): each is converted once.
  float converted = 0;
  std::uint8_t index = PixelColour(converted);
  for (std::size_t k = 0; k < colours.size(); ++k) {
    if (colours[k] != converted) {
      converted = colours[k];
      index = PixelColour(converted);
    }
    const float step = static_cast<float>(firstStep + static_cast<int>(k));
    DrawPixel(window_.Column(x + step), row, index);
  }
  Drawn();
}

bool Raster::GetPixelRow(float x, float y, std::span<int> colours) const {
  if (screen_.Mode() != machine::ScreenMode::kGraphics) return false;
  // The row is mapped once; off the screen every point of it reads -1.
  const std::int64_t row = window_.Row(y);
  const bool rowOnScreen = row >= 0 && row < machine::Screen::kHeight;
  auto colourAt = [&](std::int64_t column) {
    return rowOnScreen && column >= 0 && column < machine::Screen::kWidth
               ? screen_.PixelAt(static_cast<int>(column), static_cast<int>(row))
               : -1;
  };
  // Whole coordinates inside the window (the common row) take their columns from its table.
  if (const std::span<const std::int32_t> columns = window_.WholeColumns(x, colours.size());
      columns.size() == colours.size()) {
    // Columns grow with x: when the first and the last lie on the screen, all do.
    if (rowOnScreen && !columns.empty() && columns.front() >= 0 &&
        columns.back() < machine::Screen::kWidth) {
      const std::uint8_t* const pixels = screen_.Pixels().data() + row * machine::Screen::kWidth;
      if (window_.AdjacentColumns(x, colours.size())) {
        // Side by side on the screen (a row of the standard window's left half): read in a row.
        // Sixteen at a time through a block of its own, which nothing else can reach, so that
        // the compiler may widen them together.
        const std::uint8_t* const first = pixels + columns.front();
        std::size_t k = 0;
        for (; k + 16 <= colours.size(); k += 16) {
          std::array<std::uint8_t, 16> block;
          std::memcpy(block.data(), first + k, block.size());
          for (std::size_t j = 0; j < block.size(); ++j) colours[k + j] = block[j];
        }
        for (; k < colours.size(); ++k) colours[k] = first[k];
        return true;
      }
      for (std::size_t k = 0; k < colours.size(); ++k) colours[k] = pixels[columns[k]];
      return true;
    }
    for (std::size_t k = 0; k < colours.size(); ++k) colours[k] = colourAt(columns[k]);
    return true;
  }
  for (std::size_t k = 0; k < colours.size(); ++k) {
    colours[k] = colourAt(window_.Column(x + static_cast<float>(k)));
  }
  return true;
}

}  // namespace mirak
