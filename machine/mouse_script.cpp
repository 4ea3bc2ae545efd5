// The headless mouse script: parsing its lines and playing them back, one line per read.
#include "machine/mouse_script.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "machine/host_input.h"
#include "machine/host_stop.h"

namespace mirak::machine {
namespace {

// from_chars takes neither leading blanks nor a plus sign, and ptr must reach the end of the
// token, so "10x" and "1.5" fail, and so does "99999999999", which does not fit an int. On "10x"
// value is already 10 when false comes back, so callers must go by the result.
bool ParseWhole(std::string_view token, int& value) {
  const char* end = token.data() + token.size();
  auto [ptr, ec] = std::from_chars(token.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Capitals and the order L, R are required: "l" and "RL" are refused. A missing letter leaves its
// flag alone, so the line must arrive with both flags false.
bool ParseButtons(std::string_view token, MouseScriptLine& line) {
  if (token == "L") {
    line.left = true;
  } else if (token == "R") {
    line.right = true;
  } else if (token == "LR") {
    line.left = line.right = true;
  } else {
    return false;
  }
  return true;
}

// The fields of a line as a stream's >> gives them: runs of characters between blanks (space,
// tab, CR, LF, vertical tab, form feed); at most four are wanted.
std::size_t SplitFields(std::string_view line, std::string_view (&fields)[4]) {
  std::size_t count = 0;
  std::size_t at = 0;
  // A valid line has three fields at most; room for a fourth lets the parser notice one too many.
  while (count < 4) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at == line.size()) break;
    const std::size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    // The fields are views into line and live no longer than its characters.
    fields[count++] = line.substr(start, at - start);
  }
  return count;
}

}  // namespace

std::optional<MouseScriptLine> ParseMouseScriptLine(std::string_view raw, std::uint64_t number) {
  // The splitter would drop a CR as a blank anyway; removing it here keeps it out of the error
  // message that quotes the line.
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  std::string_view tokens[4];
  const std::size_t count = SplitFields(raw, tokens);
  // The count is tested first because tokens[0] is set only when a field was found; a found field
  // has at least one character. An indented "#" starts a comment too.
  if (count == 0 || tokens[0][0] == '#') return std::nullopt;
  MouseScriptLine line;
  std::size_t buttonsAt = 0;
  bool ok = true;
  if (tokens[0] == "=") {
    line.keepPosition = true;
    buttonsAt = 1;
  } else {
    // Negative and off-screen numbers pass, since the driver clamps what it reads.
    ok = count >= 2 && ParseWhole(tokens[0], line.x) && ParseWhole(tokens[1], line.y);
    buttonsAt = 2;
  }
  // buttonsAt is also the number of fields before the buttons, so exactly one more may follow. "10
  // 20 L R" has 4 fields where 3 are allowed; "= 5" has the right count but fails as buttons.
  if (ok && count > buttonsAt) {
    ok = count == buttonsAt + 1 && ParseButtons(tokens[buttonsAt], line);
  }
  if (!ok) {
    throw std::runtime_error("line " + std::to_string(number) +
                             ": expected \"X Y\" or \"=\", then optionally L, R or LR, not \"" +
                             std::string(raw) + "\"");
  }
  return line;
}

std::vector<MouseScriptLine> ParseMouseScript(const std::string& text) {
  std::vector<MouseScriptLine> lines;
  std::istringstream in(text);
  std::string raw;
  std::uint64_t number = 0;
  while (std::getline(in, raw)) {
    // The number goes up for skipped lines too, so an error names the line as an editor counts it,
    // from 1.
    if (auto line = ParseMouseScriptLine(raw, ++number)) lines.push_back(*line);
  }
  return lines;
}

// A script file read a line at a time, in the memory of one line and one block.
class MouseScriptFile {
 public:
  explicit MouseScriptFile(const std::string& path) : path_(path), input_(Open(path)) {}

  // The next line that is a read; nothing at the end. Throws std::runtime_error ("line N: ...").
  std::optional<MouseScriptLine> Next() {
    // Nothing from the parser means a blank or comment line and the loop goes on; the end of the
    // file shows in NextRaw alone.
    for (;;) {
      std::string_view raw;
      if (!NextRaw(raw)) return std::nullopt;
      if (auto line = ParseMouseScriptLine(raw, number_)) return line;
    }
  }

  void Rewind() {
    input_.Seek(0);
    at_ = end_ = 0;
    number_ = 0;
    ended_ = false;
  }

  const std::string& Path() const { return path_; }

