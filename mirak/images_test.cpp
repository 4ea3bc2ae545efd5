// Unit tests of mirak's pictures: the nearest-colour cache against the plain search, error
// diffusion, PNG rows against libpng's whole-image reading for every kind of PNG, the refusals of
// "mirak picture", animated GIFs read back frame by frame, and the decoding of KZ7 pictures and
// cursor files for "mirak show".
#include "mirak/images.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "common/kz7_writer.h"
#include "machine/screen.h"
#include "mirak/show.h"
#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using Folder = test::TempFolder;

TEST(NearestColourCache, AnswersAsThePlainSearchForEveryColour) {
  const NearestColourCache cache;
  for (std::uint32_t colour = 0; colour < (1u << 24); ++colour) {
    const auto r = static_cast<std::uint8_t>(colour >> 16);
    const auto g = static_cast<std::uint8_t>(colour >> 8);
    const auto b = static_cast<std::uint8_t>(colour);
    const std::uint8_t cached = cache(r, g, b);
    if (cached != NearestColour(r, g, b))
      FAIL() << "colour " << std::hex << colour << ": " << int{cached};
  }
}

Bytes Rgba(int width, int height, std::array<std::uint8_t, 3> colour) {
  Bytes rgba;
  for (int i = 0; i < width * height; ++i)
    rgba.insert(rgba.end(), {colour[0], colour[1], colour[2], 255});
  return rgba;
}

Bytes MapAll(const Bytes& rgba, int width, int height, bool dither) {
  ColourMapper mapper(width, dither);
  Bytes indices(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    mapper.MapRow(std::span(rgba).subspan(static_cast<std::size_t>(y) * width * 4, width * 4),
                  std::span(indices).subspan(static_cast<std::size_t>(y) * width, width));
  }
  return indices;
}

TEST(ColourMapper, DitherSpreadsTheErrorAsFloydAndSteinberg) {
  // Grey 64 lies between black (0) and dark grey (85). Worked by hand: (0,0) takes 8, error -21;
  // (1,0) sees 64 - 147/16 -> 55, takes 8, error -30; (0,1) sees 64 - 195/16 -> 52, takes 8,
  // error -33; (1,1) sees 64 - (21 + 150 + 231)/16 -> 39 and takes black.
  EXPECT_EQ(MapAll(Rgba(2, 2, {64, 64, 64}), 2, 2, true), (Bytes{8, 8, 8, 0}));
  EXPECT_EQ(MapAll(Rgba(2, 2, {64, 64, 64}), 2, 2, false), (Bytes{8, 8, 8, 8}));

  // A palette colour carries no error; any other colour keeps its mean over an area.
  EXPECT_EQ(MapAll(Rgba(16, 16, {170, 85, 0}), 16, 16, true), Bytes(256, 6));
  const std::array<std::uint8_t, 3> colour{200, 120, 40};
  const Bytes indices = MapAll(Rgba(64, 64, colour), 64, 64, true);
  std::array<double, 3> mean{};
  for (std::uint8_t index : indices) {
    const auto& p = machine::VgaPalette8()[index];
    mean[0] += p.r;
    mean[1] += p.g;
    mean[2] += p.b;
  }
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[c] / indices.size(), colour[c], 2.0) << c;
}

// A PNG of the given kind made with libpng's row writer.
struct PngKind {
  const char* name;
  int colorType;
  int bitDepth;
  bool interlaced = false;
  double gamma = 0;  // a gAMA chunk when set
  bool transparentEntry = false;
  bool srgb = false;        // an sRGB chunk
  int paletteEntries = 16;  // a palette picture's indices go up to 15 (bit depth 4 and 8)
};

void WriteKind(const fs::path& path, const PngKind& kind, int width, int height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, kind.bitDepth, kind.colorType,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
      palette[i] = {static_cast<png_byte>(i * 17), static_cast<png_byte>(255 - i * 13),
                    static_cast<png_byte>(i * 7)};
    png_set_PLTE(png, info, palette, kind.paletteEntries);
    png_set_check_for_invalid_index(png, 0);
    if (kind.transparentEntry) {
      png_byte alpha[1] = {0};
      png_set_tRNS(png, info, alpha, 1, nullptr);
    }
  }
  if (kind.gamma != 0) png_set_gAMA(png, info, kind.gamma);
  if (kind.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::mt19937 random(7);
  std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(rowBytes));
  for (auto& row : rows)
    for (auto& byte : row) byte = static_cast<std::uint8_t>(random());
  if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
    for (auto& row : rows)
      for (auto& byte : row) byte &= kind.bitDepth == 8 ? 0x0F : 0xFF;
  }
  for (int pass = 0; pass < passes; ++pass)
    for (auto& row : rows) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// libpng's whole-image reader takes a 16-bit picture without a gamma of its own as linear; the row
