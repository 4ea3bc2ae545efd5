// Tests of the KZ7 writer: the header fields, the runs (at most 15 pixels, never across a row) and
// the pictures it refuses.
#include "common/kz7_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace mirak {
namespace {

using machine::IndexedImage;

struct EncodeCase {
  std::string name;
  IndexedImage image;
  Bytes runs;  // expected after the 7-byte header
};

TEST(KZ7Writer, EncodesRowsInRunsOfAtMostFifteen) {
  const EncodeCase cases[] = {
      {"one row of sixteen", {16, 1, Bytes(16, 7)}, {0x7F, 0x71}},
      {"thirty pixels, two full runs", {30, 1, Bytes(30, 2)}, {0x2F, 0x2F}},
      {"a run stops at the row's end", {2, 2, {5, 5, 5, 5}}, {0x52, 0x52}},
      {"colour changes", {4, 1, {0, 0, 15, 1}}, {0x02, 0xF1, 0x11}},
      {"empty picture", {0, 0, {}}, {}},
      {"rows of width 0", {0, 3, {}}, {}},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes expected{'K',
                   'Z',
                   '7',
                   static_cast<std::uint8_t>(c.image.width >> 8),
                   static_cast<std::uint8_t>(c.image.width & 0xFF),
                   static_cast<std::uint8_t>(c.image.height >> 8),
                   static_cast<std::uint8_t>(c.image.height & 0xFF)};
    for (std::uint8_t run : c.runs) expected.push_back(run);
    EXPECT_EQ(EncodeKZ7(c.image), expected);
  }
}

TEST(KZ7Writer, WritesSizeFieldsHighByteFirstInTwosComplement) {
  const Bytes runs{0x12, 0x10};
  EXPECT_EQ(KZ7FromRunBytes(0x1234, 300, runs),
            (Bytes{'K', 'Z', '7', 0x12, 0x34, 0x01, 0x2C, 0x12, 0x10}));
  EXPECT_EQ(KZ7FromRunBytes(-32768, -1, {}), (Bytes{'K', 'Z', '7', 0x80, 0x00, 0xFF, 0xFF}));
  EXPECT_THROW(KZ7FromRunBytes(32768, 1, {}), std::invalid_argument);
  EXPECT_THROW(KZ7FromRunBytes(1, -32769, {}), std::invalid_argument);
}

TEST(KZ7Writer, RefusesWhatTheFormatCannotHold) {
  const IndexedImage refused[] = {
      {2, 1, {3, 16}},              // an index beyond the 16 colours
      {32768, 1, Bytes(32768, 0)},  // too wide
      {1, 32768, Bytes(32768, 0)},  // too high
      {3, 2, Bytes(5, 0)},          // fewer pixels than width x height
  };
  for (const IndexedImage& image : refused) {
    SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height));
    EXPECT_THROW(EncodeKZ7(image), std::invalid_argument);
  }
}

}  // namespace
}  // namespace mirak
