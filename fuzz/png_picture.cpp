// The PNG import of "mirak picture" on any bytes: a picture is read or refused with a reason
// (std::runtime_error); a picture read is within the sides it may have, holds one colour 0-15 per
// pixel, and written as an indexed PNG reads back the same, through the import and through the
// indexed reader.
#include <cstdint>
#include <stdexcept>

#include "fuzz/fuzz_support.h"
#include "machine/png.h"
#include "mirak/images.h"

namespace mirak::fuzz {
namespace {

void Check(std::span<const std::uint8_t> bytes) {
  const fs::path input = Sandbox() / "input.png";
  WriteHostFile(input, bytes);
  machine::IndexedImage image;
  try {
    image = host::ReadPngAs16Colours(input);
  } catch (const std::runtime_error&) {
    return;
  }
  MIRAK_REQUIRE(image.width >= 1 && image.width <= 32767);
  MIRAK_REQUIRE(image.height >= 1 && image.height <= 32767);
  MIRAK_REQUIRE(image.pixels.size() == static_cast<std::size_t>(image.width) * image.height);
  for (std::uint8_t pixel : image.pixels) MIRAK_REQUIRE(pixel <= 15);

  const fs::path written = Sandbox() / "written.png";
  machine::WriteIndexedPng(written, image);
  const machine::IndexedImage imported = host::ReadPngAs16Colours(written);
  MIRAK_REQUIRE(imported.width == image.width && imported.height == image.height);
  MIRAK_REQUIRE(imported.pixels == image.pixels);
  const machine::IndexedImage indexed = machine::ReadIndexedPng(written);
  MIRAK_REQUIRE(indexed.width == image.width && indexed.height == image.height);
  MIRAK_REQUIRE(indexed.pixels == image.pixels);
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirak::fuzz::Check(std::span(data, size));
  return 0;
}
