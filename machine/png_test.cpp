// Tests of the indexed PNG files: what is written (bit depth, palette, indices), reading back,
// refusing other PNGs, and screenshots of both screen modes.
#include "machine/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "machine/machine.h"
#include "machine/screen.h"
#include "tests/support/core_test_support.h"

namespace mirak::machine {
namespace {

// Writes PNGs into temporary folders and checks them from two sides: Inspect reads header, palette
// and text with plain libpng calls, while ReadIndexedPng must return the same indices. Files the
// writer cannot produce, such as grey or 2-bit ones, come from libpng's simplified png_image
// interface. The failure tests check the message or that nothing stays in the folder. Stripes
// supplies the usual picture: its indices run through 0 to 15 and shift by 3 from row to row, so
// swapped rows or a wrong row length would show.
IndexedImage Stripes(int width, int height) {
  IndexedImage image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.pixels.push_back(static_cast<std::uint8_t>((x + 3 * y) % 16));
  }
  return image;
}

// Header and palette of a PNG as libpng sees them.
struct PngFacts {
  int width = 0, height = 0, bitDepth = 0, colorType = 0;
  std::vector<png_color> palette;
  std::vector<std::pair<std::string, std::string>> texts;  // the text chunks before the pixels
};

// Goes to libpng directly, so that the writer is not judged by the reader it shares a file with. A
// file that cannot be opened gives zeros and empty lists, and an error in libpng jumps past the
// rest to the cleanup, so the expectations in the tests fail rather than the program.
PngFacts Inspect(const std::filesystem::path& path) {
  PngFacts facts;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return facts;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    facts.width = static_cast<int>(png_get_image_width(png, info));
    facts.height = static_cast<int>(png_get_image_height(png, info));
    facts.bitDepth = png_get_bit_depth(png, info);
    facts.colorType = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int count = 0;
    // The palette belongs to info and is freed with it below, so it is copied.
    if (png_get_PLTE(png, info, &palette, &count) != 0)
      facts.palette.assign(palette, palette + count);
    png_textp texts = nullptr;
    const int textCount = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < textCount; ++i) facts.texts.emplace_back(texts[i].key, texts[i].text);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return facts;
}

// A software name goes into one Software text chunk; without one (screenshots) there is no text
// at all, so a screenshot's bytes stay what they were. Both read back alike.
TEST(PngTest, SoftwareChunkOnlyWhereAsked) {
  test::TempFolder folder;
  const IndexedImage image = Stripes(9, 4);
  WriteIndexedPng(folder / "plain.png", image);
  // Asks for the 17th palette entry as well, though no pixel uses 16, so the name and the
  // transparent entry are tried together.
  WriteIndexedPng(folder / "named.png", image, true, OutputFile::Dash::kFileName, "mirak 9.8.7");
  EXPECT_TRUE(Inspect(folder / "plain.png").texts.empty());
  const std::vector<std::pair<std::string, std::string>> named{{"Software", "mirak 9.8.7"}};
  EXPECT_EQ(Inspect(folder / "named.png").texts, named);
  EXPECT_EQ(ReadIndexedPng(folder / "named.png").pixels, image.pixels);
}

