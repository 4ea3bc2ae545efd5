// Helpers of the machine core's unit tests: a temporary folder, writing small files, and small PSF
// font fixtures whose glyphs can be told apart.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/console_font.h"
#include "tests/support/temp_folder.h"

namespace mirak::machine::test {

using Bytes = std::vector<std::uint8_t>;

using mirak::test::TempFolder;

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  WriteBytes(path, Bytes(text.begin(), text.end()));
}

inline void WriteGzip(const std::filesystem::path& path, const Bytes& bytes) {
  gzFile file = gzopen(path.c_str(), "wb");
  gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(file);
}

// The rows of fixture glyph g: distinct for every g below 65536, never all blank.
inline std::vector<std::uint8_t> FixtureGlyph(std::size_t g, int height = 16) {
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(height), 0);
  rows[0] = static_cast<std::uint8_t>(g & 0xFF);
  rows[1] = static_cast<std::uint8_t>(0x80 | (g >> 8));
  if (height > 2) rows[static_cast<std::size_t>(height) - 1] = 0x81;
  return rows;
}

inline ConsoleGlyph AsConsoleGlyph(const std::vector<std::uint8_t>& rows) {
  ConsoleGlyph glyph{};
  for (std::size_t r = 0; r < glyph.size() && r < rows.size(); ++r) glyph[r] = rows[r];
  return glyph;
}

// A PSF 1 font of 8 x height glyphs made by FixtureGlyph; with mode bit 0x02 or 0x04 the table
// bytes (16-bit code points, 0xFFFE and 0xFFFF) follow the glyphs as given.
inline Bytes Psf1(std::uint8_t mode, int height, const std::vector<std::uint16_t>& table = {}) {
  Bytes bytes{0x36, 0x04, mode, static_cast<std::uint8_t>(height)};
  const std::size_t count = (mode & 1) ? 512 : 256;
  for (std::size_t g = 0; g < count; ++g) {
    auto rows = FixtureGlyph(g, height);
    bytes.insert(bytes.end(), rows.begin(), rows.end());
  }
  for (std::uint16_t v : table) {
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return bytes;
}

inline void PutLe32(Bytes& bytes, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PSF 2 font of count glyphs; table bytes (UTF-8, 0xFE, 0xFF) follow when flags bit 0 is set.
inline Bytes Psf2(std::uint32_t count, std::uint32_t width, std::uint32_t height,
                  std::uint32_t flags, const Bytes& table = {}) {
  const std::uint32_t rowBytes = (width + 7) / 8;
  Bytes bytes{0x72, 0xb5, 0x4a, 0x86};
  PutLe32(bytes, 0);   // version
  PutLe32(bytes, 32);  // header size
  PutLe32(bytes, flags);
  PutLe32(bytes, count);
  PutLe32(bytes, height * rowBytes);
  PutLe32(bytes, height);
  PutLe32(bytes, width);
  for (std::uint32_t g = 0; g < count; ++g) {
    auto rows = FixtureGlyph(g, static_cast<int>(height));
    for (std::uint8_t row : rows) {
      bytes.push_back(row);
      for (std::uint32_t extra = 1; extra < rowBytes; ++extra) bytes.push_back(0);
    }
  }
  bytes.insert(bytes.end(), table.begin(), table.end());
  return bytes;
}

// A console font whose code c shows fixture glyph c, but for the blank, which shows no ink.
inline ConsoleFont FixtureFont() {
  std::array<ConsoleGlyph, 256> glyphs{};
  for (std::size_t c = 0; c < 256; ++c) glyphs[c] = AsConsoleGlyph(FixtureGlyph(c));
  glyphs[' '] = ConsoleGlyph{};
  return ConsoleFont::FromGlyphs(glyphs);
}

}  // namespace mirak::machine::test
