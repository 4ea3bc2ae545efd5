// DrawFontText run as a tool runs it, in this process: where a cell lands, the order of rows and
// bits, a font file that is short or missing, and a code without a record.
#include "common/shell_font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/support/case_printer.h"
#include "tests/support/in_process.h"
#include "tests/support/test_font.h"

namespace mirak::test {
namespace {

constexpr const char* kFontFile = "MIRAK/DATEN/SYSTEM/SCHRIFT.YMT";
using Record = std::array<std::uint8_t, 16>;  // bottom row first, bit 0 leftmost

// The text (codes in hexadecimal) drawn by a tool in the logical window (1, 1)-(640, 480): column
// x - 1, row 480 - y.
ToolResult DrawText(Harness& harness, const std::vector<std::string>& hexCodes, int x, int y,
                    int ink, int background) {
  std::string text;
  for (const std::string& code : hexCodes) text += static_cast<char>(std::stoi(code, nullptr, 16));
  return RunInProcess(harness, "SPEKA", [&](ToolServices& services) {
    services.SetGraphicsMode();
    services.SetLogicalWindow(1, 1, 640, 480);
    ShellFont font(services);
    font.DrawFontText(text, static_cast<float>(x), static_cast<float>(y), static_cast<float>(ink),
                      static_cast<float>(background));
  });
}

// Compares the cell of character i (from 1) of text drawn at (x, y) with a record.
void ExpectCell(const machine::IndexedImage& image, int x, int y, int i, const Record& record,
                int ink, int background) {
  for (int r = 1; r <= 16; ++r) {
    for (int b = 0; b < 8; ++b) {
      const int column = x + 8 * i + b - 1;
      const int row = 480 - (y + r);
      const int expected = (record[r - 1] >> b) & 1 ? ink : background;
      ASSERT_EQ(image.At(column, row), expected) << "cell " << i << " row " << r << " bit " << b;
    }
  }
}

TEST(DrawFontText, PlacesTheCellOfABottomRowFirstAndBitZeroLeftmost) {
  Harness harness;
  // Every row of A's record differs from the others, and its neighbours' records are full, so
  // a record read from a wrong place or drawn turned round shows.
  const Record a = {0x01, 0x80, 0x02, 0x40, 0x0F, 0xF0, 0x11, 0x88,
                    0x33, 0xCC, 0x55, 0xAA, 0x7E, 0x81, 0x18, 0xE7};
  Bytes font(3999, 0xFF);
  std::copy(a.begin(), a.end(), font.begin() + 943);  // code 65 at offset 16 * 65 - 97
  harness.WriteFile(kFontFile, font);

  const ToolResult result = DrawText(harness, {"41"}, 100, 200, 4, 14);
  ASSERT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  ASSERT_TRUE(result.screenshot);
  const machine::IndexedImage& image = *result.screenshot;
  ExpectCell(image, 100, 200, 1, a, 4, 14);
  // Logical x 108-115 and y 201-216 and nothing around them.
  for (int row = 263; row <= 280; ++row) {
    EXPECT_EQ(image.At(106, row), 0) << row;
    EXPECT_EQ(image.At(115, row), 0) << row;
  }
  for (int column = 106; column <= 115; ++column) {
    EXPECT_EQ(image.At(column, 263), 0) << column;
    EXPECT_EQ(image.At(column, 280), 0) << column;
  }
}

struct ShortFontCase {
  const char* name;
  int fontLength;  // -1: no font file
  std::vector<std::string> codes;
  std::vector<Record> cells;
};

// Test names carry the case; gtest prints only its name.
using mirak::test::PrintTo;

class DrawFontTextShortFont : public testing::TestWithParam<ShortFontCase> {};

TEST_P(DrawFontTextShortFont, ReadsBytesBeyondTheEndAsZero) {
  const ShortFontCase& c = GetParam();
  Harness harness;
  harness.MakeFolder("MIRAK/DATEN/SYSTEM");
  if (c.fontLength >= 0) harness.WriteFile(kFontFile, Bytes(c.fontLength, 0xFF));

  const ToolResult result = DrawText(harness, c.codes, 100, 200, 1, 6);
  ASSERT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  ASSERT_TRUE(result.screenshot);
  for (std::size_t i = 0; i < c.cells.size(); ++i) {
    ExpectCell(*result.screenshot, 100, 200, static_cast<int>(i) + 1, c.cells[i], 1, 6);
  }
  // A font file that was only read stays as it was, and a missing one is not left behind.
  if (c.fontLength >= 0) {
    EXPECT_EQ(harness.ReadFile(kFontFile).size(), static_cast<std::size_t>(c.fontLength));
  } else {
    EXPECT_TRUE(harness.List("MIRAK/DATEN/SYSTEM").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawFontTextShortFont,
    testing::Values(
        // Code 37's record starts at offset 495: five of its rows lie in a 500-byte file.
        ShortFontCase{"FiveHundredBytes",
                      500,
                      {"25", "26"},
                      {Record{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Record{}}},
        ShortFontCase{"Missing", -1, {"41", "20"}, {Record{}, Record{}}}),
    [](const testing::TestParamInfo<ShortFontCase>& info) { return info.param.name; });

TEST(DrawFontText, FailsAtACodeWithoutRecordAfterDrawingTheCharactersBefore) {
  Harness harness;
  harness.WriteFile(kFontFile, TestShellFont());

  const ToolResult result = DrawText(harness, {"41", "06", "42"}, 100, 200, 0, 15);
  EXPECT_EQ(result.exitStatus, 63);
  EXPECT_NE(result.standardOutput.find("Bad record number in module SPEKA"), std::string::npos)
      << result.standardOutput;
  ASSERT_TRUE(result.screenshot);
  // Row 480 - 216 is the top row of the cells: "A" is there, the two cells after it are not.
  EXPECT_EQ(ReadTestFontText(*result.screenshot, 107, 264, 1, 0, 15), "A");
  for (int column = 115; column < 131; ++column) {
    for (int row = 264; row < 280; ++row) {
      ASSERT_EQ(result.screenshot->At(column, row), 0) << column << "," << row;
    }
  }
}

}  // namespace
}  // namespace mirak::test
