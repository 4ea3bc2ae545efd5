// The headless mouse script on any text: it either parses or is refused with a reason; a parsed
// script written back line by line parses to the same lines, and played through the mouse driver
// it gives each line's buttons and position (held within the driver's limits), 10 ms of virtual
// time per read, and then ends the run with exit status 3.
#include "machine/mouse_script.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "machine/host_stop.h"

namespace mirak::fuzz {
namespace {

bool operator==(const machine::MouseScriptLine& a, const machine::MouseScriptLine& b) {
  return a.keepPosition == b.keepPosition && a.x == b.x && a.y == b.y && a.left == b.left &&
         a.right == b.right;
}

std::string Written(const std::vector<machine::MouseScriptLine>& lines) {
  std::string text = "# written back\n";
  for (const machine::MouseScriptLine& line : lines) {
    text += line.keepPosition ? "=" : std::to_string(line.x) + " " + std::to_string(line.y);
    if (line.left || line.right)
      text += std::string(" ") + (line.left ? "L" : "") + (line.right ? "R" : "");
    text += "\r\n";
  }
  return text;
}

void Check(const std::string& text) {
  std::vector<machine::MouseScriptLine> lines;
  try {
    lines = machine::ParseMouseScript(text);
  } catch (const std::runtime_error& refused) {
    MIRAK_REQUIRE(std::string(refused.what()).rfind("line ", 0) == 0);
    return;
  }
  const std::vector<machine::MouseScriptLine> again = machine::ParseMouseScript(Written(lines));
  MIRAK_REQUIRE(again.size() == lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) MIRAK_REQUIRE(again[i] == lines[i]);

  machine::VirtualClock clock;
  machine::MouseScript script(lines, clock);
  machine::MouseDriver driver(&script);
  machine::MouseRegisters reset{0, 0, 0, 0};
  driver.Interrupt(reset);
  MIRAK_REQUIRE(reset.ax == -1);
  int x = driver.X(), y = driver.Y();
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    const std::uint64_t start = clock.NowMs();
    machine::MouseRegisters read{3, 0, 0, 0};
    try {
      driver.Interrupt(read);
    } catch (const machine::HostStop& stop) {
      MIRAK_REQUIRE(i == lines.size() && stop.exitStatus() == machine::kExitInputEnded);
      return;
    }
    MIRAK_REQUIRE(i < lines.size());
    MIRAK_REQUIRE(clock.NowMs() == start + 10);
    const machine::MouseScriptLine& line = lines[i];
    MIRAK_REQUIRE(read.bx == (line.left ? 1 : 0) + (line.right ? 2 : 0));
    MIRAK_REQUIRE(read.cx >= driver.MinX() && read.cx <= driver.MaxX());
    MIRAK_REQUIRE(read.dx >= driver.MinY() && read.dx <= driver.MaxY());
    if (line.keepPosition) {
      MIRAK_REQUIRE(read.cx == x && read.dx == y);
    } else if (line.x >= driver.MinX() && line.x <= driver.MaxX() && line.y >= driver.MinY() &&
               line.y <= driver.MaxY()) {
      MIRAK_REQUIRE(read.cx == line.x && read.dx == line.y);
    }
    x = read.cx;
    y = read.dx;
  }
  MIRAK_REQUIRE(false);  // the read after the last line must end the run
}

}  // namespace
}  // namespace mirak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirak::fuzz::Check(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
