// The logical window of the graphics screen: the rectangle of logical coordinates (y up) that
// covers the whole screen, and its exact mapping onto pixel columns and rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mirak {

// The mapping of logical coordinates (y up) to pixels, multiplying exactly: column = nearest
// whole number to (x - x1) * sx, row = nearest to (y2 - y) * sy, halves to even, with
// sx = 639 / (x2 - x1) and sy = 479 / (y2 - y1) held in double precision and the products formed
// in long double. Before a window is set, logical coordinates are pixel coordinates.
class LogicalWindow {
 public:
  LogicalWindow() = default;
  LogicalWindow(double x1, double y1, double x2, double y2);  // corners in any order, x1 != x2
  bool IsSet() const { return set_; }
  std::int64_t Column(float x) const {
    if (const std::int32_t* pixel = columns_.Find(x)) return *pixel;
    return ExactColumn(x);
  }
  std::int64_t Row(float y) const {
    if (const std::int32_t* pixel = rows_.Find(y)) return *pixel;
    return ExactRow(y);
  }
  // The columns of the count whole logical coordinates x, x + 1, ... as Column gives them, where
  // the window's table holds them all; an empty span otherwise.
  std::span<const std::int32_t> WholeColumns(float x, std::size_t count) const {
    return columns_.Run(x, count);
  }
  // True when the columns of the count whole logical coordinates x, x + 1, ... lie side by side,
  // each the one right of the one before (as the window's table holds them); false where the
  // table does not hold them all.
  bool AdjacentColumns(float x, std::size_t count) const {
    const std::int32_t* const start = columns_.Find(x);
    if (start == nullptr || count == 0) return false;
    const auto index = static_cast<std::size_t>(start - columns_.pixels.data());
    return count <= columns_.adjacent[index];
  }
  // The long double products themselves. Column and Row give the same; for the whole logical
  // coordinates from the window's lower corner to its upper one they look the answer up in a
  // table made with these when the window is set.
  std::int64_t ExactColumn(float x) const;
  std::int64_t ExactRow(float y) const;

 private:
  // Pixels of the whole logical coordinates first, first + 1, ...
  struct WholeTable {
    std::int64_t first = 0;
    std::vector<std::int32_t> pixels;
    // For each entry, how many entries from it on have pixels that follow each other one by one
    // (at least 1, itself).
    std::vector<std::uint32_t> adjacent;
    // first and first + pixels.size() as floats (exact: a table's coordinates are below 2^24),
    // kept so that a look-up converts nothing but the value; an empty table has low == high.
    float low = 0, high = 0;
    const std::int32_t* Find(float value) const {
      // Also null for NaN; whole floats in this range are exact in int64.
      if (!(value >= low && value < high)) return nullptr;
      const auto whole = static_cast<std::int64_t>(value);
      if (static_cast<float>(whole) != value) return nullptr;
      return &pixels[static_cast<std::size_t>(whole - first)];
    }
    std::span<const std::int32_t> Run(float value, std::size_t count) const {
      const std::int32_t* const start = Find(value);
      if (start == nullptr ||
          count > static_cast<std::size_t>(pixels.data() + pixels.size() - start))
        return {};
      return {start, count};
    }
  };

  bool set_ = false;
  double x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  double sx_ = 1, sy_ = 1;
  WholeTable columns_, rows_;
};

}  // namespace mirak
