// Keeping a replaced file's old data for the same name's next replacement: kept only for a name
// replaced again, taken only where nothing else can see it.
#include "machine/parked_temporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace mirak::machine {
namespace {

// What a signal that ends the run needs to remove the kept temporaries of every file system of
// the process: a signal handler can reach nothing else. A slot is filled (its name first, then its
// folder) while a temporary is kept, and emptied before it is taken or removed.
struct Slot {
  std::atomic<int> folder{-1};
  char name[64] = {};
};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
Slot gSlots[32];
struct sigaction gPrevious[std::size(kEndingSignals)];
bool gInstalled = false;

// Removes the kept temporaries, then lets the signal do what it did before (end the run, or what a
// handler installed before does with it).
void RemoveKeptAndPassOn(int signalNumber) {
  const int saved = errno;
  for (Slot& slot : gSlots) {
    const int folder = slot.folder.exchange(-1);
    if (folder >= 0) ::unlinkat(folder, slot.name, 0);
  }
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == signalNumber) ::sigaction(signalNumber, &gPrevious[i], nullptr);
  }
  errno = saved;
  ::raise(signalNumber);
}

// The signals that end a run are handled from the first kept temporary on (those the run was
// started with ignored stay ignored).
void InstallHandler() {
  if (gInstalled) return;
  gInstalled = true;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (::sigaction(kEndingSignals[i], nullptr, &gPrevious[i]) != 0 ||
        gPrevious[i].sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveKeptAndPassOn;
    sigemptyset(&action.sa_mask);
    ::sigaction(kEndingSignals[i], &action, nullptr);
  }
}

// A free slot filled with the temporary; -1 when none is free (or the name does not fit).
int Register(int folder, const std::string& name) {
  if (name.size() >= sizeof(Slot::name)) return -1;
  for (std::size_t i = 0; i < std::size(gSlots); ++i) {
    Slot& slot = gSlots[i];
    if (slot.folder.load() >= 0) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    InstallHandler();
    slot.folder.store(folder);
    return static_cast<int>(i);
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) gSlots[slot].folder.store(-1);
}

}  // namespace

std::string ParkingKey(const ResolvedDosPath& resolved) {
  std::string key(1, resolved.drive);
  key += resolved.folder;
  key += '/';
  key += resolved.Name();
  return key;
}

std::optional<ParkedTemporaries::Taken> ParkedTemporaries::Take(int folder,
                                                                const std::string& key) {
  const auto found =
      std::find_if(parked_.begin(), parked_.end(), [&](const Entry& e) { return e.key == key; });
  if (found == parked_.end()) return std::nullopt;
  Entry entry = std::move(*found);
  parked_.erase(found);
  Unregister(entry.slot);
  Taken taken;
  struct stat named {};
  // One plain file, under the temporary's name in the folder the replacement is in now (a folder
  // renamed or replaced since holds no such name).
  const bool held = ::fstat(entry.fd.Get(), &taken.status) == 0 &&
                    ::fstatat(folder, entry.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    named.st_dev == taken.status.st_dev && named.st_ino == taken.status.st_ino;
  bool free = held && S_ISREG(taken.status.st_mode) && taken.status.st_nlink == 1 && leases_;
  if (free) {
    // A write lease is granted only while no other open file has the file: not another process's
    // (one that opened the old file before the swap and reads it still), nor another of this
    // run's. It is given back at once; a lease broken meanwhile tells this process with SIGURG,
    // which changes nothing (see Park).
    if (::fcntl(entry.fd.Get(), F_SETLEASE, F_WRLCK) == 0) {
      ::fcntl(entry.fd.Get(), F_SETLEASE, F_UNLCK);
      refusals_ = 0;
    } else {
      // EAGAIN: open elsewhere (a host that always says so, as some layered file systems may, is
      // given up on after a while). Anything else: this host grants no leases here.
      if (errno != EAGAIN || ++refusals_ == kMostRefusals) leases_ = false;
      free = false;
    }
  }
  if (!free) {
    if (held) ::unlinkat(folder, entry.name.c_str(), 0);
    return std::nullopt;
  }
  taken.fd = std::move(entry.fd);
  taken.name = std::move(entry.name);
  taken.number = std::move(entry.number);
  return taken;
}

bool ParkedTemporaries::Park(const HostFolder& folder, const std::string& key,
                             const std::string& temporary, TemporaryNumber& number) {
  if (!leases_) return false;
  // Kept from a name's second replacement on: a name replaced once in a run pays nothing more.
  const auto seen = std::find(replaced_.begin(), replaced_.end(), key);
  if (seen == replaced_.end()) {
    if (replaced_.size() == kMostRemembered) replaced_.erase(replaced_.begin());
    replaced_.push_back(key);
    return false;
  }
  // Looked at before it is opened: what took the old file's name before the swap (a folder, a
  // FIFO, a device) is never opened, and goes as before.
  struct stat st {};
  if (::fstatat(folder.Fd(), temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size > kMostParkedBytes) {
    return false;
  }
  UniqueFd fd(::openat(folder.Fd(), temporary.c_str(),
                       O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // Locked as every temporary in use is, so that no other run takes it for a leftover; the lease
  // that Take asks for tells of a break with a signal that is ignored unless handled.
  if (!fd.Valid() || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 ||
      ::fcntl(fd.Get(), F_SETSIG, SIGURG) != 0) {
    return false;
  }
  const auto same =
      std::find_if(parked_.begin(), parked_.end(), [&](const Entry& e) { return e.key == key; });
  if (same != parked_.end()) {
    Unregister(same->slot);
    ::unlinkat(same->folder.Fd(), same->name.c_str(), 0);
    parked_.erase(same);
  }
  if (parked_.size() == kMostParked) {
    Unregister(parked_.front().slot);
    ::unlinkat(parked_.front().folder.Fd(), parked_.front().name.c_str(), 0);
    parked_.erase(parked_.begin());
  }
  // Kept only where a signal that ends the run can remove it.
  const int slot = Register(folder.Fd(), temporary);
  if (slot < 0) return false;
  parked_.push_back(Entry{key, folder, temporary, std::move(number), std::move(fd), slot});
  return true;
}

void ParkedTemporaries::Clear() {
  for (const Entry& entry : parked_) {
    Unregister(entry.slot);
    ::unlinkat(entry.folder.Fd(), entry.name.c_str(), 0);
  }
  parked_.clear();
}

}  // namespace mirak::machine
