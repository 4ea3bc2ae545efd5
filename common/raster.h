// The raster of the graphics screen as the tools draw on it: the logical window in force, and the
// drawing of points, lines and boxes at logical coordinates, clipped to the screen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "common/logical_window.h"
#include "machine/display.h"
#include "machine/screen.h"

namespace mirak {

class Raster {
 public:
  Raster(machine::Screen& screen, machine::Display& display) : screen_(screen), display_(display) {}

  // Logical coordinates are pixel coordinates again (a change of screen mode does this).
  void ResetWindow() {
    window_ = LogicalWindow();
    lastRow_ = {};
  }
  void SetWindow(const LogicalWindow& window) {
    window_ = window;
    lastRow_ = {};
  }
  const LogicalWindow& Window() const { return window_; }

  // Colours are taken modulo 16. Outside graphics mode nothing is drawn.
  void DrawLine(float x1, float y1, float x2, float y2, int colour) {
    if (y2 == y1 && screen_.Mode() == machine::ScreenMode::kGraphics) {
      // A row drawn along (the common line, once a run of a picture) maps its y once and is drawn
      // here, in the caller; the pixels are worked out before the display is pumped, so that only
      // they are kept across that call.
      // A picture's runs lie along a row one after another, each starting where the last ended:
      // the row and that end are mapped once.
      if (!(y1 == lastRow_.y)) {
        lastRow_.y = y1;
        lastRow_.row = window_.Row(y1);
      }
      const std::int64_t row = lastRow_.row;
      const std::int64_t left = x1 == lastRow_.x ? lastRow_.column : window_.Column(x1);
      const std::int64_t right = window_.Column(x2);
      lastRow_.x = x2;
      lastRow_.column = right;
      display_.Pump();
      const auto ink = static_cast<std::uint8_t>(colour & 15);
      if (row >= 0 && row < machine::Screen::kHeight && left >= 0 && left <= right &&
          right < machine::Screen::kWidth) [[likely]] {
        // Wholly on the screen, left to right (a picture's run): no clipping to do.
        screen_.FillRowSpan(static_cast<int>(left), static_cast<int>(right), static_cast<int>(row),
                            ink);
      } else {
        DrawSpan(left, right, row, ink);
      }
      display_.ScreenChanged();
      return;
    }
    DrawSlantedLine(x1, y1, x2, y2, colour);
  }
  void DrawBox(float x1, float y1, float x2, float y2, int colour);
  void FillBox(float x1, float y1, float x2, float y2, int colour);
  // The colour rounded half to even, then modulo 16 (not a finite number: 0).
  void SetPixel(float x, float y, float colour);
  // SetPixel at (x + firstStep, y), (x + firstStep + 1, y), ... in that order, one point for each
  // colour.
  void SetPixelRow(float x, int firstStep, float y, std::span<const float> colours);
  // The colour at a logical point, -1 off the screen; nothing outside graphics mode.
  std::optional<int> GetPixel(float x, float y) const {
    if (screen_.Mode() != machine::ScreenMode::kGraphics) return std::nullopt;
    const std::int64_t column = window_.Column(x), row = window_.Row(y);
    if (column < 0 || column >= machine::Screen::kWidth || row < 0 ||
        row >= machine::Screen::kHeight) {
      return -1;
    }
    return screen_.PixelAt(static_cast<int>(column), static_cast<int>(row));
  }
  // GetPixel at (x, y), (x + 1, y), ... into colours, one point for each, for reading a row of
  // points at a time; false (and nothing read) outside graphics mode.
  bool GetPixelRow(float x, float y, std::span<int> colours) const;

 private:
  // The pixel rectangle of two logical corners, left <= right and top <= bottom.
  struct PixelBox {
    std::int64_t left, top, right, bottom;
  };
  PixelBox MapBox(float x1, float y1, float x2, float y2) const;
  bool Drawable();
  void Drawn();
  // DrawLine of any other line, and of any line outside graphics mode (nothing drawn).
  void DrawSlantedLine(float x1, float y1, float x2, float y2, int colour);
  void DrawSpan(std::int64_t x1, std::int64_t x2, std::int64_t row, std::uint8_t colour) {
    if (row < 0 || row >= machine::Screen::kHeight) return;
    if (x1 > x2) std::swap(x1, x2);
    if (x2 < 0 || x1 >= machine::Screen::kWidth) return;
    // Past the screen's edges a span is clipped by the screen; the ends only need to fit in int.
    constexpr std::int64_t kFar = std::int64_t{1} << 30;
    screen_.SetSpan(static_cast<int>(std::max(x1, -kFar)), static_cast<int>(std::min(x2, kFar)),
                    static_cast<int>(row), colour);
  }
  void DrawPixel(std::int64_t column, std::int64_t row, std::uint8_t colour);

  machine::Screen& screen_;
  machine::Display& display_;
  LogicalWindow window_;
  // The last row line's y and row, and its far end's x and column, in the window in force (equal
  // coordinates map to equal pixels; NaN, the start, equals nothing).
  struct LastRow {
    float y = std::numeric_limits<float>::quiet_NaN();
    float x = std::numeric_limits<float>::quiet_NaN();
    std::int64_t row = 0, column = 0;
  } lastRow_;
};

}  // namespace mirak