// reader takes it as sRGB, as the same picture marked sRGB reads.
TEST(PngRowReader, RowsAreWhatTheWholeImageReaderGivesAndAnUnmarkedPictureIsSrgb) {
  const std::vector<PngKind> kinds = {
      {"rgb 8", PNG_COLOR_TYPE_RGB, 8},
      {"rgba 8", PNG_COLOR_TYPE_RGBA, 8},
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
      {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
      {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},
      {"palette 4 with a transparent entry", PNG_COLOR_TYPE_PALETTE, 4, false, 0, true},
      {"rgb 16", PNG_COLOR_TYPE_RGB, 16},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
      {"rgba 16", PNG_COLOR_TYPE_RGBA, 16},
      {"rgb 8 with gamma 1/1.8", PNG_COLOR_TYPE_RGB, 8, false, 1 / 1.8},
      {"rgb 16 with gamma 1/2.2", PNG_COLOR_TYPE_RGB, 16, false, 1 / 2.2},
      {"rgb 16 with gamma 1 (linear)", PNG_COLOR_TYPE_RGB, 16, false, 1.0},
      {"rgb 8 interlaced", PNG_COLOR_TYPE_RGB, 8, true},
  };
  Folder folder;
  const int width = 37;
  const int height = 11;
  for (const PngKind& kind : kinds) {
    const fs::path path = folder / "kind.png";
    WriteKind(path, kind, width, height);
    fs::path expectedFrom = path;
    if (kind.bitDepth == 16 && kind.gamma == 0) {
      PngKind marked = kind;
      marked.srgb = true;
      expectedFrom = folder / "marked.png";
      WriteKind(expectedFrom, marked, width, height);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, expectedFrom.c_str())) << kind.name;
    image.format = PNG_FORMAT_RGBA;
    Bytes whole(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, whole.data(), 0, nullptr)) << kind.name;
    PngRowReader reader(path);
    ASSERT_EQ(reader.Width(), width);
    ASSERT_EQ(reader.Height(), height);
    for (int y = 0; y < height; ++y) {
      const auto row = reader.NextRow();
      ASSERT_EQ(Bytes(row.begin(), row.end()),
                Bytes(whole.begin() + y * width * 4, whole.begin() + (y + 1) * width * 4))
          << kind.name << ", row " << y;
    }
  }
}

