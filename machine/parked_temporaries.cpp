// Keeping a replaced file's old data for the same name's next replacement: kept only for a name
// replaced again, taken only where nothing else can see it.
#include "machine/parked_temporaries.h"

#include <fcntl.h>
#include <signal.h>  // SIGURG
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mirak::machine {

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
  // Kept only where a signal that ends the run can remove it.
  if (!leases_ || !number.RemovesOnSignal()) return false;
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
    ::unlinkat(same->folder.Fd(), same->name.c_str(), 0);
    parked_.erase(same);
  }
  if (parked_.size() == kMostParked) {
    ::unlinkat(parked_.front().folder.Fd(), parked_.front().name.c_str(), 0);
    parked_.erase(parked_.begin());
  }
  parked_.push_back(Entry{key, folder, temporary, std::move(number), std::move(fd)});
  return true;
}

void ParkedTemporaries::Clear() {
  for (const Entry& entry : parked_) {
    ::unlinkat(entry.folder.Fd(), entry.name.c_str(), 0);
  }
  parked_.clear();
}

}  // namespace mirak::machine
