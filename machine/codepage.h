// Code page 850, the character set of the tools' texts and files, and its conversion to and from
// the host's UTF-8.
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

}  // namespace mirak::machine