// The reason a picture is refused, or "" when every row reads.
std::string Refusal(const fs::path& path) {
  try {
    const auto rows = OpenPictureRows(path);
    for (int y = 0; y < rows->Height(); ++y) rows->NextRow();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

Bytes FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(OpenPictureRows, BrokenFilesSayWhatIsWrong) {
  Folder folder;
  WriteKind(folder / "good.png", {"rgb 8", PNG_COLOR_TYPE_RGB, 8}, 40, 30);
  const Bytes good = FileBytes(folder / "good.png");
  ASSERT_EQ(Refusal(folder / "good.png"), "");
  // The first IDAT chunk: its length, type, data and CRC.
  std::size_t idat = 8;
  while (std::memcmp(&good[idat + 4], "IDAT", 4) != 0)
    idat += 12 + (good[idat] << 24 | good[idat + 1] << 16 | good[idat + 2] << 8 | good[idat + 3]);
  Bytes badCrc = good;
  const std::size_t idatLength =
      good[idat] << 24 | good[idat + 1] << 16 | good[idat + 2] << 8 | good[idat + 3];
  badCrc[idat + 8 + idatLength] ^= 0x55;  // its CRC
  Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(idat + 20));
  WriteKind(folder / "badpal.png",
            {"palette of 4", PNG_COLOR_TYPE_PALETTE, 4, false, 0, false, false, 4}, 16, 4);
  fs::create_directories(folder / "pictures.png");

  const struct {
    const char* name;
    Bytes bytes;
    std::string reason;
  } cases[] = {
      {"empty.png", {}, "the file is empty"},
      {"cut.png", cut, "the PNG file ends early (at byte " + std::to_string(cut.size()) + ")"},
      {"crc.png", badCrc, "the PNG file is damaged (chunk IDAT)"},
      {"text.png", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a PNG or JPEG picture"},
      {"gif.png", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "not a PNG or JPEG picture"},
      {"jpeg.png", Bytes{0xFF, 0xD8, 0xFF}, "the JPEG file ends early (at byte 3)"},
      {"signature.png", Bytes{0x89, 'P', 'N'}, "the PNG file ends early (at byte 3)"},
      {"jpeg.jpg", Bytes{0xFF, 0xD8}, "the JPEG file ends early (at byte 2)"},
  };
  for (const auto& c : cases) {
    WriteBytes(folder / c.name, c.bytes);
    EXPECT_EQ(Refusal(folder / c.name), (folder / c.name).string() + ": " + c.reason);
  }
  EXPECT_EQ(Refusal(folder / "pictures.png"),
            (folder / "pictures.png").string() + ": Is a directory");
  const std::string palette = Refusal(folder / "badpal.png");
  EXPECT_NE(palette.find("beyond its palette of 4 colours"), std::string::npos) << palette;
  EXPECT_NE(palette.find("row 0 has a pixel of palette index"), std::string::npos) << palette;
  WriteKind(folder / "badpal-interlaced.png",
            {"palette of 4 interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, 0, false, false, 4}, 16,
            4);
  EXPECT_NE(Refusal(folder / "badpal-interlaced.png").find("beyond its palette of 4 colours"),
            std::string::npos);
  WriteKind(folder / "fullpal-interlaced.png",
            {"palette of 16 interlaced", PNG_COLOR_TYPE_PALETTE, 8, true}, 16, 4);
  EXPECT_EQ(Refusal(folder / "fullpal-interlaced.png"), "");
}

// A refused PNG leaves no file open and nothing of libpng behind (the sanitizer build sees the
// memory; every build sees the descriptor).
TEST(PngRowReader, RefusalReleasesTheFile) {
  Folder folder;
  std::ofstream(folder / "not.png") << "N";
  auto openFiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openFiles();
  for (int i = 0; i < 3; ++i) EXPECT_THROW(PngRowReader(folder / "not.png"), std::runtime_error);
  EXPECT_EQ(openFiles(), before);
}

TEST(PngRowReader, RefusesAnInterlacedPictureTooLargeToHoldBeforeTakingItsMemory) {
  Folder folder;
  const PngKind kind{"grey 1 interlaced", PNG_COLOR_TYPE_GRAY, 1, true};
  WriteKind(folder / "big.png", kind, 4096, 2049);  // one row over the limit
  try {
    PngRowReader reader(folder / "big.png");
    FAIL() << "read a picture of " << reader.Width() << " x " << reader.Height();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("interlaced PNG picture of 4096 x 2049 is too large"),
              std::string::npos)
        << e.what();
  }
  WriteKind(folder / "small.png", kind, 300, 200);
  PngRowReader reader(folder / "small.png");
  EXPECT_EQ(reader.NextRow().size(), 300u * 4);
}

TEST(CheckPictureOutputs, RefusesOutputsThatAreInputsOrNoKZ7) {
  Folder folder;
  std::ofstream(folder / "a.png") << "png";
  const fs::path a = folder / "a.png";
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
    std::vector<fs::path> outputs;
    const char* refusal;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {"KZ7", {a}, {folder / "OUT.KZ7"}, nullptr},
      {"kz7 in lower case", {a}, {folder / "out.kz7"}, nullptr},
      {"another image", {a}, {folder / "b.png"}, "not be a .KZ7 file"},
      {"no extension", {a}, {folder / "OUT"}, "not be a .KZ7 file"},
      {"KZ7 within the name", {a}, {folder / "OUT.KZ7.png"}, "not be a .KZ7 file"},
      {"the input itself", {folder / "x.kz7"}, {folder / "x.kz7"}, "overwrite the image"},
      {"the input by another path", {a}, {folder / "sub" / ".." / "a.png"}, "not be a .KZ7"},
      {"a series over an input",
       {a, folder / "A2.KZ7"},
       {folder / "A1.KZ7", folder / "sub" / ".." / "A2.KZ7"},
       "overwrite the image"},
  };
  for (const Case& c : cases) {
    try {
      CheckPictureOutputs(c.inputs, c.outputs);
      EXPECT_EQ(c.refusal, nullptr) << c.name << " was accepted";
    } catch (const std::runtime_error& error) {
      ASSERT_NE(c.refusal, nullptr) << c.name << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos)
          << c.name << ": " << error.what();
    }
  }
  // The same file through a link is the same file.
  fs::create_symlink(a, folder / "LINK.KZ7");
  EXPECT_THROW(CheckPictureOutputs({a}, {folder / "LINK.KZ7"}), std::runtime_error);
}

