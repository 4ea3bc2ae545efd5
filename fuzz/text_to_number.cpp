// TextToNumber and the standard numeric form on any text: never NaN; blanks, tabs and line feeds
// change nothing wherever they stand; a number's standard form is one number that reads back as
// the number (whole numbers exactly, others to the form's sixteen or seven digits); and text that
// is one number by IsOneNumber still is with blanks after it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"

namespace mirak::fuzz {
namespace {

bool SameNumber(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

void CheckForm(double value) {
  if (!std::isfinite(value)) return;
  const std::string text = StandardNumericForm(value);
  MIRAK_REQUIRE(IsOneNumber(text));
  const double back = TextToNumber(text);
  // The sixteen digits of the largest values round up past the range: those read back as
  // infinity.
  if (!std::isfinite(back)) MIRAK_REQUIRE(std::fabs(value) > 1.797693134862315e308);
  if (std::fabs(value) >= 1e-300 && std::isfinite(back)) {
    MIRAK_REQUIRE(std::fabs(back - value) <= std::fabs(value) * 1e-15);
  }
  const float single = static_cast<float>(value);
  if (std::isfinite(single) && std::fabs(single) >= 1e-37f) {
    const double singleBack = TextToNumber(StandardNumericForm(single));
    MIRAK_REQUIRE(std::fabs(singleBack - single) <= std::fabs(single) * 1e-6);
  }
  if (value == std::nearbyint(value) && std::fabs(value) <= 2147483647.0) {
    const auto whole = static_cast<std::int32_t>(value);
    MIRAK_REQUIRE(TextToNumber(StandardNumericForm(whole)) == whole);
    MIRAK_REQUIRE(IsOneNumber(NumberToText(whole)));
  }
}

void Check(std::string_view text) {
  const double value = TextToNumber(text);
  MIRAK_REQUIRE(!std::isnan(value));

  // The same text without its blanks, tabs and line feeds, but for those behind an "&": the
  // prefix "&H" is one word.
  std::string squeezed;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c != ' ' && c != '\t' && c != '\n') || (i > 0 && text[i - 1] == '&'))
      squeezed.push_back(c);
  }
  MIRAK_REQUIRE(SameNumber(TextToNumber(squeezed), value));
  MIRAK_REQUIRE(IsOneNumber(squeezed) == IsOneNumber(text));
  if (IsOneNumber(text)) MIRAK_REQUIRE(IsOneNumber(std::string(text) + " \t\n"));

  CheckForm(value);
  // The bytes themselves as a double, so that every value is reached, not only those of texts.
  if (text.size() >= sizeof(double)) {
    double raw;
    std::memcpy(&raw, text.data(), sizeof raw);
    CheckForm(raw);
  }
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirak::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
