// The machine's clock in milliseconds. Headless it is virtual: it stands still but for 10 ms with
// every read of the mouse, so headless runs repeat exactly. In the window it is the host's
// monotonic clock.
#pragma once

#include <cstdint>

namespace mirak::machine {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t NowMs() const = 0;
};

class VirtualClock final : public Clock {
 public:
  std::uint64_t NowMs() const override { return now_; }
  void Advance(std::uint64_t ms) { now_ += ms; }

 private:
  std::uint64_t now_ = 0;
};

class HostClock final : public Clock {
 public:
  HostClock();
  std::uint64_t NowMs() const override;

 private:
  std::uint64_t startNs_;
};

}  // namespace mirak::machine
