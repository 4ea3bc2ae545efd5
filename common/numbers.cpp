// The numbers of the tool layer: the standard numeric form, the conversion of text to a number and
// rounding halves to even.
#include "common/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace mirak {
namespace {

// The digits of a finite, non-zero magnitude in `significant` significant digits, in the plain
// (whole numbers and 0.01 <= x < 10^significant) or the exponent form, without a sign place.
std::string Magnitude(double magnitude, int significant, int plainLimitExponent) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, magnitude);
  // buffer: "d.dddddde+XX"
  std::string text(buffer);
  const std::size_t e = text.find('e');
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  const int exponent = std::stoi(text.substr(e + 1));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int count = static_cast<int>(digits.size());

  if (exponent >= -2 && exponent < plainLimitExponent) {
    if (exponent >= count - 1) return digits + std::string(exponent - (count - 1), '0');
    if (exponent >= 0) return digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    return "." + std::string(-exponent - 1, '0') + digits;
  }
  std::string out = digits.substr(0, 1);
  if (count > 1) out += "." + digits.substr(1);
  char exponentText[16];
  std::snprintf(exponentText, sizeof exponentText, "E%c%02d", exponent < 0 ? '-' : '+',
                std::abs(exponent));
  return out + exponentText;
}

std::string Form(double value, int significant) {
  if (std::isnan(value)) return " NaN";
  const char sign = std::signbit(value) && value != 0 ? '-' : ' ';
  if (std::isinf(value)) return std::string(1, sign) + "INF";
  if (value == 0) return " 0";
  return std::string(1, sign) + Magnitude(std::fabs(value), significant, significant);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

}  // namespace

std::string StandardNumericForm(float value) { return NumberToText(value) + " "; }
std::string StandardNumericForm(double value) { return NumberToText(value) + " "; }
std::string StandardNumericForm(std::int32_t value) {
  std::array<char, kWholeFormSize> text;
  return std::string(WholeNumberForm(value, text));
}

std::string NumberToText(float value) { return Form(value, 7); }
std::string NumberToText(double value) { return Form(value, 16); }
std::string NumberToText(std::int32_t value) {
  std::array<char, kWholeFormSize> text;
  const std::string_view form = WholeNumberForm(value, text);
  return std::string(form.substr(0, form.size() - 1));
}

NumberScan ScanNumber(std::string_view text) {
  NumberScan scan;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && IsSkipped(text[i])) ++i;
  };
  skip();
  if (i + 1 < text.size() && text[i] == '&' && (text[i + 1] == 'H' || text[i + 1] == 'h')) {
    i += 2;
    scan.end = i;
    double value = 0;
    for (skip(); i < text.size() && HexValue(text[i]) >= 0; skip()) {
      value = value * 16 + HexValue(text[i++]);
      scan.hasDigits = true;
      scan.end = i;
    }
    scan.value = value;
    return scan;
  }

  // A plain whole number (the common case) is exact in a double as it stands; anything more (a
  // point, an exponent, a blank inside it, more digits) takes the general path below.
  if (const std::optional<PlainWhole> plain = ScanPlainWholeNumber(text.substr(i))) {
    scan.value = plain->value;
    scan.end = i + plain->length;
    scan.hasDigits = true;
    return scan;
  }

  std::string number;  // the cleaned number for an exactly rounded conversion
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    scan.end = ++i;
  }
  bool point = false;
  // The decimal magnitude of the digits: how many stand before the point from the first non-zero
  // one on, or, below 1, how many zeros follow the point before the first non-zero one.
  long wholeDigits = 0;
  long fractionZeros = 0;
  bool nonZero = false;
  for (skip(); i < text.size(); skip()) {
    if (IsDigit(text[i])) {
      number += text[i];
      scan.hasDigits = true;
      if (text[i] != '0') nonZero = true;
      if (!point && nonZero) ++wholeDigits;
      if (point && !nonZero) ++fractionZeros;
    } else if (text[i] == '.' && !point) {
      number += '.';
      point = true;
    } else {
      break;
    }
    scan.end = ++i;
  }
  long exponent = 0;
  if (i < text.size() && IsExponentLetter(text[i])) {
    scan.end = ++i;
    skip();
    bool exponentNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponentNegative = text[i] == '-';
      scan.end = ++i;
    }
    for (skip(); i < text.size() && IsDigit(text[i]); skip()) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      scan.end = ++i;
    }
    if (exponentNegative) exponent = -exponent;
  }
  if (!scan.hasDigits) return scan;
  number += "e" + std::to_string(exponent);
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large (a magnitude of 10^309 and more, by its digits or its exponent) or too small.
    const long magnitude = (wholeDigits > 0 ? wholeDigits : -fractionZeros) + exponent;
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  scan.value = negative ? -value : value;
  return scan;
}

double TextToNumber(std::string_view text) { return ScanNumber(text).value; }

bool IsOneNumber(std::string_view text) {
  const NumberScan scan = ScanNumber(text);
  if (!scan.hasDigits) return false;
  for (std::size_t i = scan.end; i < text.size(); ++i) {
    if (!IsSkipped(text[i])) return false;
  }
  return true;
}

double RoundHalfEven(double value) {
  const double rounded = std::round(value);  // halves away from zero
  if (std::fabs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
  return rounded;
}

}  // namespace mirak
