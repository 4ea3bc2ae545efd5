// The numbers of the tool layer: the standard numeric form, the conversion of text to a number
// (one scanner, with one fast path for plain whole numbers that item reading uses as well), and
// rounding halves to even.
#pragma once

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
std::string_view WholeNumberForm(std::int32_t value, std::span<char, kWholeFormSize> out);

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
// The fast path of the scanner: text that starts with a plain whole number, an optional sign and 1
// to 15 digits (exact in a double as they stand), followed by nothing that could continue it.
// Gives its value and length, or nothing for anything else.
struct PlainWhole {
  double value;
  std::size_t length;
};
std::optional<PlainWhole> ScanPlainWholeNumber(std::string_view text);

double TextToNumber(std::string_view text);  // ScanNumber(text).value
// True when text holds one number (at least one digit) and nothing else but blanks, tabs and line
// feeds after it: the test of a numeric entry.
bool IsOneNumber(std::string_view text);
// Round to the nearest whole number, halves to even (as every conversion to a whole number).
double RoundHalfEven(double value);
// True when a value is too large for single precision: it would round to infinity.
bool BeyondSingle(double value);

}  // namespace mirak
