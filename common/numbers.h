// The numbers of the tool layer: the standard numeric form, the conversion of text to a number
// (one scanner, with one fast path for plain whole numbers that item reading uses as well), and
// rounding halves to even.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirak {

// The standard numeric form: a sign place (blank or "-"), the digits, one trailing blank.
// Whole numbers of up to seven digits, and every 32-bit whole number, have all their digits.
// Other single-precision values have seven significant digits: fixed notation without trailing
// zeros and without a leading "0" before the point (".5") while 0.01 <= |x| < 10^7, otherwise
// "d.ddddddE+XX" (trailing zeros of the mantissa dropped, "1E+07").
std::string StandardNumericForm(float value);
// Double precision: as float, with sixteen significant digits (and 0.01 <= |x| < 10^16 plain).
std::string StandardNumericForm(double value);
std::string StandardNumericForm(std::int32_t value);
// The same text without the trailing blank.
std::string NumberToText(float value);
std::string NumberToText(double value);
std::string NumberToText(std::int32_t value);

// The standard numeric form of a whole number written into out, without a string (the writers of
// the work files make thousands of these a picture); returns the part of out it filled.
inline constexpr std::size_t kWholeFormSize = 13;  // sign place, ten digits, blank, and spare
inline std::string_view WholeNumberForm(std::int32_t value, std::span<char, kWholeFormSize> out) {
  char* at = out.data();
  if (value >= 0) *at++ = ' ';
  at = std::to_chars(at, out.data() + out.size() - 1, value).ptr;
  *at++ = ' ';
  return std::string_view(out.data(), static_cast<std::size_t>(at - out.data()));
}

// What the scanner found at the start of a text.
struct NumberScan {
  double value = 0;
  std::size_t end = 0;     // index after the last character that belongs to the number
  bool hasDigits = false;  // at least one digit of the number itself was found
};
// Blanks, tabs and line feeds are skipped wherever they stand ("1 2" is 12); a sign, digits, one
// decimal point and an exponent part ("E" or "D", either case, with optional sign) are taken, or
// "&H" and hexadecimal digits (unsigned: "&HFFFF" is 65535); the scan stops at the first
// character that cannot continue the number; nothing convertible gives 0. A number beyond the
// range of double precision gives infinity, however many digits or whatever exponent make it so
// (one too small for it gives 0).
NumberScan ScanNumber(std::string_view text);
// The one digit loop of the fast paths (ScanPlainWholeNumber, the item reader's plain items, the
// cursor converter's user number): the decimal digits from at, up to limit at most, added to
// whole; at is left at the first character that is no digit.
template <typename Char>
constexpr std::int64_t TakeDigits(const Char*& at, const Char* limit, std::int64_t whole = 0) {
  while (at < limit && static_cast<unsigned>(*at - '0') <= 9) whole = whole * 10 + (*at++ - '0');
  return whole;
}

// The fast path of the scanner: text that starts with a plain whole number, an optional sign and 1
// to 15 digits (exact in a double as they stand), followed by nothing that could continue it.
// Gives its value and length, or nothing for anything else.
struct PlainWhole {
  double value;
  std::size_t length;
};
inline std::optional<PlainWhole> ScanPlainWholeNumber(std::string_view text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t j = 0;
  const bool negative = j < text.size() && text[j] == '-';
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  const std::size_t first = j;
  const char* at = text.data() + first;
  const std::int64_t whole = TakeDigits(at, text.data() + std::min(text.size(), first + 15));
  j = static_cast<std::size_t>(at - text.data());
  if (j == first) return std::nullopt;
  if (j < text.size()) {
    // Anything that could continue the number sends it down the general path.
    const char c = text[j];
    if (digit(c) || c == ' ' || c == '\t' || c == '\n' || c == '.' || c == 'E' || c == 'e' ||
        c == 'D' || c == 'd') {
      return std::nullopt;
    }
  }
  return PlainWhole{negative ? -static_cast<double>(whole) : static_cast<double>(whole), j};
}

double TextToNumber(std::string_view text);  // ScanNumber(text).value
// True when text holds one number (at least one digit) and nothing else but blanks, tabs and line
// feeds after it: the test of a numeric entry.
bool IsOneNumber(std::string_view text);
// Round to the nearest whole number, halves to even (as every conversion to a whole number).
double RoundHalfEven(double value);
// True when a value is too large for single precision: it would round to infinity (from half a
// unit in the last place above the largest single on).
inline bool BeyondSingle(double value) {
  return value >= 0x1.ffffffp127 || value <= -0x1.ffffffp127;
}

}  // namespace mirak
