// The logical windows the tools set: their mapping onto pixels, its two merges, and the table of
// whole coordinates against the exact products.
#include "common/logical_window.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirak {
namespace {

struct Mapping {
  float x, y;
  std::int64_t column, row;
};

void ExpectMappings(const LogicalWindow& window, std::initializer_list<Mapping> cases) {
  for (const Mapping& m : cases) {
    EXPECT_EQ(window.Column(m.x), m.column) << "x " << m.x;
    EXPECT_EQ(window.Row(m.y), m.row) << "y " << m.y;
  }
}

TEST(LogicalWindow, TheWindowOfTheVideoMakerAndTheMemoryReport) {
  const LogicalWindow window(0, 0, 640, 480);
  ExpectMappings(window, {{0, 0, 0, 479},
                          {200, 200, 200, 279},
                          {640, 480, 639, 0},
                          {319, 239, 319, 240},
                          {320, 240, 319, 240},
                          {321, 241, 320, 239},
                          {318, 238, 318, 241},
                          {-1, 481, -1, -1},
                          {641, -1, 640, 480}});
}

TEST(LogicalWindow, OnlyTwoMergesInTheVideoMakersWindow) {
  const LogicalWindow window(0, 0, 640, 480);
  std::vector<int> columns, rows;
  for (int x = 0; x < 640; ++x) {
    if (window.Column(static_cast<float>(x)) == window.Column(static_cast<float>(x + 1)))
      columns.push_back(x);
  }
  for (int y = 0; y < 480; ++y) {
    if (window.Row(static_cast<float>(y)) == window.Row(static_cast<float>(y + 1)))
      rows.push_back(y);
  }
  EXPECT_EQ(columns, std::vector<int>{319});
  EXPECT_EQ(rows, std::vector<int>{239});
}

TEST(LogicalWindow, TheViewersWindowIsOnePixelPerUnit) {
  const LogicalWindow window(1, 1, 640, 480);
  ExpectMappings(window, {{1, 480, 0, 0}, {640, 1, 639, 479}, {100, 300, 99, 180}});
  for (int x = 1; x <= 640; ++x) ASSERT_EQ(window.Column(static_cast<float>(x)), x - 1);
  for (int y = 1; y <= 480; ++y) ASSERT_EQ(window.Row(static_cast<float>(y)), 480 - y);
}

TEST(LogicalWindow, CornersInAnyOrderAndNoWindow) {
  ExpectMappings(LogicalWindow(640, 480, 0, 0), {{200, 200, 200, 279}});
  ExpectMappings(LogicalWindow(), {{12.5f, 13.5f, 12, 14}, {-3, 700, -3, 700}});
  EXPECT_FALSE(LogicalWindow().IsSet());
  // Halfway points of a window of 2 pixels per unit fall on even columns.
  ExpectMappings(LogicalWindow(0, 0, 319.5, 479), {{0.25f, 479, 0, 0}, {0.75f, 479, 2, 0}});
}

// The windows of the tools look whole coordinates up in a table; it must give what the exact
// products give, for every whole coordinate inside the window and around it, and for the
// coordinates between them.
TEST(LogicalWindow, TheTableAgreesWithTheExactMapping) {
  for (const LogicalWindow& window :
       {LogicalWindow(0, 0, 640, 480), LogicalWindow(1, 1, 640, 480), LogicalWindow(640, 480, 0, 0),
        LogicalWindow(-0.5, 0.25, 319.5, 479)}) {
    for (int v = -700; v <= 1400; ++v) {
      const auto whole = static_cast<float>(v);
      ASSERT_EQ(window.Column(whole), window.ExactColumn(whole)) << "x " << v;
      ASSERT_EQ(window.Row(whole), window.ExactRow(whole)) << "y " << v;
      const float between = whole + 0.5f;
      ASSERT_EQ(window.Column(between), window.ExactColumn(between)) << "x " << between;
      ASSERT_EQ(window.Row(between), window.ExactRow(between)) << "y " << between;
    }
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(LogicalWindow(0, 0, 640, 480).Column(nan),
            LogicalWindow(0, 0, 640, 480).ExactColumn(nan));
}

}  // namespace
}  // namespace mirak
