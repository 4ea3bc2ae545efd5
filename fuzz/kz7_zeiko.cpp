// The KZ7 reader as the cursor converter reads it (runs with the NoColor escape, the 16-bit read
// offset): any bytes as a picture give at most 15 rows of at most 14 pixels and their row ends,
// every byte a colour or NoColor, the picture left as it was and nothing else on the drive; a
// picture written by the KZ7 writer gives its top-left pixels row by row.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>

#include "common/kz7_writer.h"
#include "fuzz/fuzz_support.h"
#include "zeiko/cursor_decoding.h"

namespace mirak::fuzz {
namespace {

constexpr std::size_t kRowBytes = zeiko::kCursorColumns + 2;

// The cursor of the picture file, or the exit status the reading ended with.
int Decode(std::span<const std::uint8_t> file, Bytes& cursor) {
  WriteHostFile(DriveC() / "PICTURE.KZ7", file);
  ToolServices services("ZEIKO", SharedMachine(), "");
  const int end = EndOf([&] { cursor = zeiko::DecodeCursor(services, "PICTURE.KZ7"); });
  MIRAK_REQUIRE(std::distance(fs::directory_iterator(DriveC()), fs::directory_iterator()) == 1);
  const std::string after = ReadHostFile(DriveC() / "PICTURE.KZ7");
  MIRAK_REQUIRE(std::equal(after.begin(), after.end(), file.begin(), file.end(),
                           [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }));
  return end;
}

void AnyBytes(std::span<const std::uint8_t> bytes) {
  Bytes cursor;
  const int end = Decode(bytes, cursor);
  // Only a picture longer than the read offset can count may fail, with "Bad record number".
  if (end != -1) {
    MIRAK_REQUIRE(end == static_cast<int>(DosError::kBadRecordNumber));
    MIRAK_REQUIRE(bytes.size() >= zeiko::kPictureReadLimit);
    return;
  }
  MIRAK_REQUIRE(cursor.size() <= zeiko::kCursorRows * kRowBytes);
  for (std::uint8_t byte : cursor) MIRAK_REQUIRE(byte <= NoColor);
}

void WrittenPicture(FuzzedDataProvider& data) {
  const machine::IndexedImage image = FuzzedImage(data, 40, 30);
  const Bytes file = mirak::EncodeKZ7(image);

  Bytes cursor;
  MIRAK_REQUIRE(Decode(file, cursor) == -1);
  Bytes expected;
  for (int y = 0; y < std::min(image.height, zeiko::kCursorRows); ++y) {
    for (int x = 0; x < std::min(image.width, zeiko::kCursorColumns); ++x) {
      expected.push_back(image.At(x, y));
    }
    expected.push_back(NoColor);
    expected.push_back(NoColor);
  }
  MIRAK_REQUIRE(cursor == expected);
}

}  // namespace
}  // namespace mirak::fuzz

// The first byte chooses: odd, the rest is a picture as it is; even, the rest describes a picture
// for the writer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return mirak::fuzz::TwoReadings(data, size, mirak::fuzz::AnyBytes, mirak::fuzz::WrittenPicture);
}
