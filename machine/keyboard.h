// The BIOS key queue, and the source that fills it from the host's standard input.
// A key is one byte (code page 850; Enter is 13, Backspace 8, Escape 27) or, for keys with an
// extended code, a NUL followed by the scan code.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace mirak::machine {

class Keyboard {
 public:
  void PushKey(std::string key);
  std::optional<std::string> TakeKey();
  bool HasKey() const { return !keys_.empty(); }
  std::size_t WaitingKeys() const { return keys_.size(); }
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

  // Moves the bytes already waiting into the queue (at most 64 KiB per call, and none while the
  // queue holds kMaxWaitingKeys keys: the rest waits on the host until the tool takes keys, so
  // endless input such as /dev/zero costs no memory); never blocks. After
  // an ask that found nothing waiting, the host is asked again only once kQuietAskInterval of real
  // time has passed on the coarse monotonic clock, so at most once one of its ticks (1 to 10 ms)
  // (a tool that polls for a key once a run byte would otherwise make a system call each time);
  // a key that arrives meanwhile is seen by the first pump after that. Meanwhile the clock itself
  // is read only every kPumpsPerClockRead pumps: a tool polling once a run byte would otherwise
  // spend more on reading it than on drawing. While bytes keep coming (a file or a pipe read in
  // parts) every pump asks, so such input is taken the same way in every run.
  void Pump(Keyboard& keyboard) {
    if (ended_ || (quiet_ && --pumpsUntilClock_ > 0)) return;
    PumpAfterCheck(keyboard);
  }
  // As Pump, but asks the host now: for a caller that must see everything typed until this moment.
  void PumpNow(Keyboard& keyboard);
  // Waits at most timeoutMs for input to arrive (or its end). True when something arrived (the
  // next pump then asks at once). Once the input has ended it sleeps out the time and answers
  // false.
  bool Wait(int timeoutMs);
  // The descriptor to wait on, beside others, for more input; -1 once the input has ended.
  int WaitDescriptor() const { return ended_ ? -1 : fd_; }
  // Something came on WaitDescriptor(): the next pump asks the host at once.
  void Arrived() { quiet_ = false; }
  // The caller has rested (a polling loop that found nothing): the next pump reads the clock, so
  // a slow polling loop sees a key as soon as the interval has passed.
  void Rested() { pumpsUntilClock_ = 1; }

  static constexpr std::size_t kMaxWaitingKeys = 65536;
  static constexpr std::chrono::microseconds kQuietAskInterval{1000};
  static constexpr int kPumpsPerClockRead = 8;
  // True once the end of input has been read (nothing more will ever come).
  bool Ended() const { return ended_; }
  bool IsTerminal() const { return isTerminal_; }

 private:
  // Pump past the counted pumps: the clock read when quiet, and the ask when it is due.
  void PumpAfterCheck(Keyboard& keyboard);
  void PushByte(Keyboard& keyboard, unsigned char byte);
  // Asks the host for what is waiting; MarkQuiet notes that nothing was.
  void Take(Keyboard& keyboard);
  void MarkQuiet();

  int fd_;
  bool isTerminal_ = false;
  bool ended_ = false;
  bool pendingCr_ = false;
  // The last ask found nothing waiting: the next one is due at nextAskNs_ on the coarse
  // monotonic clock (read in a few nanoseconds, as often as a tool polls).
  bool quiet_ = false;
  std::int64_t nextAskNs_ = 0;
  int pumpsUntilClock_ = 0;     // while quiet: pumps left before the clock is read again
  unsigned char eraseKey_ = 0;  // the terminal's erase character, sent on as Backspace (8)
  std::string partialUtf8_;
  std::size_t utf8Length_ = 0;  // bytes of the UTF-8 sequence in partialUtf8_
  struct TerminalState;
  TerminalState* saved_ = nullptr;
};

}  // namespace mirak::machine
