// The console: text on the screen and its copy on standard output, gathered and written in large
// pieces; keys from standard input and the display, waited for as the display decides.
#include "common/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/codepage.h"
#include "machine/host_stop.h"
#include "machine/machine.h"

namespace mirak {
namespace {

constexpr std::size_t kStdoutFlushSize = 64 * 1024;
constexpr std::size_t kMaxEntryLength = 255;  // the longest entry a prompt takes

}  // namespace

Console::Console(machine::Machine& machine, std::string toolName)
    : machine_(machine), toolName_(std::move(toolName)) {}

Console::~Console() {
  FlushStdout();
  if (stdoutError_ == 0) return;
  std::fprintf(stderr, "%s: standard output: %s\n", machine::AsciiLower(toolName_).c_str(),
               stdoutError_ > 0 ? std::strerror(stdoutError_) : "write error");
}

void Console::CopyToStdout(std::string_view cp850) {
  if (cp850.empty()) return;
  stdoutBuffer_ += machine::Cp850ToUtf8(cp850);
  stdoutLineOpen_ = true;
  if (stdoutBuffer_.size() >= kStdoutFlushSize) FlushStdout();
}

void Console::EndStdoutLine() {
  stdoutBuffer_ += '\n';
  stdoutLineOpen_ = false;
  if (stdoutBuffer_.size() >= kStdoutFlushSize) FlushStdout();
}

void Console::FlushStdout() {
  if (stdoutBuffer_.empty()) return;
  errno = 0;
  const bool written =
      std::fwrite(stdoutBuffer_.data(), 1, stdoutBuffer_.size(), stdout) == stdoutBuffer_.size() &&
      std::fflush(stdout) == 0;
  if (!written && stdoutError_ == 0) stdoutError_ = errno != 0 ? errno : -1;
  stdoutBuffer_.clear();
}

void Console::Write(std::string_view text) {
  machine::Screen& screen = machine_.screen();
  for (char c : text) screen.PutCharacter(static_cast<std::uint8_t>(c));
  CopyToStdout(text);
  machine_.display().ScreenChanged();
}

void Console::EndLine() {
  machine_.screen().NewLine();
  EndStdoutLine();
  machine_.display().ScreenChanged();
}

void Console::StartRow() {
  if (machine_.screen().CursorColumn() != 1) {
    EndLine();
  } else if (stdoutLineOpen_) {
    EndStdoutLine();
  }
}

void Console::MoveCursor(int row, int column) {
  if (stdoutLineOpen_) EndStdoutLine();
  machine_.screen().MoveCursor(row, column);
}

std::string Console::WaitKey(bool endWhenInputEnded) {
  for (;;) {
    if (std::optional<std::string> key = NextKey()) return *key;
    FlushStdout();
    if (!machine_.display().AwaitKeys(machine_.stdinKeys())) {
      if (!endWhenInputEnded) return {};
      throw machine::HostStop(
          machine::kExitInputEnded,
          machine::AsciiLower(toolName_) + ": standard input ended while waiting for input");
    }
  }
}

std::string Console::Prompt(std::string_view prompt) {
  Write(prompt);
  machine::Screen& screen = machine_.screen();
  std::string entry;
  // The display shows where typing goes while the entry is taken, however the prompt is left.
  struct CursorShown {
    machine::Display& display;
    explicit CursorShown(machine::Display& d) : display(d) { display.ShowPromptCursor(true); }
    ~CursorShown() { display.ShowPromptCursor(false); }
  } cursorShown(machine_.display());
  for (;;) {
    const std::string key = WaitKey(true);
    if (key.size() != 1) continue;  // extended keys take no part in an entry
    const auto c = static_cast<unsigned char>(key[0]);
    if (c == '\r') break;
    if (c == 8) {
      if (!entry.empty()) {
        entry.pop_back();
        screen.EraseBack();
        machine_.display().ScreenChanged();
      }
    } else if (c >= 32 && c != 127 && entry.size() < kMaxEntryLength) {
      entry += static_cast<char>(c);
      screen.PutCharacter(c);
      machine_.display().ScreenChanged();
    }
  }
  CopyToStdout(entry);
  EndLine();
  return entry;
}

void Console::Idle() {
  FlushStdout();
  machine_.display().Idle();
  machine_.stdinKeys().Rested();
}

void Console::ReportFailure(std::string_view line) {
  StartRow();
  Write(line);
  EndLine();
  // The cursor stays behind the last line on the screen; standard output gets its line end.
  Write("Hit any key to return to system");
  EndStdoutLine();
  FlushStdout();

  machine_.display().PauseAfterFailure();
  machine_.stdinKeys().PumpNow(machine_.keyboard());
  machine_.keyboard().DiscardAll();
  WaitKey(false);
}

}  // namespace mirak
