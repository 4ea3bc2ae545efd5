// Writes the seed corpora of the fuzz targets, fuzz/corpus/<what>/, from the tests' fixtures: KZ7
// pictures from the KZ7 writer, dos.pos files as the shell writes them, the PSF fixture fonts,
// indexed PNGs, videos and command lines and paths as the tests use them. Each seed starts with
// the byte that chooses its target's reading where the target has one.
// Usage: mirak-fuzz-seeds CORPUS_FOLDER
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/dos_pos.h"
#include "common/kz7_writer.h"
#include "common/shell_font_writer.h"
#include "machine/png.h"
#include "tests/support/core_test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using mirak::machine::IndexedImage;

fs::path corpus;

void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(corpus / target);
  std::ofstream out(corpus / target / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void Seed(const std::string& target, const std::string& name, const std::string& text) {
  Seed(target, name, Bytes(text.begin(), text.end()));
}

Bytes With(std::uint8_t first, const Bytes& rest) {
  Bytes bytes{first};
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

Bytes With(std::uint8_t first, const std::string& rest) {
  return With(first, Bytes(rest.begin(), rest.end()));
}

IndexedImage Picture(int width, int height, int seed) {
  IndexedImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i) {
    image.pixels.push_back(static_cast<std::uint8_t>((i / 3 + seed * 5 + i % (seed + 2)) % 16));
  }
  return image;
}

// A PNG of any colour type and bit depth, written with libpng: a small gradient, opaque unless
// the type has alpha (then one pixel is see-through), Adam7-interlaced when asked.
void SeedPng(const std::string& name, int colourType, int bitDepth, bool interlaced) {
  const fs::path path = corpus / "png_picture" / name;
  fs::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return;
  }
  png_init_io(png, file);
  constexpr int kWidth = 7, kHeight = 5;
  png_set_IHDR(png, info, kWidth, kHeight, bitDepth, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 170, 0}, {250, 250, 250}};
    png_set_PLTE(png, info, palette, 4);
    png_byte alpha[1] = {255};
    png_set_tRNS(png, info, alpha, 1, nullptr);
  }
  png_write_info(png, info);
  const int channels = colourType == PNG_COLOR_TYPE_RGB          ? 3
                       : colourType == PNG_COLOR_TYPE_RGBA       ? 4
                       : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                 : 1;
  const int bitsPerPixel = channels * bitDepth;
  std::vector<std::vector<png_byte>> rows(kHeight,
                                          std::vector<png_byte>((kWidth * bitsPerPixel + 7) / 8));
  for (int y = 0; y < kHeight; ++y) {
    for (std::size_t i = 0; i < rows[y].size(); ++i)
      rows[y][i] = static_cast<png_byte>(37 * y + 11 * i);
    if (channels == 2 || channels == 4) {
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t alphaAt =
            static_cast<std::size_t>((x + 1) * bitsPerPixel / 8 - bitDepth / 8);
        for (int b = 0; b < bitDepth / 8; ++b) rows[y][alphaAt + b] = (x == 3 && y == 2) ? 0 : 255;
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mirak-fuzz-seeds CORPUS_FOLDER\n";
    return 2;
  }
  corpus = argv[1];
  using mirak::EncodeKZ7;
  using mirak::KZ7FromRunBytes;

  // KZ7 pictures, as they are (odd first byte) and as descriptions for the writer (even).
  const Bytes pictures[] = {EncodeKZ7(Picture(20, 12, 1)),
                            EncodeKZ7(Picture(14, 15, 2)),
                            EncodeKZ7(Picture(3, 2, 0)),
                            KZ7FromRunBytes(16, 2, {{0x1F, 0x2F, 0x30, 0x10, 0x05, 0x4F}}),
                            KZ7FromRunBytes(-3, 2, {{0x12, 0x34}}),
                            Bytes{'K', 'Z', '7'}};
  int n = 0;
  for (const Bytes& picture : pictures) {
    const std::string name = "picture" + std::to_string(n++);
    Seed("kz7_novar", name, With(1, picture));
    Seed("kz7_zeiko", name, With(1, picture));
    Seed("shown_file", name, With(1, picture));
  }
  Seed("shown_file", "cursor",
       With(1, Bytes{1, 2, 3, 16, 16, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 16}));
  Seed("shown_file", "written", With(0, Bytes{9, 17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  Seed("kz7_novar", "written", With(0, Bytes{7, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  Seed("kz7_zeiko", "written", With(0, Bytes{20, 16, 9, 8, 7, 6, 5, 4, 3, 2, 1}));

  // The video maker's run: the number of pictures and the count's form, then each picture as its
  // kind (0 missing, 1 written, 2 the magic and bytes, 3 bytes) and its description.
  auto raw = [](std::uint8_t kind, const Bytes& bytes) {
    Bytes out{kind, static_cast<std::uint8_t>(bytes.size() & 0xFF),
              static_cast<std::uint8_t>(bytes.size() >> 8)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
  };
  auto afterMagic = [](const Bytes& picture) { return Bytes(picture.begin() + 3, picture.end()); };
  auto run = [](std::uint8_t pictures, std::uint8_t count, std::initializer_list<Bytes> parts) {
    Bytes out{pictures, count};
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const Bytes worked = KZ7FromRunBytes(2, 1, {{0x52}});
  Seed("novar_run", "worked_example", run(0, 0, {raw(2, afterMagic(worked))}));
  Seed("novar_run", "three_written",
       run(2, 0,
           {Bytes{1, 5, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
            Bytes{1, 5, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0},
            raw(2, afterMagic(EncodeKZ7(Picture(5, 3, 1))))}));
  Seed("novar_run", "second_missing", run(1, 2, {raw(2, afterMagic(worked)), Bytes{0}}));
  Seed("novar_run", "not_kz7", run(1, 3, {raw(3, Bytes{'G', 'I', 'F', 0, 2, 0, 1, 0x52})}));
  Seed("novar_run", "wide_row",
       run(0, 0, {raw(2, afterMagic(KZ7FromRunBytes(255, 1, Bytes(18, 0x3F))))}));

  // Items and lines: the order of reads, a NUL, the file.
  Seed("read_item", "mixed",
       With(0, std::string("\x00\x03\x04\x01\x02\x05\x00\x03", 8) + '\0' +
                   "1.5,-2,\"ab, c\"\r\n&HFF 12 \"x\"\r\nline\r\n3E2\x1A"));
  Seed("read_item", "items",
       With(0, std::string("\x00\x00\x00\x02\x03", 5) + '\0' + " 7 , 8\r\n40000\r\n"));
  Seed("read_item", "lines", With(1, std::string("eins\r\nzwei\r\n\r\ndrei")));
  Seed("read_item", "lines-lf",
       With(1, std::string("a\nb\rc\r\n\x1A"
                           "d")));
  Seed("read_item", "roundtrip",
       With(2, Bytes{3, 1, 2, 3, 4, 0x40, 0x49, 0x0F, 0xDB, 'h', 'i', '\\', 9}));

  for (const char* number :
       {"1.5", "-&HFFFF", "&H7fff", "1E+07", "1 2", ".5D-3", "  -0", "-1.25e-40",
        "12345678901234567890", "3.402823E+38", "1D308", "9e999", "0.1", "-32768"}) {
    static int n = 0;
    Seed("text_to_number", "number" + std::to_string(n++), std::string(number));
  }

  // dos.pos as the shell writes it, for six (0) and nine (1) items, and the marker.
  mirak::WindowPlacement items;
  items.left = 120;
  items.bottom = 80.5;
  items.width = 400;
  items.height = 300;
  Seed("window_protocol", "six", With(0, mirak::DosPosText(items, false, 6)));
  Seed("window_protocol", "nine", With(1, mirak::DosPosText(items)));
  Seed("window_protocol", "nine-one-line", With(1, mirak::DosPosText(items, true)));
  Seed("window_protocol", "marker", With(1, mirak::DosPosNoWindow()));
  Seed("window_protocol", "written",
       With(2, Bytes{1, 0, 0x42, 0xF0, 0, 0, 0x43, 0x48, 0, 0, 'M', 'I', '\\', 5, 7}));

  // DrawFontText: the string, "\" and a byte to end it, the font file, then the four numbers
  // (taken from the end): background, ink, y, x.
  {
    mirak::GlyphTable glyphs{};
    for (std::size_t c = 0; c < 256; ++c)
      glyphs[c] = mirak::machine::test::AsConsoleGlyph(mirak::machine::test::FixtureGlyph(c));
    Bytes font = mirak::ShellFontFromGlyphs(glyphs);
    std::string text =
        "Weiter Zur\x81"
        "ck\\x";
    Bytes seed(text.begin(), text.end());
    seed.insert(seed.end(), font.begin(), font.end());
    seed.insert(seed.end(), {1, 15, 100, 40});
    Seed("font_text", "shell-font", seed);
    Bytes shortFont{'A', 'b', '\\', 'x', 0xFF, 0x81, 0x42, 3, 9, 20, 20};
    Seed("font_text", "short-font", shortFont);
  }

  Seed("mouse_script", "clicks",
       std::string("# click on Weiter\n320 240\n= L\n=\n500 400 L\r\n\n10 10 LR\n-5 700 R\n"));
  Seed("mouse_script", "bad", std::string("320\n"));

  for (const char* line : {"echo hallo > X.TXT", "copy A.TXT SUB\\", "copy A.TXT B.TXT",
                           "del B.TXT", "mem /c | copy con X", "echo a >> A.TXT",
                           "copy A.TXT ..\\..\\OUT.TXT", "echo j | copy SUB\\C.TXT A.TXT > NUL",
                           "del SUB\\*.*", "type A.TXT", "mem /c >> \\SUB\\M.TXT"}) {
    static int n = 0;
    Seed("command_line", "line" + std::to_string(n++), std::string(line));
  }

  // The video maker's copy line: NUL, then source, target, the contents, the letters' cases.
  Seed("command_line", "copy-line",
       With(0, std::string("\x01\x03zwei\r\nZeilen\r\n\x1a\\xyz\x55\xAA")));

  for (const char* path :
       {"C:\\SUB\\A.TXT", "..\\..\\..\\etc\\passwd", "d:new.txt", "\\mirak\\daten\\..\\DATEN\\X",
        "c:/sub/deep/../../README.TXT", "Deep\\F.TXT ", "D:\\..\\c\\x"}) {
    static int n = 0;
    ++n;
    // Odd first bytes create a file through the path.
    Seed("dos_path", "path" + std::to_string(n), With(n % 2, std::string(path)));
  }

  Seed("zrq_video", "empty-run", Bytes{0x0D, 0x0A});
  Seed("zrq_video", "two-blocks",
       Bytes{'Q', 'M', ' ', 0, 3, 0x20, 0, 0, 4, 5, 2, 15, 1, 1, 7, 0, 1, 0x20, 0, 0, 0});
  Seed("zrq_video", "damaged", Bytes{'Q', 'M', ' ', 0, 2, 0x20, 1, 1, 16, 0, 0});

  // The GIF writer's frames come from FuzzedDataProvider: bytes of a fixed pseudo-random
  // sequence, short and long, give small and larger videos to start from.
  for (const std::size_t length : {48u, 300u, 2000u}) {
    Bytes bytes(length);
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(length);
    for (std::uint8_t& b : bytes) {
      state = state * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(state >> 24);
    }
    Seed("gif_frames", "frames-" + std::to_string(length), bytes);
  }

  const fs::path png = corpus / "png_picture" / "picture.png";
  fs::create_directories(png.parent_path());
  mirak::machine::WriteIndexedPng(png, Picture(9, 5, 3));
  mirak::machine::WriteIndexedPng(corpus / "png_picture" / "pixel.png", Picture(1, 1, 0));
  SeedPng("grey1.png", PNG_COLOR_TYPE_GRAY, 1, false);
  SeedPng("grey4-interlaced.png", PNG_COLOR_TYPE_GRAY, 4, true);
  SeedPng("grey16.png", PNG_COLOR_TYPE_GRAY, 16, false);
  SeedPng("grey-alpha.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false);
  SeedPng("rgb8.png", PNG_COLOR_TYPE_RGB, 8, false);
  SeedPng("rgb16-interlaced.png", PNG_COLOR_TYPE_RGB, 16, true);
  SeedPng("rgba8.png", PNG_COLOR_TYPE_RGBA, 8, false);
  SeedPng("rgba16.png", PNG_COLOR_TYPE_RGBA, 16, false);
  SeedPng("palette2-trns.png", PNG_COLOR_TYPE_PALETTE, 2, false);

  using mirak::machine::test::Psf1;
  using mirak::machine::test::Psf2;
  Seed("psf_font", "psf1", With(0, Psf1(0, 16)));
  Seed("psf_font", "psf1-table-gz",
       With(1, Psf1(2, 16, {0x41, 0xFFFF, 0x42, 0x263A, 0xFFFE, 0x43, 0xFFFF})));
  Seed("psf_font", "psf1-8x8", With(0, Psf1(0, 8)));
  Seed("psf_font", "psf2",
       With(0, Psf2(3, 8, 16, 1, {'a', 0xFF, 0xC3, 0xA4, 0xFE, 'b', 0xFF, 0xFF})));
  Seed("psf_font", "psf2-wide", With(0, Psf2(2, 10, 16, 0)));
  return 0;
}
