// Unit tests of the picture files: broken files told apart and refused saying what is wrong, a
// palette picture converted as its RGBA twin is, and the refusals of "mirak picture".
#include "mirak/images.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "mirak/test_pngs.h"
#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using Folder = test::TempFolder;

using test_pngs::PngKind;
using test_pngs::WriteKind;

// The reason a picture is refused, or "" when every row reads.
std::string Refusal(const fs::path& path) {
  // Covers both opening and decoding, since some damage shows up only when the rows are read. A
  // std::logic_error is not caught, so wrong use of a reader is not taken for a refusal.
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
  // The intact file has to read first; otherwise the refusals of its damaged copies would prove
  // nothing.
  ASSERT_EQ(Refusal(folder / "good.png"), "");
  // The first IDAT chunk: its length, type, data and CRC.
  std::size_t idat = 8;
  // Starts after the 8-byte signature and steps over whole chunks: 4 bytes of length, 4 of type,
  // the data, 4 of CRC. IHDR holds 13 bytes of data, so the first step goes from 8 to 8 + 12 + 13
  // = 33.
  while (std::memcmp(&good[idat + 4], "IDAT", 4) != 0)
    idat += 12 + (good[idat] << 24 | good[idat + 1] << 16 | good[idat + 2] << 8 | good[idat + 3]);
  Bytes badCrc = good;
  const std::size_t idatLength =
      good[idat] << 24 | good[idat + 1] << 16 | good[idat + 2] << 8 | good[idat + 3];
  // Changes the first CRC byte and leaves the data intact, so the checksum is all there is to
  // complain about.
  badCrc[idat + 8 + idatLength] ^= 0x55;  // its CRC
  // Keeps the chunk's length and type and the 12 bytes after them. The reason expected below names
  // the size of this cut file as the place where it ends.
  Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(idat + 20));
  // Four bits a pixel can spell indices up to 15, while the palette has 4 colours, so indices from
  // 4 up have no colour.
  WriteKind(folder / "badpal.png",
            {"palette of 4", PNG_COLOR_TYPE_PALETTE, 4, false, 0, false, false, 4}, 16, 4);
  // A folder with a picture's name, to show that the name does not get it past the check for a
  // regular file.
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
  // The whole text is compared, so the path in front of the reason is tested too.
  for (const auto& c : cases) {
    WriteBytes(folder / c.name, c.bytes);
    EXPECT_EQ(Refusal(folder / c.name), (folder / c.name).string() + ": " + c.reason);
  }
  // Stands outside the table because the loop writes a file for each case, which a folder's name
  // does not allow.
  EXPECT_EQ(Refusal(folder / "pictures.png"),
            (folder / "pictures.png").string() + ": Is a directory");
  // Searched for in parts, so the test does not depend on which index is reported first.
  const std::string palette = Refusal(folder / "badpal.png");
  EXPECT_NE(palette.find("beyond its palette of 4 colours"), std::string::npos) << palette;
  EXPECT_NE(palette.find("row 0 has a pixel of palette index"), std::string::npos) << palette;
  // Interlaced pixels are stored in several passes over the picture rather than row by row, so the
  // palette check has to hold for that order as well.
  WriteKind(folder / "badpal-interlaced.png",
            {"palette of 4 interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, 0, false, false, 4}, 16,
            4);
  EXPECT_NE(Refusal(folder / "badpal-interlaced.png").find("beyond its palette of 4 colours"),
            std::string::npos);
  // The counterpart with a full palette: interlacing by itself must not be the cause of the
  // refusal above.
  WriteKind(folder / "fullpal-interlaced.png",
            {"palette of 16 interlaced", PNG_COLOR_TYPE_PALETTE, 8, true}, 16, 4);
  EXPECT_EQ(Refusal(folder / "fullpal-interlaced.png"), "");
}

