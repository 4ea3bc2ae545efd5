// Telling a temporary that nobody uses any more from one that is being written: the lock its run
// holds on it, whether that run is still alive, and how long it has lain untouched.
#include "machine/stale_temporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "machine/host_calls.h"

namespace mirak::machine {

pid_t TemporaryPid(std::string_view afterMarker) {
  pid_t pid = 0;
  std::size_t i = 0;
  for (; i < afterMarker.size() && afterMarker[i] >= '0' && afterMarker[i] <= '9' && pid < 10000000;
       ++i) {
    pid = pid * 10 + (afterMarker[i] - '0');
  }
  return i > 0 && i < afterMarker.size() && afterMarker[i] == '-' ? pid : 0;
}

bool IsStaleTemporary(int folder, const char* name, pid_t owner) {
  // Without blocking: a FIFO under such a name is never a temporary, and must not stop the run.
  // A temporary has the mode of the file it replaces, or holds that file's old data after the
  // swap: one the run may write but not read is opened for writing (which changes nothing in it).
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  UniqueFd fd(::openat(folder, name, O_RDONLY | kFlags));
  if (!fd.Valid() && errno == EACCES) fd = UniqueFd(::openat(folder, name, O_WRONLY | kFlags));
  if (!fd.Valid()) return false;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
  // A temporary of this very process that nobody holds locked is one an earlier process of the
  // same pid left.
  const bool running = owner != ProcessId() && (::kill(owner, 0) == 0 || errno == EPERM);
  return !running || st.st_mtime + 60 < ::time(nullptr);
}

void RemoveStaleTemporaries(DIR* listing, pid_t (*ownerOf)(std::string_view name)) {
  // Named first, removed after: a folder changed while it is read may list a name twice or never.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t owner = ownerOf(entry->d_name);
    if (owner > 0 && IsStaleTemporary(::dirfd(listing), entry->d_name, owner))
      stale.emplace_back(entry->d_name);
  }
  for (const std::string& name : stale) ::unlinkat(::dirfd(listing), name.c_str(), 0);
}

}  // namespace mirak::machine
