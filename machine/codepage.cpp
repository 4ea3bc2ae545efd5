// Code page 850 to and from UTF-8. The 256 code points of the code page are asked of glibc's iconv
// once; both directions then run on tables.
#include "machine/codepage.h"

#include <iconv.h>

#include <array>
#include <map>
#include <stdexcept>

namespace mirak::machine {
namespace {

struct Tables {
  std::array<char32_t, 256> toUnicode{};
  std::map<char32_t, unsigned char> fromUnicode;

  Tables() {
    iconv_t cd = iconv_open("UTF-32LE", "CP850");
    for (int b = 0; b < 256; ++b) toUnicode[b] = static_cast<char32_t>(b);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      for (int b = 128; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[4] = {};
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = 4;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
            outLeft == 0) {
          toUnicode[b] = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                               (static_cast<std::uint32_t>(out[3]) << 24));
        }
      }
      iconv_close(cd);
    }
    for (int b = 255; b >= 0; --b) fromUnicode[toUnicode[b]] = static_cast<unsigned char>(b);
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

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

char32_t Cp850ToUnicode(unsigned char byte) { return GetTables().toUnicode[byte]; }

unsigned char UnicodeToCp850(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<unsigned char>(codePoint);
  const auto& map = GetTables().fromUnicode;
  auto it = map.find(codePoint);
  return it == map.end() ? '?' : it->second;
}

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

}  // namespace mirak::machine
