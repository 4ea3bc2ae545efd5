// The numbers of the tool layer: the standard numeric form, the conversion of text to a number,
// rounding halves to even, and the logical window's exact mapping onto pixels.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "common/services.h"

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

struct Scan {
  double value = 0;
  std::size_t end = 0;     // index after the last character that belongs to the number
  bool hasDigits = false;  // at least one digit of the number itself was found
};

// Reads the number at the start of text, skipping blanks, tabs and line feeds wherever they
// stand, up to the first character that cannot continue it.
Scan ScanNumber(std::string_view text) {
  Scan scan;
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

  // A plain whole number of up to 15 digits (the common case) is exact in a double as it stands;
  // anything more (a point, an exponent, a blank inside it) takes the general path below.
  {
    std::size_t j = i;
    const bool negative = j < text.size() && text[j] == '-';
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t first = j;
    std::int64_t whole = 0;
    while (j < text.size() && j - first < 15 && IsDigit(text[j]))
      whole = whole * 10 + (text[j++] - '0');
    const bool ends =
        j == text.size() || !(IsDigit(text[j]) || IsSkipped(text[j]) || text[j] == '.' ||
                              text[j] == 'E' || text[j] == 'e' || text[j] == 'D' || text[j] == 'd');
    if (j > first && ends) {
      scan.value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
      scan.end = j;
      scan.hasDigits = true;
      return scan;
    }
  }

  std::string number;  // the cleaned number for an exactly rounded conversion
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    scan.end = ++i;
  }
  bool point = false;
  // A whole number of up to 15 digits is held exactly as it is read: items of the work files
  // are such numbers, and they need no general conversion.
  std::uint64_t whole = 0;
  int wholeDigits = 0;
  for (skip(); i < text.size(); skip()) {
    if (IsDigit(text[i])) {
      number += text[i];
      scan.hasDigits = true;
      if (!point && wholeDigits < 16) {
        whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (whole != 0) ++wholeDigits;
      }
    } else if (text[i] == '.' && !point) {
      number += '.';
      point = true;
    } else {
      break;
    }
    scan.end = ++i;
  }
  long exponent = 0;
  const bool exponentFollows =
      i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd');
  if (!exponentFollows && !point && scan.hasDigits && wholeDigits <= 15) {
    scan.value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
    return scan;
  }
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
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
    value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  scan.value = negative ? -value : value;
  return scan;
}

}  // namespace

std::string StandardNumericForm(float value) { return NumberToText(value) + " "; }
std::string StandardNumericForm(double value) { return NumberToText(value) + " "; }
std::string StandardNumericForm(std::int32_t value) { return NumberToText(value) + " "; }

std::string NumberToText(float value) { return Form(value, 7); }
std::string NumberToText(double value) { return Form(value, 16); }
std::string NumberToText(std::int32_t value) {
  const std::string digits = std::to_string(value);
  return value < 0 ? digits : " " + digits;
}

double TextToNumber(std::string_view text) { return ScanNumber(text).value; }

bool IsOneNumber(std::string_view text) {
  const Scan scan = ScanNumber(text);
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

// ---- Logical window --------------------------------------------------------------------------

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
  };
  fill(columns_, x1, x2, [this](float x) { return ExactColumn(x); });
  fill(rows_, y1, y2, [this](float y) { return ExactRow(y); });
}

const std::int32_t* LogicalWindow::WholeTable::Find(float value) const {
  // Also false for NaN; whole floats in this range are exact in int64.
  if (!(value >= static_cast<float>(first) &&
        value < static_cast<float>(first + static_cast<std::int64_t>(pixels.size())))) {
    return nullptr;
  }
  const auto whole = static_cast<std::int64_t>(value);
  if (static_cast<float>(whole) != value) return nullptr;
  return &pixels[static_cast<std::size_t>(whole - first)];
}

std::int64_t LogicalWindow::Column(float x) const {
  if (const std::int32_t* pixel = columns_.Find(x)) return *pixel;
  return ExactColumn(x);
}

std::int64_t LogicalWindow::Row(float y) const {
  if (const std::int32_t* pixel = rows_.Find(y)) return *pixel;
  return ExactRow(y);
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
