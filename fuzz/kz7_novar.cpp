// The KZ7 reader as the video maker reads it: any bytes as a picture drawn at the picture origin,
// and pictures written by the KZ7 writer drawn back. Drawn pixels stay in the picture's area (its
// declared width plus the overhang of one run, its declared height, one row per run byte at
// most), and a written picture is drawn as it was written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>

#include "common/kz7_picture.h"
#include "common/kz7_writer.h"
#include "fuzz/fuzz_support.h"
#include "novar/picture_drawing.h"

namespace mirak::fuzz {
namespace {

constexpr int kOriginX = static_cast<int>(novar::kPictureOriginX);
constexpr int kOriginY = static_cast<int>(novar::kPictureOriginY);

// Draws the picture file in graphics mode on a cleared screen; the exit status it ended with,
// or -1.
int Draw(ToolServices& services) {
  services.SetGraphicsMode();
  return EndOf([&] {
    KZ7Reader reader = OpenKZ7(services, "PICTURE.KZ7", services.FreeFileNumber());
    ReadKZ7Header(services, reader);
    novar::DrawPicture(services, reader);
    services.CloseFile(reader.file);
  });
}

void AnyBytes(std::span<const std::uint8_t> bytes) {
  WriteHostFile(DriveC() / "PICTURE.KZ7", bytes);
  ToolServices services("NOVAR", SharedMachine(), "");
  const int end = Draw(services);
  MIRAK_REQUIRE(end == -1);  // no key waits, and every read lies within byte access

  auto byteAt = [&](std::size_t i) -> std::int32_t { return i < bytes.size() ? bytes[i] : 0; };
  const auto width = static_cast<std::int16_t>(byteAt(3) << 8 | byteAt(4));
  const auto height = static_cast<std::int16_t>(byteAt(5) << 8 | byteAt(6));
  // One run byte per pass, at least one pass; a row ends at the latest with its run.
  const std::int64_t passes = std::max<std::int64_t>(1, std::int64_t(bytes.size()) - 7);
  std::int64_t rows = passes;
  if (height > 0) rows = std::min<std::int64_t>(rows, height);
  const std::int64_t lastColumn = kOriginX + std::max<std::int32_t>(width, 0) + 15;
  const std::int64_t lastRow = kOriginY + rows - 1;

  // The screen's pixels, row by row from the top.
  const std::span<const std::uint8_t> pixels = SharedMachine().screen().Pixels();
  MIRAK_REQUIRE(pixels.size() == std::size_t{machine::Screen::kWidth} * machine::Screen::kHeight);
  for (std::size_t at = 0; at < pixels.size(); ++at) {
    if (pixels[at] == 0) continue;
    const std::int64_t column = static_cast<std::int64_t>(at % machine::Screen::kWidth);
    const std::int64_t row = static_cast<std::int64_t>(at / machine::Screen::kWidth);
    MIRAK_REQUIRE(column >= kOriginX && column <= lastColumn);
    MIRAK_REQUIRE(row >= kOriginY && row <= lastRow);
  }
}

void WrittenPicture(FuzzedDataProvider& data) {
  const machine::IndexedImage image = FuzzedImage(data, 60, 40);
  const Bytes file = mirak::EncodeKZ7(image);
  WriteHostFile(DriveC() / "PICTURE.KZ7", file);

  ToolServices services("NOVAR", SharedMachine(), "");
  MIRAK_REQUIRE(Draw(services) == -1);
  const machine::Screen& screen = SharedMachine().screen();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      MIRAK_REQUIRE(screen.GetPixel(kOriginX + x, kOriginY + y) == image.At(x, y));
    }
  }
}

}  // namespace
}  // namespace mirak::fuzz

// The first byte chooses: odd, the rest is a picture as it is; even, the rest describes a picture
// for the writer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return mirak::fuzz::TwoReadings(data, size, mirak::fuzz::AnyBytes, mirak::fuzz::WrittenPicture);
}
