// Code page 850, the character set of the tools' texts and files, and its conversion to and from
// the host's UTF-8, and the two case foldings: ASCII's, and code page 850's that DOS names use.
#pragma once

#include <string>
#include <string_view>

namespace mirak::machine {

// The Unicode scalar value of a code page 850 byte. Bytes 0-31 and 127 map to themselves.
char32_t Cp850ToUnicode(unsigned char byte);

// The code page 850 byte of a Unicode scalar value, or '?' when code page 850 has none.
unsigned char UnicodeToCp850(char32_t codePoint);

std::string Cp850ToUtf8(std::string_view cp850);

// Invalid UTF-8 bytes and characters that code page 850 lacks become '?'.
std::string Utf8ToCp850(std::string_view utf8);

// ASCII case folding: only the letters A-Z and a-z change; every other byte (the accented letters
// of code page 850 included) stays as it is.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}
inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Code page 850 case folding, as DOS compares and stores names: the ASCII letters and the accented
// letters that have an upper-case partner in the code page (ä -> Ä, é -> É) change; ß and the rest
// stay.
unsigned char UpperCp850(unsigned char byte);
std::string UpperCp850(std::string_view text);

}  // namespace mirak::machine
