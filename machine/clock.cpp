// The host's monotonic clock, counted from the machine's start.
#include "machine/clock.h"

#include <chrono>

namespace mirak::machine {
namespace {
std::uint64_t MonotonicNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}
}  // namespace

HostClock::HostClock() : startNs_(MonotonicNs()) {}
std::uint64_t HostClock::NowMs() const { return (MonotonicNs() - startNs_) / 1000000; }

}  // namespace mirak::machine
