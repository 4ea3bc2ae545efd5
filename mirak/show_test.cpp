// Unit tests of mirak show: KZ7 pictures and cursor files decoded to indices, from bytes and from
// the host, for the window and for a PNG.
#include "mirak/show.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/kz7_writer.h"
#include "machine/png.h"
#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using Folder = test::TempFolder;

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
