// Reading PSF 1 and PSF 2 console fonts (gzipped or not) and mapping their glyphs onto the 256
// codes of code page 850.
#include "machine/console_font.h"

#include <map>
#include <stdexcept>

#include "machine/codepage.h"
#include "machine/gzip_input.h"
#include "machine/host_input.h"

namespace mirak::machine {
namespace {

constexpr std::size_t kMaxFontFileBytes = 16u << 20;
constexpr std::uint32_t kMaxGlyphs = 65536;
constexpr std::uint32_t kMaxGlyphSide = 64;

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  // Opened without blocking and refused unless a regular file (a FIFO or a device would hang or
  // never end); a file that is not gzipped is read as it is.
  int fd = -1;
  try {
    fd = HostInput(path).Release();
  } catch (const HostInputError& error) {
    if (error.kind() == HostInputError::Kind::kFolder ||
        error.kind() == HostInputError::Kind::kNotRegular)
      throw std::runtime_error("font " + std::string(error.what()));
    throw std::runtime_error("cannot open font " + path + ": " + error.reason());
  }
  GzipInput file(fd);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const int n = file.Read(buffer, sizeof buffer);
    if (n < 0) throw std::runtime_error("cannot read font " + path + ": " + file.reason());
    if (n == 0) {
      // A gzip stream that stops before its end ends the bytes as if the file ended there:
      // that font is incomplete.
      if (file.endedEarly())
        throw std::runtime_error("font " + path + " is cut short: its gzip stream ends early");
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > kMaxFontFileBytes)
      throw std::runtime_error("font " + path + " is too large for a console font");
  }
  return bytes;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void ReadGlyphs(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t count,
                std::size_t glyphBytes, PsfFont& font, const std::string& path) {
  if (bytes.size() < offset || (bytes.size() - offset) / glyphBytes < count) {
    throw std::runtime_error("font " + path + " is cut short: its glyphs are incomplete");
  }
  font.glyphs.resize(count);
  for (std::size_t g = 0; g < count; ++g) {
    auto from = bytes.begin() + static_cast<std::ptrdiff_t>(offset + g * glyphBytes);
    font.glyphs[g].assign(from, from + static_cast<std::ptrdiff_t>(glyphBytes));
  }
}

// PSF 1: pairs of 16-bit little-endian code points per glyph, 0xFFFE starting the sequences
// (several code points shown by one glyph, which a single code never selects), 0xFFFF ending the
// glyph's entry.
// A table cut short would leave the glyphs after the cut without their code points.
[[noreturn]] void TableCutShort(const std::string& path) {
  throw std::runtime_error("font " + path + " is cut short: its Unicode table is incomplete");
}

void ReadPsf1Table(const std::vector<std::uint8_t>& bytes, std::size_t at, PsfFont& font,
                   const std::string& path) {
  for (auto& entry : font.unicode) {
    bool inSequence = false;
    for (;;) {
      if (at + 2 > bytes.size()) TableCutShort(path);
      std::uint16_t value = static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
      at += 2;
      if (value == 0xFFFF) break;
      if (value == 0xFFFE) {
        inSequence = true;
        continue;
      }
      if (!inSequence) entry.push_back(value);
    }
  }
}

// PSF 2: UTF-8 per glyph, 0xFE starting the sequences, 0xFF ending the glyph's entry.
void ReadPsf2Table(const std::vector<std::uint8_t>& bytes, std::size_t at, PsfFont& font,
                   const std::string& path) {
  for (auto& entry : font.unicode) {
    bool inSequence = false;
    for (;;) {
      if (at >= bytes.size()) TableCutShort(path);
      std::uint8_t lead = bytes[at];
      if (lead == 0xFF) {
        ++at;
        break;
      }
      if (lead == 0xFE) {
        inSequence = true;
        ++at;
        continue;
      }
      int extra = lead < 0x80         ? 0
                  : (lead >> 5) == 6  ? 1
                  : (lead >> 4) == 14 ? 2
                  : (lead >> 3) == 30 ? 3
                                      : -1;
      ++at;
      if (extra < 0) continue;  // a stray byte: skipped
      char32_t cp = extra == 0 ? lead : (lead & (0x3F >> extra));
      bool valid = true;
      for (int k = 0; k < extra; ++k) {
        if (at >= bytes.size()) TableCutShort(path);
        if ((bytes[at] & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        cp = (cp << 6) | (bytes[at] & 0x3F);
        ++at;
      }
      if (valid && !inSequence) entry.push_back(cp);
    }
  }
}

// The IBM graphic characters that the control codes 1-31 show on a PC screen.
constexpr char32_t kControlGlyphs[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char32_t kHouse = 0x2302;  // shown for 127

// The letters of code page 850: A-Z, a-z and the accented and other Latin letters above 127.
bool IsLetter(std::uint8_t code) {
  const char32_t cp = Cp850ToUnicode(code);
  if ((cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z')) return true;
  return cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7;
}

ConsoleGlyph ToConsoleGlyph(const std::vector<std::uint8_t>& rows) {
  ConsoleGlyph glyph{};
  for (std::size_t r = 0; r < glyph.size() && r < rows.size(); ++r) glyph[r] = rows[r];
  return glyph;
}

}  // namespace

PsfFont ReadPsfFile(const std::string& path) {
  std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  PsfFont font;
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
    std::uint8_t mode = bytes[2];
    std::size_t height = bytes[3];
    if (height == 0) throw std::runtime_error("font " + path + " has glyphs of height 0");
    std::size_t count = (mode & 0x01) ? 512 : 256;
    font.width = 8;
    font.height = static_cast<int>(height);
    ReadGlyphs(bytes, 4, count, height, font, path);
    if (mode & 0x06) {
      font.hasUnicodeTable = true;
      font.unicode.resize(count);
      ReadPsf1Table(bytes, 4 + count * height, font, path);
    }
    return font;
  }
  if (bytes.size() >= 32 && bytes[0] == 0x72 && bytes[1] == 0xb5 && bytes[2] == 0x4a &&
      bytes[3] == 0x86) {
    std::uint32_t headerSize = Le32(bytes, 8);
    std::uint32_t flags = Le32(bytes, 12);
    std::uint32_t count = Le32(bytes, 16);
    std::uint32_t glyphBytes = Le32(bytes, 20);
    std::uint32_t height = Le32(bytes, 24);
    std::uint32_t width = Le32(bytes, 28);
    if (width == 0 || height == 0 || width > kMaxGlyphSide || height > kMaxGlyphSide) {
      throw std::runtime_error("font " + path + " has glyphs of an unusable size " +
                               std::to_string(width) + " x " + std::to_string(height));
    }
    if (glyphBytes != height * ((width + 7) / 8)) {
      throw std::runtime_error("font " + path + " is damaged: its glyph size does not match " +
                               std::to_string(width) + " x " + std::to_string(height));
    }
    if (count == 0 || count > kMaxGlyphs || headerSize < 32) {
      throw std::runtime_error("font " + path + " is damaged: bad header");
    }
    font.width = static_cast<int>(width);
    font.height = static_cast<int>(height);
    ReadGlyphs(bytes, headerSize, count, glyphBytes, font, path);
    if (flags & 0x01) {
      font.hasUnicodeTable = true;
      font.unicode.resize(count);
      ReadPsf2Table(bytes, headerSize + static_cast<std::size_t>(count) * glyphBytes, font, path);
    }
    return font;
  }
  throw std::runtime_error("font " + path + " is not a PSF console font");
}

ConsoleFont ConsoleFont::Load(const std::string& path) {
  PsfFont psf = ReadPsfFile(path);
  if (psf.width != 8 || psf.height != 16) {
    throw std::runtime_error("font " + path + " has " + std::to_string(psf.width) + " x " +
                             std::to_string(psf.height) + " glyphs; an 8 x 16 font is needed");
  }
  ConsoleFont font;
  if (!psf.hasUnicodeTable) {
    // Code page 850 order: code c is glyph c. A font of fewer glyphs leaves the rest blank.
    font.coverage_.replacementGlyph = false;
    for (std::size_t c = 0; c < 256; ++c) {
      if (c < psf.glyphs.size()) {
        font.glyphs_[c] = ToConsoleGlyph(psf.glyphs[c]);
      } else {
        font.coverage_.Missing(static_cast<std::uint8_t>(c));
      }
    }
    return font;
  }
  std::map<char32_t, std::size_t> glyphOf;
  for (std::size_t g = 0; g < psf.unicode.size(); ++g) {
    for (char32_t cp : psf.unicode[g]) glyphOf.emplace(cp, g);  // the first glyph listing it wins
  }
  auto find = [&](char32_t cp) -> const std::vector<std::uint8_t>* {
    auto it = glyphOf.find(cp);
    return it == glyphOf.end() ? nullptr : &psf.glyphs[it->second];
  };
  const std::vector<std::uint8_t>* replacement = find(0xFFFD);
  if (replacement == nullptr) replacement = find(U'?');
  font.coverage_.replacementGlyph = replacement != nullptr;
  for (int c = 0; c < 256; ++c) {
    const std::vector<std::uint8_t>* rows = nullptr;
    if (c == 0) {
      // NUL shows as a blank cell where the font does not list it.
      rows = find(0);
      if (rows == nullptr) rows = find(U' ');
    } else if (c < 32 || c == 127) {
      rows = find(c == 127 ? kHouse : kControlGlyphs[c]);
      if (rows == nullptr) rows = find(static_cast<char32_t>(c));
    } else {
      rows = find(Cp850ToUnicode(static_cast<unsigned char>(c)));
    }
    if (rows == nullptr) {
      font.coverage_.Missing(static_cast<std::uint8_t>(c));
      rows = replacement;
    }
    if (rows != nullptr) font.glyphs_[c] = ToConsoleGlyph(*rows);
  }
  return font;
}

void ConsoleFont::Coverage::Missing(std::uint8_t code) {
  ++fallbacks;
  if (IsLetter(code)) ++lettersMissing;
  if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')) ++asciiLettersMissing;
}

ConsoleFont ConsoleFont::FromGlyphs(const std::array<ConsoleGlyph, 256>& glyphs) {
  ConsoleFont font;
  font.glyphs_ = glyphs;
  return font;
}

int CodePage850Letters() {
  int letters = 0;
  for (int c = 0; c < 256; ++c) letters += IsLetter(static_cast<std::uint8_t>(c)) ? 1 : 0;
  return letters;
}

std::optional<std::string> CoverageWarning(const ConsoleFont& font) {
  const ConsoleFont::Coverage& coverage = font.FontCoverage();
  // Text in such a font is hard to read: it lacks a letter of A-Z and a-z, or most of the others.
  const int letters = CodePage850Letters();
  if (coverage.asciiLettersMissing == 0 && 2 * coverage.lettersMissing <= letters)
    return std::nullopt;
  return std::to_string(coverage.fallbacks) + " of the 256 codes fall back to " +
         (coverage.replacementGlyph ? "the replacement glyph"
                                    : "a blank (it has no replacement glyph)") +
         ", " + std::to_string(coverage.lettersMissing) + " of code page 850's " +
         std::to_string(letters) + " letters among them";
}

std::string DefaultConsoleFontPath() { return "/usr/share/consolefonts/cp850-8x16.psf.gz"; }

}  // namespace mirak::machine
