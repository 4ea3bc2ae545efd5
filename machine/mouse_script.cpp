// The headless mouse script: parsing its lines and playing them back, one line per read.
#include "machine/mouse_script.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "machine/host_stop.h"

namespace mirak::machine {
namespace {

bool ParseWhole(const std::string& token, int& value) {
  const char* end = token.data() + token.size();
  auto [ptr, ec] = std::from_chars(token.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool ParseButtons(const std::string& token, MouseScriptLine& line) {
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

}  // namespace

std::vector<MouseScriptLine> ParseMouseScript(const std::string& text) {
  std::vector<MouseScriptLine> lines;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::istringstream fields(raw);
    std::vector<std::string> tokens;
    for (std::string token; fields >> token;) tokens.push_back(token);
    if (tokens.empty() || tokens[0][0] == '#') continue;
    MouseScriptLine line;
    std::size_t buttonsAt = 0;
    bool ok = true;
    if (tokens[0] == "=") {
      line.keepPosition = true;
      buttonsAt = 1;
    } else {
      ok = tokens.size() >= 2 && ParseWhole(tokens[0], line.x) && ParseWhole(tokens[1], line.y);
      buttonsAt = 2;
    }
    if (ok && tokens.size() > buttonsAt) {
      ok = tokens.size() == buttonsAt + 1 && ParseButtons(tokens[buttonsAt], line);
    }
    if (!ok) {
      throw std::runtime_error("line " + std::to_string(number) +
                               ": expected \"X Y\" or \"=\", then optionally L, R or LR, not \"" +
                               raw + "\"");
    }
    lines.push_back(line);
  }
  return lines;
}

MouseScript::MouseScript(std::vector<MouseScriptLine> lines, VirtualClock& clock)
    : lines_(std::move(lines)), clock_(clock) {}

std::vector<MouseScriptLine> MouseScript::LoadFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error("mouse script " + path + " is a folder, not a file");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("cannot read mouse script " + path + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) throw std::runtime_error("cannot read mouse script " + path);
  try {
    return ParseMouseScript(text.str());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("mouse script " + path + ", " + e.what());
  }
}

MouseSample MouseScript::Read(const MouseSample& current) {
  clock_.Advance(10);
  if (next_ >= lines_.size()) {
    throw HostStop(kExitInputEnded, "the mouse script has ended: no line left for a mouse read");
  }
  const MouseScriptLine& line = lines_[next_++];
  MouseSample sample;
  sample.x = line.keepPosition ? current.x : line.x;
  sample.y = line.keepPosition ? current.y : line.y;
  sample.left = line.left;
  sample.right = line.right;
  return sample;
}

}  // namespace mirak::machine
