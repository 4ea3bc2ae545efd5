// What "mirak show" decodes, on any bytes: a KZ7 picture or a cursor file, or a refusal with a
// reason (std::runtime_error). A picture has the declared size, a cursor 14 x 15, every pixel a
// colour or 16 for none. A picture from the KZ7 writer shows as written, and the cursor the
// cursor converter makes of it (when it is at least 14 wide) shows the picture's top-left pixels.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "common/kz7_writer.h"
#include "fuzz/fuzz_support.h"
#include "mirak/show.h"
#include "zeiko/cursor_decoding.h"

namespace mirak::fuzz {
namespace {

// Pictures may declare up to 32767 x 32767 pixels, and a picture is shown at its declared size
// however short its file: the largest would take a gigabyte each. Those above this many pixels
// are left out, so that a run stays within its memory; their decoding is the same.
constexpr std::int64_t kLargestShown = 4 << 20;

void AnyBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 7 && bytes[0] == 'K' && bytes[1] == 'Z' && bytes[2] == '7' &&
      std::int64_t{bytes[3] << 8 | bytes[4]} * (bytes[5] << 8 | bytes[6]) > kLargestShown) {
    return;
  }
  host::ShownPicture shown;
  try {
    shown = host::DecodeShownFile(bytes);
  } catch (const std::runtime_error&) {
    return;
  }
  const machine::IndexedImage& image = shown.image;
  MIRAK_REQUIRE(image.width >= 1 && image.height >= 1);
  MIRAK_REQUIRE(image.pixels.size() == static_cast<std::size_t>(image.width) * image.height);
  for (std::uint8_t pixel : image.pixels) MIRAK_REQUIRE(pixel <= 16);
  const bool picture = bytes.size() >= 3 && bytes[0] == 'K' && bytes[1] == 'Z' && bytes[2] == '7';
  MIRAK_REQUIRE((shown.kind == host::ShownKind::kPicture) == picture);
  if (!picture) {
    MIRAK_REQUIRE(image.width == zeiko::kCursorColumns && image.height == zeiko::kCursorRows);
  } else if (bytes.size() >= 7) {
    MIRAK_REQUIRE(image.width == (bytes[3] << 8 | bytes[4]));
    MIRAK_REQUIRE(image.height == (bytes[5] << 8 | bytes[6]));
  }
}

void WrittenPicture(FuzzedDataProvider& data) {
  const machine::IndexedImage image = FuzzedImage(data, 40, 30);
  const Bytes kz7 = mirak::EncodeKZ7(image);
  const host::ShownPicture shown = host::DecodeShownFile(kz7);
  MIRAK_REQUIRE(shown.kind == host::ShownKind::kPicture);
  MIRAK_REQUIRE(shown.image.width == image.width && shown.image.height == image.height);
  MIRAK_REQUIRE(shown.image.pixels == image.pixels);

  // A picture narrower than the cursor gives shorter rows, which the cursor file's fixed layout
  // reads across; only a picture at least as wide as the cursor fills it row for row.
  if (image.width < zeiko::kCursorColumns) return;
  WriteHostFile(DriveC() / "PICTURE.KZ7", kz7);
  ToolServices services("ZEIKO", SharedMachine(), "");
  Bytes cursor;
  MIRAK_REQUIRE(EndOf([&] { cursor = zeiko::DecodeCursor(services, "PICTURE.KZ7"); }) == -1);
  const host::ShownPicture shownCursor = host::DecodeShownFile(cursor);
  MIRAK_REQUIRE(shownCursor.kind == host::ShownKind::kCursor);
  for (int y = 0; y < zeiko::kCursorRows; ++y) {
    for (int x = 0; x < zeiko::kCursorColumns; ++x) {
      const bool reached = y < image.height && x < image.width;
      MIRAK_REQUIRE(shownCursor.image.At(x, y) == (reached ? image.At(x, y) : 16));
    }
  }
}

}  // namespace
}  // namespace mirak::fuzz

// The first byte chooses: odd, the rest is the file as it is; even, the rest describes a picture
// for the writer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return mirak::fuzz::TwoReadings(data, size, mirak::fuzz::AnyBytes, mirak::fuzz::WrittenPicture);
}
