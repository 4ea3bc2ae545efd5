// Unit tests of the PNG rows: every kind of PNG against libpng's whole-image reading, and the
// refusals that release what they took.
#include "mirak/png_rows.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "mirak/test_pngs.h"
#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using Folder = test::TempFolder;

using test_pngs::PngKind;
using test_pngs::WriteKind;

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
      {"palette 8 with gamma 1/1.8", PNG_COLOR_TYPE_PALETTE, 8, false, 1 / 1.8},
      {"palette 8 marked sRGB", PNG_COLOR_TYPE_PALETTE, 8, false, 0, false, true},
      {"palette 4 interlaced, with a transparent entry", PNG_COLOR_TYPE_PALETTE, 4, true, 0, true},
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

}  // namespace
}  // namespace mirak::host