TEST(GifDelay, AtLeastTwoHundredthsAlternatingToTheMeanAsked) {
  const struct {
    int rate;
    std::vector<int> first;
  } cases[] = {
      {30, {3, 3, 4, 3, 3, 4}}, {7, {14, 14, 15, 14, 14, 14, 15}},
      {10, {10, 10, 10}},       {1, {100, 100}},
      {50, {2, 2, 2}},          {40, {2, 3, 2, 3}},
      {100, {2, 2, 2}},  // above 50: played at 50
  };
  for (const auto& c : cases) {
    std::vector<int> delays;
    for (std::size_t k = 0; k < c.first.size(); ++k) delays.push_back(GifDelay(c.rate, k));
    EXPECT_EQ(delays, c.first) << "rate " << c.rate;
  }
  // Every rate: any rate frames in a row last one second (0.2 s above 50), none less than 2.
  for (int rate = 1; rate <= 100; ++rate) {
    const int played = std::min(rate, kMaxGifRate);
    for (std::uint64_t start : {0ull, 1ull, 17ull, 1000003ull}) {
      int total = 0;
      for (std::uint64_t k = start; k < start + static_cast<std::uint64_t>(played); ++k) {
        ASSERT_GE(GifDelay(rate, k), 2) << rate;
        total += GifDelay(rate, k);
      }
      ASSERT_EQ(total, 100) << "rate " << rate << " from frame " << start;
    }
  }
}

TEST(AnimatedGifWriter, FramesReadBackAsTheyWereWhateverChanged) {
  Folder folder;
  const int width = 9;
  const int height = 7;
  std::vector<Bytes> frames;
  Bytes frame(width * height, 0);
  std::mt19937 random(3);
  for (int i = 0; i < 12; ++i) {
    // Unchanged frames, one changed pixel in a corner, scattered changes, a whole new frame.
    if (i == 3) frame[width * height - 1] = 15;
    if (i == 4) frame[0] = 1;
    if (i > 5 && i < 10)
      for (int k = 0; k < 4; ++k)
        frame[random() % frame.size()] = static_cast<std::uint8_t>(random() % 16);
    if (i == 10)
      for (auto& p : frame) p = static_cast<std::uint8_t>(random() % 16);
    frames.push_back(frame);
  }
  const fs::path path = folder / "clip.gif";
  AnimatedGifWriter writer(path, width, height, 30);
  for (const Bytes& pixels : frames) writer.AddFrame({width, height, pixels});
  writer.Finish();

  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, static_cast<int>(frames.size()));
  EXPECT_EQ(gif->SWidth, width);
  Bytes shown(width * height, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, GifDelay(30, static_cast<std::uint64_t>(i)));
    const GifImageDesc& at = image.ImageDesc;
    for (int y = 0; y < at.Height; ++y) {
      for (int x = 0; x < at.Width; ++x) {
        const GifByteType p = image.RasterBits[y * at.Width + x];
        if (p != control.TransparentColor) shown[(at.Top + y) * width + at.Left + x] = p;
      }
    }
    ASSERT_EQ(shown, frames[static_cast<std::size_t>(i)]) << "frame " << i;
  }
  DGifCloseFile(gif, &error);
}

