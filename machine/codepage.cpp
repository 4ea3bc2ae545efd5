// Code page 850 to and from UTF-8, on tables: the upper half of the code page as a constant (the
// mapping glibc's iconv gives for CP850), and its inverse and its case folding made from it while
// compiling, so that no start builds them.
#include "machine/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace mirak::machine {
namespace {

// The Unicode scalar values of the bytes 128-255.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0-B7
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8-CF
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0-D7
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8-DF
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0-E7
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8-EF
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0-F7
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

constexpr char32_t ToUnicode(unsigned char byte) {
  return byte < 0x80 ? static_cast<char32_t>(byte) : kUpperHalf[byte - 0x80];
}

// The upper half's code points in ascending order, each with its byte: the inverse, looked up by
// halving.
using Inverse = std::array<std::pair<char32_t, unsigned char>, 128>;
constexpr Inverse kFromUnicode = [] {
  Inverse inverse{};
  for (int b = 0; b < 128; ++b) inverse[b] = {kUpperHalf[b], static_cast<unsigned char>(b + 0x80)};
  std::sort(inverse.begin(), inverse.end());
  return inverse;
}();

constexpr unsigned char FromUnicode(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<unsigned char>(codePoint);
  const auto* it = std::lower_bound(kFromUnicode.begin(), kFromUnicode.end(),
                                    std::pair<char32_t, unsigned char>{codePoint, 0});
  return it != kFromUnicode.end() && it->first == codePoint ? it->second : '?';
}

// Each byte's capital: a Latin small letter's capital where the code page has it, else the byte.
constexpr std::array<unsigned char, 256> kUpper = [] {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const char32_t u = ToUnicode(static_cast<unsigned char>(b));
    char32_t upper = u;
    if (u >= U'a' && u <= U'z') {
      upper = u - 32;
    } else if (u >= 0xE0 && u <= 0xFE && u != 0xF7) {
      upper = u - 0x20;
    }
    const unsigned char folded = upper == u ? static_cast<unsigned char>(b) : FromUnicode(upper);
    t[b] = folded == '?' ? static_cast<unsigned char>(b) : folded;
  }
  return t;
}();

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

char32_t Cp850ToUnicode(unsigned char byte) { return ToUnicode(byte); }

unsigned char UnicodeToCp850(char32_t codePoint) { return FromUnicode(codePoint); }

std::string Cp850ToUtf8(std::string_view cp850) {
  std::string out;
  out.reserve(cp850.size());
  for (unsigned char c : cp850) AppendUtf8(out, Cp850ToUnicode(c));
  return out;
}

std::string Utf8ToCp850(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
      out += '?';
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= utf8.size() || (static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    out += static_cast<char>(UnicodeToCp850(cp));
    i += extra + 1;
  }
  return out;
}

unsigned char UpperCp850(unsigned char byte) { return kUpper[byte]; }

std::string UpperCp850(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(UpperCp850(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace mirak::machine
