// The headless mouse: a script of which every read of the position and buttons takes the next
// line: "X Y" in screen pixels (y counted down) or "=" for where the pointer is now, then
// optionally L, R or LR for the buttons held. Blank lines and lines starting with # are skipped.
// Every read advances the virtual clock by 10 ms; a read after the last line ends the tool with
// exit status 3.
#pragma once

#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/mouse_driver.h"

namespace mirak::machine {

struct MouseScriptLine {
  bool keepPosition = false;  // "="
  int x = 0;
  int y = 0;
  bool left = false;
  bool right = false;
};

// Parses a script's text. Throws std::runtime_error naming the line that cannot be used.
std::vector<MouseScriptLine> ParseMouseScript(const std::string& text);

class MouseScript final : public MouseInput {
 public:
  MouseScript(std::vector<MouseScriptLine> lines, VirtualClock& clock);
  // Reads and parses the file; throws std::runtime_error with a one-line reason.
  static std::vector<MouseScriptLine> LoadFile(const std::string& path);

  MouseSample Read(const MouseSample& current) override;

 private:
  std::vector<MouseScriptLine> lines_;
  std::size_t next_ = 0;
  VirtualClock& clock_;
};

}  // namespace mirak::machine
