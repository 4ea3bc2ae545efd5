// The PNG import of "mirak picture" on any bytes: a picture is converted or refused with a reason
// (std::runtime_error, and then no KZ7 file); a KZ7 file written holds the PNG's size and runs of
// 1 to 15 pixels that fill each row exactly, and, without dither, the nearest colour of every
// pixel the row reader gives. Written back as an indexed PNG, the picture converts to the same
// KZ7 file, with dither as without.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "machine/output_file.h"
#include "machine/png.h"
#include "mirak/colour_map.h"
#include "mirak/images.h"

namespace mirak::fuzz {
namespace {

// The KZ7 file of a PNG, or nothing when the import refuses it.
std::optional<std::string> Convert(const fs::path& png, bool dither, host::PictureSize& size) {
  const fs::path kz7 = Sandbox() / "PICTURE.KZ7";
  std::error_code ignored;
  fs::remove(kz7, ignored);
  try {
    machine::OutputFile out(kz7);
    int rows = 0;
    host::PictureOptions options;
    options.dither = dither;
    size = host::ConvertPictureToKZ7(png, out, options, [&](int done, int height) {
      MIRAK_REQUIRE(done == ++rows && done <= height);
    });
    out.Commit();
    MIRAK_REQUIRE(rows == size.height);
  } catch (const std::runtime_error&) {
    MIRAK_REQUIRE(!fs::exists(kz7));
    return std::nullopt;
  }
  return ReadHostFile(kz7);
}

// The pixels of a KZ7 file as the writer writes it, checking its structure on the way.
machine::IndexedImage Decode(const std::string& kz7, const host::PictureSize& size) {
  MIRAK_REQUIRE(kz7.size() >= 7 && kz7.compare(0, 3, "KZ7") == 0);
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(kz7[i]); };
  MIRAK_REQUIRE((byte(3) << 8 | byte(4)) == size.width && (byte(5) << 8 | byte(6)) == size.height);
  machine::IndexedImage image{size.width, size.height, {}};
  std::size_t at = 7;
  for (int y = 0; y < size.height; ++y) {
    int x = 0;
    while (x < size.width) {
      MIRAK_REQUIRE(at < kz7.size());
      const int count = byte(at) & 15;
      MIRAK_REQUIRE(count >= 1 && x + count <= size.width);
      image.pixels.insert(image.pixels.end(), static_cast<std::size_t>(count), byte(at) >> 4);
      x += count;
      ++at;
    }
  }
  MIRAK_REQUIRE(at == kz7.size());
  return image;
}

void Check(std::span<const std::uint8_t> bytes, bool dither) {
  const fs::path input = Sandbox() / "input.png";
  WriteHostFile(input, bytes);
  host::PictureSize size;
  const std::optional<std::string> kz7 = Convert(input, dither, size);
  if (!kz7) return;
  MIRAK_REQUIRE(size.width >= 1 && size.width <= 32767 && size.height >= 1 && size.height <= 32767);
  const machine::IndexedImage image = Decode(*kz7, size);

  if (!dither) {
    const auto rows = host::OpenPictureRows(input);
    MIRAK_REQUIRE(rows->Width() == size.width && rows->Height() == size.height);
    for (int y = 0; y < size.height; ++y) {
      const std::span<const std::uint8_t> rgba = rows->NextRow();
      MIRAK_REQUIRE(rgba.size() == static_cast<std::size_t>(size.width) * 4);
      for (int x = 0; x < size.width; ++x) {
        const std::uint8_t* p = &rgba[static_cast<std::size_t>(x) * 4];
        MIRAK_REQUIRE(p[3] == 255);
        MIRAK_REQUIRE(image.At(x, y) == host::NearestColour(p[0], p[1], p[2]));
      }
    }
  }

  const fs::path written = Sandbox() / "written.png";
  machine::WriteIndexedPng(written, image);
  for (const bool again : {false, true}) {
    host::PictureSize sizeAgain;
    const std::optional<std::string> kz7Again = Convert(written, again, sizeAgain);
    MIRAK_REQUIRE(kz7Again && *kz7Again == *kz7);
  }
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A PNG starts with 89h: an input that starts with anything else is a picture (a PNG or a
  // JPEG) after that byte, converted with dither.
  if (size > 0 && data[0] != 0x89) {
    mirak::fuzz::Check(std::span(data + 1, size - 1), true);
  } else {
    mirak::fuzz::Check(std::span(data, size), false);
  }
  return 0;
}
