// Tests of the key queue and of standard input as keys: over a pipe (bytes, UTF-8, line ends,
// end of input, no blocking) and over a pseudo-terminal (raw mode, its restoring).
#include "machine/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace mirak::machine {
namespace {

std::vector<std::string> TakeAll(Keyboard& keyboard) {
  std::vector<std::string> keys;
  while (auto key = keyboard.TakeKey()) keys.push_back(*key);
  return keys;
}

class PipeInput {
 public:
  PipeInput() {
    if (pipe(fds_) != 0) std::abort();
  }
  ~PipeInput() {
    CloseWriter();
    close(fds_[0]);
  }
  int reader() const { return fds_[0]; }
  void Write(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(KeyboardTest, QueueIsFirstInFirstOut) {
  Keyboard keyboard;
  EXPECT_FALSE(keyboard.TakeKey());
  keyboard.PushKey("a");
  keyboard.PushKey(std::string("\0\x48", 2));
  EXPECT_TRUE(keyboard.HasKey());
  EXPECT_EQ(*keyboard.TakeKey(), "a");
  EXPECT_EQ(*keyboard.TakeKey(), std::string("\0\x48", 2));
  keyboard.PushKey("b");
  keyboard.DiscardAll();
  EXPECT_FALSE(keyboard.HasKey());
}

TEST(StdinKeySourceTest, BytesBecomeKeys) {
  struct Case {
    std::vector<std::string> chunks;  // written and pumped one after the other
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {{"ab"}, {"a", "b"}},
      {{"x\n"}, {"x", "\r"}},
      {{"x\r\ny"}, {"x", "\r", "y"}},
      {{"\r\r\n\n"}, {"\r", "\r", "\r"}},
      {{"x\r", "\ny"}, {"x", "\r", "y"}},  // CR LF split between reads
      {{"\xC3\xBC"}, {"\x81"}},            // ü
      {{"\xC3", "\xBC"}, {"\x81"}},        // split between reads
      {{"\xE2\x82\xAC"}, {"?"}},           // the euro sign: not in code page 850
      {{"\xFF"
        "a"},
       {"?", "a"}},  // not UTF-8
      {{"\xC3"
        "a"},
       {"?", "a"}},                                  // a sequence broken off
      {{"\x08\x1B\x7F"}, {"\x08", "\x1B", "\x7F"}},  // control bytes pass as they are
  };
  for (const auto& c : cases) {
    PipeInput input;
    StdinKeySource source(input.reader());
    EXPECT_FALSE(source.IsTerminal());
    Keyboard keyboard;
    for (const auto& chunk : c.chunks) {
      input.Write(chunk);
      source.Pump(keyboard);
    }
    EXPECT_EQ(TakeAll(keyboard), c.keys) << "input " << ::testing::PrintToString(c.chunks);
    EXPECT_FALSE(source.Ended());
  }
}

TEST(StdinKeySourceTest, PumpNeverBlocksAndEndIsSeen) {
  PipeInput input;
  StdinKeySource source(input.reader());
  Keyboard keyboard;
  source.Pump(keyboard);  // nothing written, writer open: returns at once
  EXPECT_FALSE(keyboard.HasKey());
  EXPECT_FALSE(source.Ended());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(source.Wait(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  input.Write("q\xC3");
  EXPECT_TRUE(source.Wait(1000));
  input.CloseWriter();
  source.Pump(keyboard);
  EXPECT_TRUE(source.Ended());
  EXPECT_EQ(TakeAll(keyboard), (std::vector<std::string>{"q", "?"}));  // cut inside a character
  EXPECT_FALSE(source.Wait(0));
}

// Endless input (/dev/zero) fills the queue only up to its bound, however often it is pumped;
// once the tool takes keys, the pumps read on, in the input's order.
TEST(StdinKeySourceTest, QueueIsBoundedAndReadsOnAsKeysAreTaken) {
  const int zero = open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  {
    StdinKeySource source(zero);
    Keyboard keyboard;
    for (int pump = 0; pump < 64; ++pump) source.PumpNow(keyboard);
    const std::size_t full = keyboard.WaitingKeys();
    EXPECT_GE(full, StdinKeySource::kMaxWaitingKeys);
    EXPECT_LT(full, StdinKeySource::kMaxWaitingKeys + 4096);
    for (std::size_t k = 0; k < StdinKeySource::kMaxWaitingKeys; ++k) keyboard.TakeKey();
    source.PumpNow(keyboard);
    EXPECT_GE(keyboard.WaitingKeys(), StdinKeySource::kMaxWaitingKeys);
    EXPECT_EQ(*keyboard.TakeKey(), std::string(1, '\0'));
    EXPECT_FALSE(source.Ended());
  }
  close(zero);
}

// After an ask that found nothing, a plain pump may wait for the interval before it asks again;
// whatever has arrived is still seen: by PumpNow at once, by the pump after a Wait that saw it,
// and by any pump once the interval (and a tick of the clock it is measured on) has passed.
TEST(StdinKeySourceTest, KeysAfterAQuietAskAreSeen) {
  PipeInput input;
  StdinKeySource source(input.reader());
  Keyboard keyboard;
  source.Pump(keyboard);  // nothing waiting
  input.Write("a");
  source.PumpNow(keyboard);
  EXPECT_EQ(TakeAll(keyboard), (std::vector<std::string>{"a"}));

  source.Pump(keyboard);
  input.Write("b");
  ASSERT_TRUE(source.Wait(1000));
  source.Pump(keyboard);
  EXPECT_EQ(TakeAll(keyboard), (std::vector<std::string>{"b"}));

  // After the interval on the coarse clock (whose ticks lie at most 10 ms apart), the keys are
  // seen within the pumps between two looks at the clock, or by the first pump after a rest.
  for (const bool rested : {false, true}) {
    source.Pump(keyboard);
    input.Write("cd");
    std::this_thread::sleep_for(StdinKeySource::kQuietAskInterval + std::chrono::milliseconds(20));
    if (rested) {
      source.Rested();
      source.Pump(keyboard);
    } else {
      for (int k = 0; k < StdinKeySource::kPumpsPerClockRead; ++k) source.Pump(keyboard);
    }
    EXPECT_EQ(TakeAll(keyboard), (std::vector<std::string>{"c", "d"})) << rested;
  }
}

TEST(StdinKeySourceTest, ClosedDescriptorCountsAsEnded) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  close(fds[0]);
  StdinKeySource source(fds[0]);
  Keyboard keyboard;
  source.Pump(keyboard);
  EXPECT_TRUE(source.Ended());
}

// A pseudo-terminal whose follower side stands in for a terminal on standard input.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    leader_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (leader_ < 0 || grantpt(leader_) != 0 || unlockpt(leader_) != 0) std::abort();
    follower_ = open(ptsname(leader_), O_RDWR | O_NOCTTY);
    if (follower_ < 0) std::abort();
  }
  ~PseudoTerminal() {
    close(follower_);
    close(leader_);
  }
  int leader() const { return leader_; }
  int follower() const { return follower_; }
  termios State() const {
    termios state{};
    tcgetattr(follower_, &state);
    return state;
  }

 private:
  int leader_ = -1;
  int follower_ = -1;
};

TEST(StdinKeySourceTest, TerminalIsRawWhileHeldAndRestoredAfter) {
  PseudoTerminal terminal;
  const termios before = terminal.State();
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    StdinKeySource source(terminal.follower());
    EXPECT_TRUE(source.IsTerminal());
    const termios raw = terminal.State();
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_TRUE(raw.c_lflag & ISIG);
    // Keys arrive one by one, without waiting for a line; the erase key is Backspace.
    std::string typed = std::string("k") + static_cast<char>(before.c_cc[VERASE]);
    ASSERT_EQ(write(terminal.leader(), typed.data(), typed.size()), 2);
    ASSERT_TRUE(source.Wait(1000));
    Keyboard keyboard;
    source.Pump(keyboard);
    EXPECT_EQ(TakeAll(keyboard), (std::vector<std::string>{"k", "\x08"}));
  }
  const termios after = terminal.State();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(StdinKeySourceDeathTest, TerminationRestoresTheTerminal) {
  GTEST_FLAG_SET(death_test_style, "fast");  // forked: the child shares the terminal
  PseudoTerminal terminal;
  const termios before = terminal.State();
  EXPECT_EXIT(
      {
        StdinKeySource source(terminal.follower());
        raise(SIGTERM);
        std::_Exit(0);  // not reached: the signal ends the process after the terminal is restored
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(terminal.State().c_lflag, before.c_lflag);
}

}  // namespace
}  // namespace mirak::machine
