// Tests of code page 850: every byte there and back through Unicode and UTF-8, the code points it
// lacks as '?', and the case folding of DOS names (the Latin small letters the code page has a
// capital for, nothing else).
#include "machine/codepage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mirak::machine {
namespace {

TEST(CodepageTest, EveryByteComesBackThroughUnicodeAndUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
    EXPECT_EQ(UnicodeToCp850(Cp850ToUnicode(static_cast<unsigned char>(b))), b) << b;
  }
  EXPECT_EQ(Utf8ToCp850(Cp850ToUtf8(all)), all);
}

TEST(CodepageTest, CodePointsTakeTheirByteOrAQuestionMark) {
  const struct {
    char32_t codePoint;
    unsigned char byte;
  } cases[] = {
      {U'A', 'A'},
      {0x7F, 0x7F},
      {0x00C7, 0x80},
      {0x00E4, 0x84},
      {0x0131, 0xD5},
      {0x2017, 0xF2},
      {0x2588, 0xDB},
      {0x25A0, 0xFE},
      {0x00A0, 0xFF},
      // Not in the code page: between its code points, below and above them all.
      {0x0080, '?'},
      {0x009F, '?'},
      {0x0100, '?'},
      {0x20AC, '?'},
      {0x25A1, '?'},
      {0xFFFF, '?'},
      {0x10FFFF, '?'},
      {0x110000, '?'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnicodeToCp850(c.codePoint), c.byte) << static_cast<std::uint32_t>(c.codePoint);
  EXPECT_EQ(Utf8ToCp850("\xE2\x82\xAC\xC3\xA4\xFF\xC3"), "?\x84??");
}

TEST(CodepageTest, FoldsTheSmallLettersThatHaveACapital) {
  const struct {
    unsigned char byte;
    unsigned char upper;
  } cases[] = {
      {'a', 'A'},   {'z', 'Z'}, {'A', 'A'}, {'[', '['}, {'{', '{'}, {0x84, 0x8E},  // ä Ä
      {0x81, 0x9A},                                                                // ü Ü
      {0x94, 0x99},                                                                // ö Ö
      {0xA4, 0xA5},                                                                // ñ Ñ
      {0xC6, 0xC7},                                                                // ã Ã
      {0xD0, 0xD1},                                                                // ð Ð
      {0xE7, 0xE8},                                                                // þ Þ
      {0xEC, 0xED},                                                                // ý Ý
      {0xE1, 0xE1},  // ß has no capital here
      {0x98, 0x98},  // ÿ neither
      {0xF6, 0xF6},  // ÷ is no letter
      {0xD5, 0xD5},  // dotless ı stays
      {0x8E, 0x8E},  // a capital stays
  };
  for (const auto& c : cases) EXPECT_EQ(UpperCp850(c.byte), c.upper) << int{c.byte};
  EXPECT_EQ(UpperCp850(std::string_view("gr\x94\xE1"
                                        "e.txt")),
            "GR\x99\xE1"
            "E.TXT");
}

}  // namespace
}  // namespace mirak::machine