TEST(DecodeShownFile, PicturesAndCursorsAsIndices) {
  machine::IndexedImage image{20, 3, {}};
  for (int i = 0; i < 60; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 7 % 16));
  const ShownPicture picture = DecodeShownFile(EncodeKZ7(image));
  EXPECT_EQ(picture.kind, ShownKind::kPicture);
  EXPECT_EQ(picture.image.width, 20);
  EXPECT_EQ(picture.image.pixels, image.pixels);

  // Width 16: a run past the width is cut at the row's end, and the picture stops after row 0
  // of two: the rest has no colour.
  const ShownPicture cut = DecodeShownFile(Bytes{'K', 'Z', '7', 0, 16, 0, 2, 0x4F, 0x12});
  Bytes expected(32, 16);
  std::fill(expected.begin(), expected.begin() + 15, 4);
  expected[15] = 1;
  EXPECT_EQ(cut.image.pixels, expected);

  // A cursor: rows of 14 values and two 16s; the file ends within row 1.
  Bytes cursor;
  for (int x = 0; x < 14; ++x) cursor.push_back(static_cast<std::uint8_t>(x));
  cursor.insert(cursor.end(), {16, 16, 9, 16, 9});
  const ShownPicture shown = DecodeShownFile(cursor);
  EXPECT_EQ(shown.kind, ShownKind::kCursor);
  ASSERT_EQ(shown.image.width, 14);
  ASSERT_EQ(shown.image.height, 15);
  for (int x = 0; x < 14; ++x) EXPECT_EQ(shown.image.At(x, 0), x);
  EXPECT_EQ(shown.image.At(0, 1), 9);
  EXPECT_EQ(shown.image.At(1, 1), 16);
  EXPECT_EQ(shown.image.At(2, 1), 9);
  EXPECT_EQ(shown.image.At(3, 1), 16);
  EXPECT_EQ(shown.image.At(13, 14), 16);

  EXPECT_THROW(DecodeShownFile(Bytes{'P', 'N', 'G', 200}), std::runtime_error);
  EXPECT_THROW(DecodeShownFile(Bytes(241, 0)), std::runtime_error);
  EXPECT_THROW(DecodeShownFile(Bytes{'K', 'Z', '7', 0, 0, 0, 5}), std::runtime_error);
}

// A shown file read from the host, for the PNG (a row at a time) and for the window, gives the
// pixels its bytes give: a picture larger than a read block, one cut short within a row, one with
// bytes after its last row, a cursor. The window refuses a picture it cannot hold; the PNG takes
// it.
TEST(ShownFileFromTheHost, PngAndWindowGiveWhatTheBytesGive) {
  const test::TempFolder folder("mirak-show");
  machine::IndexedImage large{600, 200, {}};
  for (int i = 0; i < 600 * 200; ++i)
    large.pixels.push_back(static_cast<std::uint8_t>((i * 5 + i / 600) % 16));
  Bytes longer = EncodeKZ7(machine::IndexedImage{3, 2, {1, 2, 3, 4, 5, 6}});
  longer.insert(longer.end(), {0x71, 0x72});
  Bytes cursor(200, 3);
  const std::vector<Bytes> files = {EncodeKZ7(large), Bytes{'K', 'Z', '7', 0, 16, 0, 3, 0x4F, 0x12},
                                    longer, cursor};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    const auto path = folder / ("shown" + std::to_string(i));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(files[i].data()),
               static_cast<std::streamsize>(files[i].size()));
    const ShownPicture expected = DecodeShownFile(files[i]);
    const ShownSize size = WriteShownFileAsPng(path, folder / "shown.png");
    EXPECT_EQ(size.kind, expected.kind);
    EXPECT_EQ(size.width, expected.image.width);
    EXPECT_EQ(size.height, expected.image.height);
    EXPECT_EQ(machine::ReadIndexedPng(folder / "shown.png").pixels, expected.image.pixels);
    EXPECT_EQ(ReadShownFile(path).image.pixels, expected.image.pixels);
  }
  // 2049 x 2049, declared by seven bytes.
  std::ofstream(folder / "huge", std::ios::binary) << std::string("KZ7\x08\x01\x08\x01", 7);
  try {
    ReadShownFile(folder / "huge");
    ADD_FAILURE() << "the window took a picture of 2049 x 2049";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("too large for the window"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(WriteShownFileAsPng(folder / "huge", folder / "huge.png").width, 2049);
  EXPECT_EQ(machine::ReadIndexedPng(folder / "huge.png").At(2048, 2048), 16);  // no colour
}

}  // namespace
}  // namespace mirak::host
