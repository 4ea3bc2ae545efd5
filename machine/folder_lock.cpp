// The folder lock: flock on a descriptor of the folder without waiting, or found among the
// descriptors this program inherited.
#include "machine/folder_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace mirak::machine {
namespace {

// The program that started this run (mirak, which locks C:\MIRAK while a tool runs there) may
// hand its lock down: an open descriptor of the folder, inherited across exec, through which the
// lock is this run's too. flock on that descriptor succeeds where it holds the lock already.
bool HoldsHandedDownLock(int folder) {
  struct stat wanted {};
  if (::fstat(folder, &wanted) != 0) return false;
  DIR* descriptors = ::opendir("/proc/self/fd");
  if (descriptors == nullptr) return false;
  bool held = false;
  while (const dirent* entry = ::readdir(descriptors)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || end == entry->d_name || fd == folder || fd == ::dirfd(descriptors)) {
      continue;
    }
    // Only a descriptor that was meant to cross into this program (no close-on-exec; every
    // descriptor of this program's own has it) is one handed down.
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    struct stat st {};
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0 && ::fstat(static_cast<int>(fd), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino &&
        ::flock(static_cast<int>(fd), LOCK_EX | LOCK_NB) == 0) {
      held = true;
      break;
    }
  }
  ::closedir(descriptors);
  return held;
}

}  // namespace

bool FolderLock::Hold(UniqueFd folder) {
  if (::flock(folder.Get(), LOCK_EX | LOCK_NB) == 0) {
    held_ = std::make_shared<UniqueFd>(std::move(folder));
    return true;
  }
  if (errno != EWOULDBLOCK) return true;
  return HoldsHandedDownLock(folder.Get());
}

}  // namespace mirak::machine
