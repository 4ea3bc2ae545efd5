// Tests of the standard numeric form, the conversion of text to numbers and rounding.
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirak {
namespace {

TEST(StandardNumericForm, SingleAndWholeNumbers) {
  struct Case {
    float value;
    const char* form;
  };
  // The power of ten is read after rounding to seven digits: 0.01f lies just below 0.01 but prints
  // as 1.000000e-02, so it stays plain. 16777216 has exponent 7, which is not below the limit of
  // 7, so it takes the exponent form and loses its eighth digit. Negative zero gets a blank sign
  // place.
  const Case cases[] = {
      {7, " 7 "},
      {-1, "-1 "},
      {0, " 0 "},
      {-0.0f, " 0 "},
      {601712, " 601712 "},
      {9999999, " 9999999 "},
      {-1234567, "-1234567 "},
      {1000000, " 1000000 "},
      {2.5f, " 2.5 "},
      {0.5f, " .5 "},
      {-0.25f, "-.25 "},
      {0.01f, " .01 "},
      {0.001f, " 1E-03 "},
      {123.456f, " 123.456 "},
      {1.0f / 3.0f, " .3333333 "},
      {2.0f / 3.0f, " .6666667 "},
      {10000000, " 1E+07 "},
      {16777216, " 1.677722E+07 "},
      {9999999.5f, " 1E+07 "},  // not exactly held: 10000000, eight digits
      {1.5e-10f, " 1.5E-10 "},
      {-3e20f, "-3E+20 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StandardNumericForm(c.value), c.form) << c.value;
    const std::string form = c.form;
    EXPECT_EQ(NumberToText(c.value), form.substr(0, form.size() - 1)) << c.value;
  }
}

// The braces pick the std::int32_t overload, which writes the digits with std::to_chars and so
// knows no limit of seven. The smallest value is never negated, which would overflow.
TEST(StandardNumericForm, ThirtyTwoBitWholeNumbersKeepAllDigits) {
  EXPECT_EQ(StandardNumericForm(std::int32_t{16777216}), " 16777216 ");
  EXPECT_EQ(NumberToText(std::int32_t{2147483647}), " 2147483647");
  EXPECT_EQ(NumberToText(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(NumberToText(std::int32_t{0}), " 0");
}

// 1e16 has exponent 16, which is not below the limit of 16, so it is the first power of ten in
// exponent form.
TEST(StandardNumericForm, DoublePrecisionHasSixteenDigits) {
  EXPECT_EQ(NumberToText(0.1), " .1");
  EXPECT_EQ(NumberToText(123456789012.0), " 123456789012");
  EXPECT_EQ(NumberToText(1.0 / 3.0), " .3333333333333333");
  EXPECT_EQ(NumberToText(1e16), " 1E+16");
}

TEST(TextToNumber, Conversions) {
  struct Case {
    const char* text;
    double value;
  };
  // "2E" takes the letter and leaves the exponent at 0; "1.2.3" stops at the second point.
  const Case cases[] = {
      {"12", 12},    {"  \t\n-7", -7},   {"+2.5", 2.5},  {".5", 0.5},      {"1.2.3", 1.2},
      {"1 2", 12},   {"3E2", 300},       {"3e-2", 0.03}, {"1.5D+3", 1500}, {"2E", 2},
      {"12abc", 12}, {"12,7", 12},       {"&H1F", 31},   {"&hff", 255},    {"&HFFFF", 65535},
      {"&HG", 0},    {"abc", 0},         {"", 0},        {"-", 0},         {".", 0},
      {"0.1", 0.1},  {"601712", 601712},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
  // Whole numbers, held exactly up to 15 digits, rounded as written beyond.
  EXPECT_EQ(TextToNumber("007"), 7);
  EXPECT_EQ(TextToNumber("-123456789012345"), -123456789012345.0);
  // Sixteen digits: the fast path stops after 15, sees another digit and gives up, so
  // std::from_chars converts the text.
  EXPECT_EQ(TextToNumber("1234567890123456"), 1234567890123456.0);
  // This number is beyond std::int64_t, so it must not be gathered in one; the general path keeps
  // it as text.
  EXPECT_EQ(TextToNumber("12345678901234567890"), 12345678901234567890.0);
  EXPECT_TRUE(std::isinf(TextToNumber("1E99999")));
  EXPECT_EQ(TextToNumber("1E-99999"), 0.0);
}

// A number beyond double precision is infinite whether its digits or its exponent make it so; one
// below its range is 0. So every conversion of it to a type can say "Overflow".
TEST(TextToNumber, BeyondDoublePrecisionByDigitsOrExponent) {
  const std::string nines308(308, '9'), nines309(309, '9');
  EXPECT_TRUE(std::isfinite(TextToNumber(nines308)));
  EXPECT_EQ(TextToNumber(nines309), std::numeric_limits<double>::infinity());
  EXPECT_EQ(TextToNumber("-" + nines309), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(TextToNumber(std::string(400, '9') + ".5"), std::numeric_limits<double>::infinity());
  // The first term is 0, so both sides are the same decimal number, 308 nines and a tenth place.
  EXPECT_EQ(TextToNumber("000" + nines309 + "E-1"), 1e308 * 0 + TextToNumber(nines308 + ".9"));
  // The digits alone would overflow; they must be converted together with the exponent, giving
  // about 1E100.
  EXPECT_EQ(TextToNumber(std::string(400, '9') + "E-300"), TextToNumber("9.99999999999999999E99"));
  EXPECT_EQ(TextToNumber("." + std::string(400, '0') + "1"), 0.0);
  EXPECT_EQ(TextToNumber("0.1E-400"), 0.0);
  // Out of range, the sign of the magnitude decides: ten zeros after the point and exponent 400
  // give -10 + 400 = 390, so infinity.
  EXPECT_EQ(TextToNumber("." + std::string(10, '0') + "1E400"),
            std::numeric_limits<double>::infinity());
}

TEST(IsOneNumber, EntriesOfANumericPrompt) {
  for (const char* yes : {"2.5", " -3 ", "1E3", "&H10", "1 2"})
    EXPECT_TRUE(IsOneNumber(yes)) << yes;
  // "&H" moves the scan's end but finds no digit, and that alone refuses it.
  for (const char* no : {"abc", "", "  ", "12abc", "1,2", ".", "-", "&H"})
    EXPECT_FALSE(IsOneNumber(no)) << no;
}

TEST(BeyondSingle, FromWhereAValueRoundsToInfinity) {
  EXPECT_FALSE(BeyondSingle(3.4028234663852886e38));  // the largest single
  // Slightly beyond the largest single, yet by less than half a unit, so it still rounds back to
  // it.
  EXPECT_FALSE(BeyondSingle(-3.4028235e38));
  EXPECT_TRUE(BeyondSingle(3.4028235677973366e38));  // half a unit above it
  EXPECT_TRUE(BeyondSingle(1e39));
  EXPECT_TRUE(BeyondSingle(-std::numeric_limits<double>::infinity()));
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  // Halves are rounded at half their size and doubled: 2.5 gives 2 * round(1.25) = 2. For -0.5 the
  // result is negative zero, which compares equal to 0.
  const std::pair<double, double> cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},  {-0.5, -0},
                                             {-1.5, -2}, {-2.5, -2}, {2.49, 2}, {2.51, 3},
                                             {-2.6, -3}, {7, 7}};
  for (auto [value, rounded] : cases) EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}

}  // namespace
}  // namespace mirak
