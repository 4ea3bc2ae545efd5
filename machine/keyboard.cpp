// The BIOS key queue, and standard input turned into keys: non-blocking reads, UTF-8 into code
// page 850, LF and CR LF as Enter, and on a terminal the raw mode that is undone however the run
// ends.
#include "machine/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "machine/codepage.h"

namespace mirak::machine {

void Keyboard::PushKey(std::string key) { keys_.push_back(std::move(key)); }

std::optional<std::string> Keyboard::TakeKey() {
  if (keys_.empty()) return std::nullopt;
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

struct StdinKeySource::TerminalState {
  termios saved{};
};

namespace {

// What a signal handler needs to give the terminal back: a signal handler can reach nothing else.
// Set only while a StdinKeySource holds a terminal in raw mode.
volatile sig_atomic_t gRestoreArmed = 0;
int gRestoreFd = -1;
termios gRestoreState{};
// What the signals did before the terminal was taken, which they do again once it is given back
// (end the run, or a handler installed before: the drives' removal of their temporaries).
struct sigaction gOldInt {};
struct sigaction gOldTerm {};

void RestoreAndReraise(int signalNumber) {
  if (gRestoreArmed) tcsetattr(gRestoreFd, TCSANOW, &gRestoreState);
  gRestoreArmed = 0;
  const struct sigaction& old = signalNumber == SIGINT ? gOldInt : gOldTerm;
  if (old.sa_handler == SIG_IGN) {
    signal(signalNumber, SIG_DFL);
  } else {
    sigaction(signalNumber, &old, nullptr);
  }
  raise(signalNumber);
}

constexpr std::size_t kMaxBytesPerPump = 65536;

// The coarse monotonic clock: its ticks (the kernel's, 1 to 10 ms apart) are read in a few
// nanoseconds, where the exact clock takes several times as long as a tool's poll.
std::int64_t CoarseNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

StdinKeySource::StdinKeySource(int fd) : fd_(fd) {
  termios state{};
  if (isatty(fd_) == 0 || tcgetattr(fd_, &state) != 0) return;
  isTerminal_ = true;
  saved_ = new TerminalState;
  saved_->saved = state;
  eraseKey_ = state.c_cc[VERASE];
  gRestoreFd = fd_;
  gRestoreState = state;
  gRestoreArmed = 1;
  struct sigaction action {};
  action.sa_handler = RestoreAndReraise;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &gOldInt);
  sigaction(SIGTERM, &action, &gOldTerm);
  termios raw = state;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_lflag |= ISIG;  // Ctrl+C still interrupts
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);
}

StdinKeySource::~StdinKeySource() {
  if (saved_ == nullptr) return;
  tcsetattr(fd_, TCSANOW, &saved_->saved);
  gRestoreArmed = 0;
  sigaction(SIGINT, &gOldInt, nullptr);
  sigaction(SIGTERM, &gOldTerm, nullptr);
  delete saved_;
}

void StdinKeySource::PushByte(Keyboard& keyboard, unsigned char byte) {
  // A UTF-8 sequence in progress: a continuation byte extends it; anything else breaks it off.
  if (!partialUtf8_.empty()) {
    if ((byte & 0xC0) == 0x80) {
      partialUtf8_ += static_cast<char>(byte);
      if (partialUtf8_.size() == utf8Length_) {
        keyboard.PushKey(Utf8ToCp850(partialUtf8_));
        partialUtf8_.clear();
      }
      return;
    }
    keyboard.PushKey("?");
    partialUtf8_.clear();
  }
  const bool afterCr = pendingCr_;
  pendingCr_ = false;
  if (byte == '\r') {
    pendingCr_ = true;
    keyboard.PushKey("\r");
  } else if (byte == '\n') {
    if (!afterCr) keyboard.PushKey("\r");
  } else if (byte < 0x80) {
    // A terminal's erase key (usually DEL) is the PC's Backspace.
    if (isTerminal_ && byte == eraseKey_ && byte != 0) byte = 8;
    keyboard.PushKey(std::string(1, static_cast<char>(byte)));
  } else {
    std::size_t length = (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
    if (length == 0) {
      keyboard.PushKey("?");
    } else {
      partialUtf8_ = std::string(1, static_cast<char>(byte));
      utf8Length_ = length;
    }
  }
}

void StdinKeySource::PumpAfterCheck(Keyboard& keyboard) {
  if (quiet_ && CoarseNowNs() < nextAskNs_) {
    pumpsUntilClock_ = kPumpsPerClockRead;
    return;
  }
  Take(keyboard);
}

void StdinKeySource::PumpNow(Keyboard& keyboard) {
  if (!ended_) Take(keyboard);
}

void StdinKeySource::MarkQuiet() {
  quiet_ = true;
  pumpsUntilClock_ = kPumpsPerClockRead;
  nextAskNs_ = CoarseNowNs() +
               std::chrono::duration_cast<std::chrono::nanoseconds>(kQuietAskInterval).count();
}

void StdinKeySource::Take(Keyboard& keyboard) {
  std::size_t taken = 0;
  quiet_ = false;
  while (!ended_ && taken < kMaxBytesPerPump && keyboard.WaitingKeys() < kMaxWaitingKeys) {
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (taken == 0) MarkQuiet();
      return;
    }
    if (p.revents & POLLNVAL) {
      ended_ = true;
      break;
    }
    unsigned char buffer[4096];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (taken == 0) MarkQuiet();
      return;
    }
    if (n <= 0) {
      ended_ = true;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) PushByte(keyboard, buffer[i]);
    taken += static_cast<std::size_t>(n);
  }
  if (ended_ && !partialUtf8_.empty()) {
    keyboard.PushKey("?");  // the input ended inside a character
    partialUtf8_.clear();
  }
}

bool StdinKeySource::Wait(int timeoutMs) {
  if (ended_) {
    // Nothing will ever come: wait out the time so that a polling caller does not spin.
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  if (ready > 0) quiet_ = false;
  return ready > 0;
}

}  // namespace mirak::machine