TEST(PngTest, WritesEightBitPaletteWithTheSixteenColoursAndReadsBack) {
  test::TempFolder folder;
  // A width of 37 is no multiple of 8 or 16, so a row length rounded up somewhere would break the
  // comparison.
  const IndexedImage image = Stripes(37, 5);
  WriteIndexedPng(folder / "stripes.png", image);
  PngFacts facts = Inspect(folder / "stripes.png");
  EXPECT_EQ(facts.width, 37);
  EXPECT_EQ(facts.height, 5);
  EXPECT_EQ(facts.bitDepth, 8);
  EXPECT_EQ(facts.colorType, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(facts.palette.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    // The expected values are computed from the 6-bit palette, not taken from VgaPalette8, which
    // the writer itself uses: 21 * 255 / 63 = 85 and 42 * 255 / 63 = 170.
    const PaletteEntry& six = VgaPalette6()[i];
    EXPECT_EQ(facts.palette[i].red, six.r * 255 / 63) << i;
    EXPECT_EQ(facts.palette[i].green, six.g * 255 / 63) << i;
    EXPECT_EQ(facts.palette[i].blue, six.b * 255 / 63) << i;
  }
  // Entry 6 is 42, 21, 0 in 6 bits, which gives 170, 85, 0, or AA, 55, 00 in hex.
  EXPECT_EQ((facts.palette[6].red << 16) | (facts.palette[6].green << 8) | facts.palette[6].blue,
            0xAA5500);  // brown
  IndexedImage back = ReadIndexedPng(folder / "stripes.png");
  EXPECT_EQ(back.width, 37);
  EXPECT_EQ(back.height, 5);
  EXPECT_EQ(back.pixels, image.pixels);
  // The last pixel of the picture: 48 % 16 = 0.
  EXPECT_EQ(back.At(36, 4), (36 + 12) % 16);
  // Commit renames the temporary file, so nothing may remain under the .part name.
  EXPECT_FALSE(std::filesystem::exists(folder / "stripes.png.part"));
}

TEST(PngTest, ReadsPalettePngsOfFewerBits) {
  test::TempFolder folder;
  png_image written{};
  written.version = PNG_IMAGE_VERSION;
  written.width = 9;
  written.height = 2;
  written.format = PNG_FORMAT_RGB_COLORMAP;
  written.colormap_entries = 4;  // libpng writes four entries in 2 bits per pixel
  // Black, red, green and blue, three bytes each. They differ from the 16-colour palette, which
  // the reader does not mind, as it checks indices only.
  const std::uint8_t colormap[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  std::vector<std::uint8_t> indices(18);
  // Nine pixels of 2 bits end one pixel into a third byte, and the second row starts with index 1,
  // so the unpacking is tried on an uneven row.
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % 4);
  ASSERT_NE(png_image_write_to_file(&written, (folder / "small.png").c_str(), 0, indices.data(), 0,
                                    colormap),
            0);
  // Makes sure that the file really has fewer bits; at 8 the unpacking branch of ReadPng would not
  // run.
  ASSERT_LT(Inspect(folder / "small.png").bitDepth, 8);
  EXPECT_EQ(ReadIndexedPng(folder / "small.png").pixels, indices);
}

TEST(PngTest, RefusesWhatIsNoIndexedPngOfTheSixteenColours) {
  test::TempFolder folder;
  png_image gray{};
  gray.version = PNG_IMAGE_VERSION;
  gray.width = 4;
  gray.height = 4;
  gray.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> pixels(16, 3);
  ASSERT_NE(
      png_image_write_to_file(&gray, (folder / "gray.png").c_str(), 0, pixels.data(), 0, nullptr),
      0);
  png_image wide{};
  wide.version = PNG_IMAGE_VERSION;
  wide.width = 4;
  wide.height = 4;
  wide.format = PNG_FORMAT_RGB_COLORMAP;
  // 32 entries of three bytes make the 96 bytes of the colormap. With 17 or more entries the
  // reader allows index 16, and 20 still has to be refused.
  wide.colormap_entries = 32;
  std::vector<std::uint8_t> colormap(96, 7);
  std::vector<std::uint8_t> high(16, 20);  // index 20: beyond the 16 colours
  ASSERT_NE(png_image_write_to_file(&wide, (folder / "wide.png").c_str(), 0, high.data(), 0,
                                    colormap.data()),
            0);
  test::WriteText(folder / "text.png", "not a picture");
  test::Bytes cut;
  {
    WriteIndexedPng(folder / "good.png", Stripes(64, 64));
    std::ifstream in(folder / "good.png", std::ios::binary);
    cut.assign(std::istreambuf_iterator<char>(in), {});
    // Half the file lacks the closing chunk, so one of the two ReadPng runs must fail.
    cut.resize(cut.size() / 2);
    test::WriteBytes(folder / "cut.png", cut);
  }
  struct Case {
    const char* name;
    const char* reason;
  };
  // The cases end at different checks: gray.png at the colour type, wide.png at the indices after
  // a full read, and text.png at the signature in the first run.
  for (const Case& c : {Case{"gray.png", "not an indexed"}, Case{"wide.png", "colour index 20"},
                        Case{"text.png", "cannot read"}, Case{"cut.png", "cannot read"},
                        Case{"missing.png", "cannot read"}}) {
    // Caught by hand instead of with EXPECT_THROW because the message matters: it must give the
    // reason and name the file. ADD_FAILURE lets the loop go on to the next case.
    try {
      ReadIndexedPng(folder / c.name);
      ADD_FAILURE() << c.name << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

TEST(PngTest, RefusesToWriteBadImagesOrIntoMissingFolders) {
  test::TempFolder folder;
  IndexedImage bad = Stripes(4, 4);
  // One above the highest index; 16 is allowed only with noColour, which is off by default.
  bad.pixels[5] = 16;
  EXPECT_THROW(WriteIndexedPng(folder / "bad.png", bad), std::runtime_error);
  IndexedImage shortImage = Stripes(4, 4);
  // Leaves 15 pixels for a 4 x 4 picture.
  shortImage.pixels.pop_back();
  EXPECT_THROW(WriteIndexedPng(folder / "short.png", shortImage), std::runtime_error);
  EXPECT_THROW(WriteIndexedPng(folder / "no/where.png", Stripes(4, 4)), std::runtime_error);
  // The first two images are refused before a writer exists, and the third has no folder to go to,
  // so no file may appear, not even a temporary one.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(PngTest, ScreenshotsShowEitherModeAsIndices) {
  test::TempFolder folder;
  ConsoleFont font = test::FixtureFont();
  Screen screen(font);
  screen.SetTextColor(10);
  screen.PutCharacter('M');
  WriteScreenshot(screen, folder / "text.png");
  IndexedImage text = ReadIndexedPng(folder / "text.png");
  std::vector<std::uint8_t> rendered;
  int width = 0, height = 0;
  screen.Render(rendered, width, height);
  EXPECT_EQ(text.width, 640);
  EXPECT_EQ(text.height, 400);
  // Shows that the file carries Render's output unchanged; the single pixels below then check
  // Render itself.
  EXPECT_EQ(text.pixels, rendered);
  EXPECT_EQ(text.At(0, 0), 0);  // 'M' is 0x4D in the fixture glyph's first row
  // 0x4D is 01001101 in binary: the clear highest bit leaves pixel 0 in background 0, and the next
  // bit gives pixel 1 the text colour 10.
  EXPECT_EQ(text.At(1, 0), 10);
  EXPECT_EQ(text.At(0, 1), 10);  // row 1 of every fixture glyph has bit 7 set

  screen.SetGraphicsMode();
  // The last pixel of the plane, at 479 * 640 + 639 = 307199 of 307200, where a picture cut short
  // would show.
  screen.SetPixel(639, 479, 13);
  screen.SetSpan(0, 4, 0, 6);
  WriteScreenshot(screen, folder / "graphics.png");
  IndexedImage graphics = ReadIndexedPng(folder / "graphics.png");
  EXPECT_EQ(graphics.width, 640);
  EXPECT_EQ(graphics.height, 480);
  EXPECT_EQ(graphics.At(639, 479), 13);
  // The span includes both ends, so column 4 is coloured and column 5 is not.
  EXPECT_EQ(graphics.At(4, 0), 6);
  EXPECT_EQ(graphics.At(5, 0), 0);
}

}  // namespace
}  // namespace mirak::machine
