// The logical window's mapping: the exact products in long double, and the tables of the whole
// coordinates that the tools draw at.
#include "common/logical_window.h"

#include <cmath>
#include <utility>

namespace mirak {

namespace {
// Nearest whole number, halves to even, of a long double product; far-off values are held at a
// bound well outside the screen so that clipping sees them as outside.
std::int64_t NearestPixel(long double value) {
  constexpr long double kBound = 1e12L;
  if (!(value > -kBound)) return -static_cast<std::int64_t>(kBound);  // also NaN
  if (value > kBound) return static_cast<std::int64_t>(kBound);
  // The default rounding mode rounds to the nearest, halves to even, in one instruction: every
  // drawn and read pixel passes here.
  return static_cast<std::int64_t>(std::llrint(value));
}
}  // namespace

namespace {
// Windows wider than this many logical units get no table: their whole coordinates are too
// sparse on the screen to be worth one.
constexpr double kMaxTableSpan = 4096;
// Whole numbers up to here are exact in a float, so a table's coordinates are too.
constexpr double kMaxTableCoordinate = 1 << 24;
}  // namespace

LogicalWindow::LogicalWindow(double x1, double y1, double x2, double y2) : set_(true) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  sx_ = 639.0 / (x2 - x1);
  sy_ = 479.0 / (y2 - y1);

  // The tables of the whole coordinates inside the window, made by the exact mapping.
  auto fill = [](WholeTable& table, double low, double high, auto exact) {
    if (!(low > -kMaxTableCoordinate && high < kMaxTableCoordinate && high - low <= kMaxTableSpan))
      return;
    table.first = static_cast<std::int64_t>(std::ceil(low));
    const auto last = static_cast<std::int64_t>(std::floor(high));
    for (std::int64_t value = table.first; value <= last; ++value) {
      table.pixels.push_back(static_cast<std::int32_t>(exact(static_cast<float>(value))));
    }
    table.adjacent.assign(table.pixels.size(), 1);
    for (std::size_t k = table.pixels.size(); k-- > 1;) {
      if (table.pixels[k] == table.pixels[k - 1] + 1) {
        table.adjacent[k - 1] = table.adjacent[k] + 1;
      }
    }
    table.low = static_cast<float>(table.first);
    table.high = static_cast<float>(table.first + static_cast<std::int64_t>(table.pixels.size()));
  };
  fill(columns_, x1, x2, [this](float x) { return ExactColumn(x); });
  fill(rows_, y1, y2, [this](float y) { return ExactRow(y); });
}

std::int64_t LogicalWindow::ExactColumn(float x) const {
  if (!set_) return NearestPixel(x);
  return NearestPixel((static_cast<long double>(x) - x1_) * static_cast<long double>(sx_));
}

std::int64_t LogicalWindow::ExactRow(float y) const {
  if (!set_) return NearestPixel(y);
  return NearestPixel((static_cast<long double>(y2_) - y) * static_cast<long double>(sy_));
}

}  // namespace mirak
