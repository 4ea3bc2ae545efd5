// DrawFontText on any shell font file and any string: every cell shows its code's record from
// the file (bit set: ink, clear: background; past the end of the file: background), nothing is
// drawn outside the cells, the font file is left as it was and the brackets run once each; a
// string with a code below 7 ends with "Bad record number" instead.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/shell_font.h"
#include "fuzz/fuzz_support.h"

namespace mirak::fuzz {
namespace {

void Check(FuzzedDataProvider& data) {
  const std::string text = data.ConsumeRandomLengthString(80);
  const int x = data.ConsumeIntegralInRange(-20, 660);
  const int y = data.ConsumeIntegralInRange(-20, 480);
  const int ink = data.ConsumeIntegralInRange(0, 15);
  const int background = data.ConsumeIntegralInRange(0, 15);
  const std::string font = data.ConsumeRemainingBytesAsString();
  const fs::path fontFile = DriveC() / "MIRAK" / "DATEN" / "SYSTEM" / "SCHRIFT.YMT";
  WriteHostFile(fontFile, font);

  ToolServices services("TYPE", SharedMachine(), "");
  services.SetGraphicsMode();
  int before = 0, after = 0;
  ShellFont shellFont(services, FontBrackets{[&] { ++before; }, [&] { ++after; }});
  const int end = EndOf([&] {
    shellFont.DrawFontText(text, static_cast<float>(x), static_cast<float>(y),
                           static_cast<float>(ink), static_cast<float>(background));
  });
  MIRAK_REQUIRE(ReadHostFile(fontFile) == font);
  MIRAK_REQUIRE(before == 1);
  const bool hasNoRecord = std::any_of(text.begin(), text.end(),
                                       [](char c) { return static_cast<std::uint8_t>(c) < 7; });
  if (hasNoRecord) {
    MIRAK_REQUIRE(end == static_cast<int>(DosError::kBadRecordNumber));
    return;
  }
  MIRAK_REQUIRE(end == -1 && after == 1);

  // Without a logical window, logical coordinates are pixels: cell i (from 1) covers columns
  // x + 8i ... x + 8i + 7, record byte r (from 1) lies on row y + r.
  const machine::Screen& screen = SharedMachine().screen();
  auto expected = [&](int column, int row) -> int {
    const int i = (column - x) / 8;
    const int r = row - y;
    if (column < x + 8 || i > static_cast<int>(text.size()) || r < 1 || r > 16) return 0;
    const int code = static_cast<std::uint8_t>(text[static_cast<std::size_t>(i - 1)]);
    const std::size_t at = static_cast<std::size_t>(16 * (code - 6) - 1 + (r - 1));
    const std::uint8_t bits = at < font.size() ? static_cast<std::uint8_t>(font[at]) : 0;
    return (bits >> ((column - x) % 8)) & 1 ? ink : background;
  };
  for (int row = std::max(0, y - 2); row <= std::min(479, y + 18); ++row) {
    for (int column = 0; column < machine::Screen::kWidth; ++column) {
      MIRAK_REQUIRE(screen.GetPixel(column, row) == expected(column, row));
    }
  }
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  mirak::fuzz::Check(provider);
  return 0;
}