// The KZ7 picture made, or the reason it is refused.
std::string Converted(const fs::path& picture, const fs::path& out, const PictureOptions& options) {
  // Gives back the file's bytes or the error text in one string, so that two conversions can be
  // compared with a single equality whichever way they end.
  try {
    machine::OutputFile file(out);
    ConvertPictureToKZ7(picture, file, options);
    // Committed before the file is read back below; a refusal in the conversion skips this.
    file.Commit();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  const Bytes bytes = FileBytes(out);
  return {bytes.begin(), bytes.end()};
}

// A palette picture's rows are mapped a palette entry at a time: the pictures, the pixel refused
// as not opaque, and the colour under a transparent entry are those of the same picture in RGBA.
TEST(ConvertPictureToKZ7, APalettePictureGivesWhatItsRgbaTwinGives) {
  Folder folder;
  WriteKind(folder / "palette.png",
            {"palette 4 with a transparent entry", PNG_COLOR_TYPE_PALETTE, 4, false, 0, true}, 37,
            11);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder / "palette.png").c_str()));
  // Set before PNG_IMAGE_SIZE, which works out the buffer from the format: 4 bytes a pixel, so 37
  // * 11 * 4 = 1628.
  image.format = PNG_FORMAT_RGBA;
  Bytes rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  ASSERT_TRUE(
      png_image_write_to_file(&image, (folder / "rgba.png").c_str(), 0, rgba.data(), 0, nullptr));
  // Makes sure the two files take different paths through the converter: indices for the palette
  // file, RGBA rows for its twin. Without this the comparison could pass with the index path never
  // run.
  std::unique_ptr<PictureRows> rows = OpenPictureRows(folder / "palette.png");
  ASSERT_NE(rows->Colours(), nullptr);
  rows = OpenPictureRows(folder / "rgba.png");
  EXPECT_EQ(rows->Colours(), nullptr);

  PictureOptions dither;
  // With dither the converter ignores the palette's colours, so this case compares the RGBA rows
  // the two readers give.
  dither.dither = true;
  dither.background = 12;
  PictureOptions over;
  over.background = 1;
  const struct {
    const char* what;
    PictureOptions options;
  } cases[] = {{"no background", {}}, {"over colour 1", over}, {"dithered over 12", dither}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both conversions use the same output name; the first result is already in memory when the
    // second replaces the file.
    std::string fromPalette = Converted(folder / "palette.png", folder / "A.KZ7", c.options);
    std::string fromRgba = Converted(folder / "rgba.png", folder / "A.KZ7", c.options);
    if (!c.options.background) {
      EXPECT_NE(fromPalette.find("is not opaque"), std::string::npos) << fromPalette;
      // The two messages begin with different paths. With those made equal, the comparison at the
      // end also covers the column and row of the refused pixel.
      fromPalette.replace(0, (folder / "palette.png").string().size(), "PICTURE");
      fromRgba.replace(0, (folder / "rgba.png").string().size(), "PICTURE");
    } else {
      // rfind from position 0 tests the start of the string. An error text starts with the
      // picture's path, so two equal failures cannot pass for success.
      EXPECT_EQ(fromPalette.rfind("KZ7", 0), 0u) << fromPalette;
    }
    EXPECT_EQ(fromPalette, fromRgba);
  }
}

TEST(CheckPictureOutputs, RefusesOutputsThatAreInputsOrNoKZ7) {
  Folder folder;
  // The one input that exists on disk. x.kz7 and A2.KZ7 are never created, so their cases are
  // decided by name alone.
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
      // Reached when nothing was thrown, which is right just for the cases without a refusal text.
      EXPECT_EQ(c.refusal, nullptr) << c.name << " was accepted";
    } catch (const std::runtime_error& error) {
      ASSERT_NE(c.refusal, nullptr) << c.name << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos)
          << c.name << ": " << error.what();
    }
  }
  // The same file through a link is the same file.
  fs::create_symlink(a, folder / "LINK.KZ7");
  // The link has the right extension and a name that is no input's, so the lookup by device and
  // inode has to find it.
  EXPECT_THROW(CheckPictureOutputs({a}, {folder / "LINK.KZ7"}), std::runtime_error);
}

}  // namespace
}  // namespace mirak::host
