// The window protocol's reading of dos.pos, six items (speka) and nine (type): any file either
// gives a placement whose first item is not the marker, or refuses the run (text mode, dos.pos
// left as it was, exit status 0) exactly when the first item is the marker, or ends with a
// failure of reading; and a dos.pos written as the shell writes it reads back item for item.
#include "common/window_protocol.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "common/dos_pos.h"
#include "fuzz/fuzz_support.h"

namespace mirak::fuzz {
namespace {

const fs::path& DosPosFile() {
  static const fs::path path = DriveC() / "MIRAK" / "DOS.POS";
  return path;
}

void AnyFile(int count, std::string_view text) {
  WriteHostFile(DosPosFile(), text);
  ToolServices services("TYPE", SharedMachine(), "");
  services.SetGraphicsMode();
  WindowPlacement placement;
  const int end = EndOf([&] { placement = ReadWindowPlacement(services, count); });
  // The first item on its own, to know whether the guard had to refuse.
  float first = 0;
  const int firstEnd = EndOf([&] {
    services.OpenTextInput(kDosPosPath, 1);
    first = services.ReadItemSingle(1);
    services.CloseFile(1);
  });
  MIRAK_REQUIRE(ReadHostFile(DosPosFile()) == text);
  if (end == -1) {
    MIRAK_REQUIRE(placement.left != NoWindowMarker);
    MIRAK_REQUIRE(firstEnd == -1 && first == placement.left);
  } else if (end == 0) {
    MIRAK_REQUIRE(firstEnd == -1 && first == NoWindowMarker);
    MIRAK_REQUIRE(SharedMachine().screen().Mode() == machine::ScreenMode::kText);
  } else {
    MIRAK_REQUIRE(end == static_cast<int>(DosError::kInputPastEndOfFile) ||
                  end == static_cast<int>(DosError::kOverflow));
  }
}

float FiniteSingle(FuzzedDataProvider& data) {
  const float value = data.ConsumeFloatingPoint<float>();
  return std::isfinite(value) ? value : 0.0f;
}

void ShellWritten(FuzzedDataProvider& data) {
  const int count = data.ConsumeBool() ? 9 : 6;
  const bool oneLine = data.ConsumeBool();
  mirak::WindowPlacement items;
  items.left = FiniteSingle(data);
  if (static_cast<float>(items.left) == NoWindowMarker) items.left = 0;
  items.bottom = FiniteSingle(data);
  items.width = FiniteSingle(data);
  items.height = FiniteSingle(data);
  items.value5 = FiniteSingle(data);
  items.value6 = FiniteSingle(data);
  items.text7.clear();
  for (char c : data.ConsumeRandomLengthString(30)) {
    if (c != '"' && c != '\r' && c != '\n' && c != '\x1A' && c != '\0') items.text7.push_back(c);
  }
  items.pointerX = data.ConsumeIntegral<std::int16_t>();
  items.pointerY = data.ConsumeIntegral<std::int16_t>();
  const std::string text = mirak::DosPosText(items, oneLine, count);
  WriteHostFile(DosPosFile(), text);

  ToolServices services("TYPE", SharedMachine(), "");
  WindowPlacement placement;
  MIRAK_REQUIRE(EndOf([&] { placement = ReadWindowPlacement(services, count); }) == -1);
  MIRAK_REQUIRE(placement.left == static_cast<float>(items.left));
  MIRAK_REQUIRE(placement.bottom == static_cast<float>(items.bottom));
  MIRAK_REQUIRE(placement.width == static_cast<float>(items.width));
  MIRAK_REQUIRE(placement.height == static_cast<float>(items.height));
  MIRAK_REQUIRE(placement.value5 == static_cast<float>(items.value5));
  MIRAK_REQUIRE(placement.value6 == static_cast<float>(items.value6));
  if (count == 9) {
    MIRAK_REQUIRE(placement.text7 == items.text7);
    MIRAK_REQUIRE(placement.pointerX == items.pointerX);
    MIRAK_REQUIRE(placement.pointerY == items.pointerY);
  }
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses: 0 and 1, the rest is dos.pos as it is for six or nine items; 2, the
  // rest describes the items of a dos.pos the shell writes.
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      mirak::fuzz::AnyFile(6, rest);
      break;
    case 1:
      mirak::fuzz::AnyFile(9, rest);
      break;
    case 2: {
      FuzzedDataProvider provider(data + 1, size - 1);
      mirak::fuzz::ShellWritten(provider);
      break;
    }
  }
  return 0;
}
