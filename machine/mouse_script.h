// The headless mouse: a script of which every read of the position and buttons takes the next
// line: "X Y" in screen pixels (y counted down) or "=" for where the pointer is now, then
// optionally L, R or LR for the buttons held. Blank lines and lines starting with # are skipped.
// Every read advances the virtual clock by 10 ms; a read after the last line ends the tool with
// exit status 3. A script file is read as it is used, a line at a time, so a script of any length
// takes the memory of one line; a line longer than kMaxMouseScriptLine bytes is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

inline constexpr std::size_t kMaxMouseScriptLine = 64 * 1024;

// Parses a script's text. Throws std::runtime_error naming the line that cannot be used.
std::vector<MouseScriptLine> ParseMouseScript(const std::string& text);
// One line of a script, without its line end: nothing for a blank line or a comment. Throws
// std::runtime_error ("line N: ...").
std::optional<MouseScriptLine> ParseMouseScriptLine(std::string_view raw, std::uint64_t number);

class MouseScriptFile;

class MouseScript final : public MouseInput {
 public:
  MouseScript(std::vector<MouseScriptLine> lines, VirtualClock& clock);
  // The script file, checked whole (CheckFile), then read as it is used. Throws
  // std::runtime_error with a one-line reason.
  MouseScript(const std::string& path, VirtualClock& clock);
  ~MouseScript() override;
  // Reads the whole file in order, a block at a time, and parses every line; returns the number
  // of lines that are reads. Throws std::runtime_error with a one-line reason naming the file: it
  // cannot be read, is not a regular file (a FIFO, a device, a folder), or a line cannot be used.
  static std::uint64_t CheckFile(const std::string& path);

  // A line that no longer parses (the file was changed since it was checked) ends the tool with
  // exit status 2.
  MouseSample Read(const MouseSample& current) override;

 private:
  std::optional<MouseScriptLine> NextLine();

  std::vector<MouseScriptLine> lines_;
  std::size_t next_ = 0;
  std::unique_ptr<MouseScriptFile> file_;
  VirtualClock& clock_;
};

}  // namespace mirak::machine
