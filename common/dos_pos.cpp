// The dos.pos record's text: the items as the shell writes them, the size request's lines.
#include "common/dos_pos.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace mirak {
namespace {

// A number without needless digits: "20.5", "300", "-2".
std::string DecimalText(float value) {
  // Fixed notation without a precision gives the fewest digits that still read back as the same
  // float, so 1010 is written as "1010" and never with an exponent. Even the largest float, 39
  // digits long, fits the buffer.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc{}) throw std::runtime_error("number cannot be written");
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string SizeRequestLine(int width, int height) {
  return std::to_string(width) + "," + std::to_string(height) + ",-1";
}

std::string DosPosText(const WindowPlacement& items, bool oneLine, int count) {
  if (count < 1 || count > 9) throw std::invalid_argument("dos.pos holds 1 to 9 items");
  // The array is in file order, so count cuts items from the end: 6 leaves out the text and both
  // pointer values.
  const std::string texts[] = {
      DecimalText(items.left),   DecimalText(items.bottom),      DecimalText(items.width),
      DecimalText(items.height), DecimalText(items.value5),      DecimalText(items.value6),
      "\"" + items.text7 + "\"", std::to_string(items.pointerX), std::to_string(items.pointerY)};
  std::string text;
  for (int item = 0; item < count; ++item) {
    // On one line the commas stand between items and a single CR LF follows the last, as in
    // "1,2,3"; otherwise each item brings its own CR LF and nothing is added after the loop.
    if (oneLine && item > 0) text += ",";
    text += texts[item];
    if (!oneLine) text += "\r\n";
  }
  if (oneLine) text += "\r\n";
  return text;
}

std::optional<RequestedSize> ReadSizeRequestText(std::string_view text) {
  const std::size_t lineEnd = text.find("\r\n");
  if (lineEnd == std::string_view::npos) return std::nullopt;
  const std::string_view header = text.substr(0, lineEnd);
  if (header != kTypeRequestHeader && header != kSpekaRequestHeader) return std::nullopt;
  std::istringstream request{std::string(text.substr(lineEnd + 2))};
  RequestedSize size;
  char comma1 = 0, comma2 = 0;
  // For "320,200,-1" this takes 320, a comma, 200 and a comma; what follows the second comma is
  // not looked at. A missing or overflowing number makes the stream fail, which gives nothing.
  if (!(request >> size.width >> comma1 >> size.height >> comma2) || comma1 != ',' || comma2 != ',')
    return std::nullopt;
  if (size.width <= 0 || size.height <= 0 || size.width > 640 || size.height > 480)
    return std::nullopt;
  return size;
}

std::string DosPosNoWindow() {
  // The remaining numbers keep their zeros, so the record still has all nine lines: 1010, five
  // zeros, the quoted text and two zeros.
  WindowPlacement items;
  items.left = NoWindowMarker;
  items.text7 = kShellText7;
  return DosPosText(items);
}

}  // namespace mirak
