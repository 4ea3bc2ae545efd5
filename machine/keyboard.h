// The BIOS key queue, and the source that fills it from the host's standard input.
// A key is one byte (code page 850; Enter is 13, Backspace 8, Escape 27) or, for keys with an
// extended code, a NUL followed by the scan code.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace mirak::machine {

class Keyboard {
 public:
  void PushKey(std::string key);
  std::optional<std::string> TakeKey();
  bool HasKey() const { return !keys_.empty(); }
  void DiscardAll() { keys_.clear(); }

 private:
  std::deque<std::string> keys_;
};

// Standard input as keys: one key per byte, UTF-8 turned into code page 850, LF or CR LF as Enter.
// On a terminal, keys arrive one by one without the terminal's echo while Ctrl+C still interrupts;
// the terminal is restored when the source is destroyed (and on SIGINT/SIGTERM).
class StdinKeySource {
 public:
  explicit StdinKeySource(int fd = 0);
  ~StdinKeySource();
  StdinKeySource(const StdinKeySource&) = delete;
  StdinKeySource& operator=(const StdinKeySource&) = delete;

  // Moves the bytes already waiting into the queue (at most 64 KiB per call); never blocks.
  void Pump(Keyboard& keyboard);
  // Waits at most timeoutMs for input to arrive (or its end). True when something arrived. Once
  // the input has ended it sleeps out the time and answers false.
  bool Wait(int timeoutMs);
  // True once the end of input has been read (nothing more will ever come).
  bool Ended() const { return ended_; }
  bool IsTerminal() const { return isTerminal_; }

 private:
  void PushByte(Keyboard& keyboard, unsigned char byte);

  int fd_;
  bool isTerminal_ = false;
  bool ended_ = false;
  bool pendingCr_ = false;
  unsigned char eraseKey_ = 0;  // the terminal's erase character, sent on as Backspace (8)
  std::string partialUtf8_;
  std::size_t utf8Length_ = 0;  // bytes of the UTF-8 sequence in partialUtf8_
  struct TerminalState;
  TerminalState* saved_ = nullptr;
};

}  // namespace mirak::machine
