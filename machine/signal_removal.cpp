// The registered temporaries and the handler that removes them when a signal ends the run: a
// signal handler can reach nothing else, so they lie in fixed places of the process.
#include "machine/signal_removal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace mirak::machine {
namespace {

constexpr int kFree = -1;
constexpr int kFilling = -2;

// A place for one temporary: its folder's descriptor (kFree, or kFilling while its name is put
// down) and its name.
struct Slot {
  std::atomic<int> folder{kFree};
  char name[64] = {};
};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
Slot gSlots[64];
struct sigaction gPrevious[std::size(kEndingSignals)];
std::atomic<bool> gInstalled{false};

void RemoveAndPassOn(int signalNumber) {
  const int saved = errno;
  for (Slot& slot : gSlots) {
    const int folder = slot.folder.load();
    if (folder >= 0) ::unlinkat(folder, slot.name, 0);
  }
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == signalNumber) ::sigaction(signalNumber, &gPrevious[i], nullptr);
  }
  errno = saved;
  ::raise(signalNumber);
}

void InstallHandler() {
  if (gInstalled.exchange(true)) return;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (::sigaction(kEndingSignals[i], nullptr, &gPrevious[i]) != 0 ||
        gPrevious[i].sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveAndPassOn;
    sigemptyset(&action.sa_mask);
    ::sigaction(kEndingSignals[i], &action, nullptr);
  }
}

}  // namespace

RemovedOnSignal::RemovedOnSignal(int folder, const std::string& name) {
  if (name.size() >= sizeof(Slot::name)) return;
  for (std::size_t i = 0; i < std::size(gSlots); ++i) {
    Slot& slot = gSlots[i];
    int expected = kFree;
    if (!slot.folder.compare_exchange_strong(expected, kFilling)) continue;
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
      slot.folder.store(kFree);
      return;
    }
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    InstallHandler();
    slot.folder.store(own);
    slot_ = static_cast<int>(i);
    return;
  }
}

RemovedOnSignal& RemovedOnSignal::operator=(RemovedOnSignal&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void RemovedOnSignal::Release() {
  if (slot_ < 0) return;
  const int folder = gSlots[slot_].folder.exchange(kFree);
  if (folder >= 0) ::close(folder);
  slot_ = -1;
}

}  // namespace mirak::machine