 private:
  static HostInput Open(const std::string& path) {
    try {
      return HostInput(path);
    } catch (const HostInputError& error) {
      if (error.kind() == HostInputError::Kind::kFolder ||
          error.kind() == HostInputError::Kind::kNotRegular)
        throw std::runtime_error("mouse script " + std::string(error.what()));
      throw std::runtime_error("cannot read mouse script " + path + ": " + error.reason());
    }
  }

  // The next line, as std::getline gives it: up to an LF, the last one without.
  bool NextRaw(std::string_view& raw) {
    line_.clear();
    for (;;) {
      // The block is used up, so the next one is fetched. A line cut by the block's end keeps its
      // first part in line_ and grows by the rest.
      if (at_ == end_) {
        if (ended_) break;
        end_ = input_.Read(block_);
        at_ = 0;
        if (end_ == 0) {
          ended_ = true;
          break;
        }
      }
      const auto* start = block_.data() + at_;
      const auto* lf = static_cast<const std::uint8_t*>(std::memchr(start, '\n', end_ - at_));
      const std::size_t n = lf != nullptr ? static_cast<std::size_t>(lf - start) : end_ - at_;
      // Checked before appending, so line_ stays within the limit. number_ counts finished lines,
      // hence the + 1 for the one being read. The LF is not counted, a CR is.
      if (line_.size() + n > kMaxMouseScriptLine) {
        throw std::runtime_error("line " + std::to_string(number_ + 1) + ": longer than " +
                                 std::to_string(kMaxMouseScriptLine) + " bytes");
      }
      line_.append(reinterpret_cast<const char*>(start), n);
      at_ += n;
      if (lf != nullptr) {
        ++at_;
        ++number_;
        raw = line_;
        return true;
      }
    }
    // An LF at the very end of the file gives no extra empty line, while text after the last LF
    // still counts as a line.
    if (line_.empty()) return false;
    ++number_;
    raw = line_;
    return true;
  }

  std::string path_;
  HostInput input_;
  std::array<std::uint8_t, 64 * 1024> block_{};
  // The bytes from at_ up to end_ are read from the file but not yet used; equal marks mean the
  // block is empty.
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  std::uint64_t number_ = 0;
  // Holds the characters behind the view NextRaw hands out, which the next call overwrites.
  std::string line_;
};

namespace {

std::uint64_t CheckWhole(MouseScriptFile& file) {
  std::uint64_t reads = 0;
  try {
    while (file.Next()) ++reads;
  } catch (const HostInputError& error) {
    throw std::runtime_error("cannot read mouse script " + std::string(error.what()));
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("mouse script " + file.Path() + ", " + error.what());
  }
  // Back to the start, so that the same open file can then be played from its first line.
  file.Rewind();
  return reads;
}

}  // namespace

// file_ stays null here, which is how NextLine knows to take its lines from memory. The clock is
// held by reference and must outlive the script.
MouseScript::MouseScript(std::vector<MouseScriptLine> lines, VirtualClock& clock)
    : lines_(std::move(lines)), clock_(clock) {}

MouseScript::MouseScript(const std::string& path, VirtualClock& clock)
    : file_(std::make_unique<MouseScriptFile>(path)), clock_(clock) {
  // The number of reads is not used: a script of comments alone is accepted, and its first read
  // ends the tool.
  CheckWhole(*file_);
}

// Defined here, where MouseScriptFile is complete; the header just declares it, and unique_ptr
// needs the full type to delete it.
MouseScript::~MouseScript() = default;

std::uint64_t MouseScript::CheckFile(const std::string& path) {
  MouseScriptFile file(path);
  return CheckWhole(file);
}

std::optional<MouseScriptLine> MouseScript::NextLine() {
  if (!file_) {
    if (next_ >= lines_.size()) return std::nullopt;
    return lines_[next_++];
  }
  try {
    return file_->Next();
  } catch (const std::runtime_error& error) {
    throw HostStop(kExitSettingUnusable, "MIRAK_MOUSE: mouse script " + file_->Path() +
                                             " changed while the tool ran: " + error.what());
  }
}

MouseSample MouseScript::Read(const MouseSample& current) {
  // The clock moves before a line is taken, so the read that finds the script ended also costs 10
  // ms.
  clock_.Advance(10);
  const std::optional<MouseScriptLine> line = NextLine();
  if (!line) {
    throw HostStop(kExitInputEnded, "the mouse script has ended: no line left for a mouse read");
  }
  MouseSample sample;
  // For "=" the pointer stays where the driver reports it; the line's own x and y are unused
  // zeros.
  sample.x = line->keepPosition ? current.x : line->x;
  sample.y = line->keepPosition ? current.y : line->y;
  sample.left = line->left;
  sample.right = line->right;
  return sample;
}

}  // namespace mirak::machine
