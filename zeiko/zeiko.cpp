// zeiko, the cursor converter: turns the top-left 14 x 15 pixels of a KZ7 picture into the mouse
// cursor file of the user logged in to MIRAK, one byte per pixel, each completed row closed by two
// NoColor bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/mirak_paths.h"
#include "common/services.h"
#include "zeiko/cursor_decoding.h"

namespace {

using mirak::Bytes;
using mirak::DosError;
using mirak::ToolServices;

constexpr std::string_view kRefusal =
    "THIS IS A MIRAK KT SYSTEM APPLICATION AND CANNOT BE EXECUTED SEPERATLY";

// The logged-in user's number: the first item of REGIS.SYS, a whole decimal number in the signed
// 16-bit range (blanks before it skipped; it ends at a blank, a comma or the end of the line).
// Anything else ends the converter before a cursor file is touched, with the message that says
// what was wrong with the number:
// - no number at all (an empty file, or a first line of blanks): "Input past end of file", as
//   reading a number where there is none;
// - a number beyond -32768 ... 32767: "Overflow", as every whole-number conversion that overflows;
// - anything else (letters, a decimal point, an exponent, "&H", a sign without digits):
//   "Illegal function call", the failure for a value that the operation cannot take.
std::int16_t ReadUserNumber(ToolServices& services) {
  const int file = services.FreeFileNumber();
  services.OpenTextInput(mirak::kUserNumberPath, file);
  const std::string line = services.ReadLine(file);  // "Input past end of file" when empty
  services.CloseFile(file);

  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::size_t at = 0;
  while (at < line.size() && isSpace(line[at])) ++at;
  std::size_t end = at;
  while (end < line.size() && !isSpace(line[end]) && line[end] != ',' && line[end] != '\x1A') {
    ++end;
  }
  const std::string_view item = std::string_view(line).substr(at, end - at);
  if (item.empty()) services.Fail(DosError::kInputPastEndOfFile);

  const bool negative = item.front() == '-';
  const std::string_view digits =
      (item.front() == '-' || item.front() == '+') ? item.substr(1) : item;
  if (digits.empty()) services.Fail(DosError::kIllegalFunctionCall);
  // Leading zeros add nothing; six significant digits are beyond the range already.
  const char* next = digits.data();
  const char* const last = next + digits.size();
  while (next < last && *next == '0') ++next;
  const std::int64_t value =
      mirak::TakeDigits(next, next + std::min<std::ptrdiff_t>(last - next, 6));
  if (next != last) {
    // A character that is no digit, wherever it stands, fails before a number too large.
    if (!std::all_of(next, last, [](char c) { return c >= '0' && c <= '9'; }))
      services.Fail(DosError::kIllegalFunctionCall);
    services.Fail(DosError::kOverflow);
  }
  if (value > (negative ? 32768 : 32767)) services.Fail(DosError::kOverflow);
  return static_cast<std::int16_t>(negative ? -value : value);
}

void Zeiko(ToolServices& services) {
  const std::string path = services.GetCommandTail();
  if (path.empty()) {
    services.PrintText(kRefusal, true);
    services.EndProgram();
  }
  const Bytes cursor = mirak::zeiko::DecodeCursor(services, path);
  const std::int16_t user = ReadUserNumber(services);

  std::string folderNumber = mirak::NumberToText(std::int32_t{user});
  if (!folderNumber.empty() && folderNumber.front() == ' ') folderNumber.erase(0, 1);
  const std::string cursorPath = mirak::UserCursorPath(folderNumber);
  // Replaced whole: the file ends with the new cursor (no bytes of an older, longer one remain),
  // and a failure while writing leaves the previous cursor as it was.
  services.ReplaceFile(cursorPath, cursor);
  services.EndProgram();
}

}  // namespace

int main(int argc, char** argv) { return mirak::RunTool("ZEIKO", argc, argv, &Zeiko); }
