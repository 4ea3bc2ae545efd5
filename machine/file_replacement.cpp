// Replacing a host file whole: temporaries made, numbered and locked, left ones removed, the new
// file given the old one's owner and swapped in, or the old file written in place.
#include "machine/file_replacement.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "machine/dos_error.h"
#include "machine/parked_temporaries.h"
#include "machine/stale_temporaries.h"

namespace mirak::machine {
namespace {

// The temporaries of replacements: ".~mirak-PID-N.tmp". The pid of one, or 0.
constexpr std::string_view kTemporaryPrefix = kTemporaryMarker;
constexpr std::string_view kTemporarySuffix = ".tmp";

pid_t TemporaryOwner(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return 0;
  return TemporaryPid(name.substr(kTemporaryPrefix.size()));
}

// Writes the bytes whole from the file's position; 0, or the host's error (ENOSPC for a write
// that takes nothing).
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int MakeTemporary(const std::shared_ptr<std::vector<bool>>& numbers, int folder, std::string& name,
                  TemporaryNumber& number) {
  std::size_t next = 0;
  for (int attempt = 0; attempt < 100; ++attempt, ++next) {
    while (next < numbers->size() && (*numbers)[next]) ++next;
    if (next == numbers->size()) numbers->push_back(false);
    name = std::string(kTemporaryPrefix) + std::to_string(ProcessId()) + "-" +
           std::to_string(next) + std::string(kTemporarySuffix);
    int fd =
        ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      number = TemporaryNumber(numbers, next, folder, name);
      // Held until the temporary has become the file, so that no other run takes it for a
      // leftover.
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    // Taken by another file system of this process, or left by an earlier run of this pid.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void RemoveStaleTemporaries(int folder) {
  int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  RemoveStaleTemporaries(listing, TemporaryOwner);
  ::closedir(listing);
}

bool KeepsOwner(int temporary, uid_t owner, gid_t group, mode_t* mode) {
  struct stat st {};
  if (::fstat(temporary, &st) != 0) return false;
  // Giving a file away clears only set-user and set-group bits, which a new temporary lacks (and
  // which a kept one is given again after, as it is given the old file's bits).
  if (mode != nullptr) *mode = st.st_mode & 07777;
  return KeepsOwner(temporary, st, owner, group);
}

bool KeepsOwner(int temporary, const struct stat& st, uid_t owner, gid_t group) {
  if (st.st_uid == owner && st.st_gid == group) return true;
  return ::fchown(temporary, st.st_uid == owner ? static_cast<uid_t>(-1) : owner,
                  st.st_gid == group ? static_cast<gid_t>(-1) : group) == 0;
}

int MarkWritten(int fd) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  return ::futimens(fd, times);
}

int SwapIn(HostCalls& calls, int folder, const std::string& temporary, const std::string& name,
           bool replacing, const Parking* parking) {
  if (replacing) {
    if (calls.RenameAt2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
      if (parking != nullptr &&
          parking->parked.Park(parking->folder, parking->key, temporary, parking->number)) {
        return 0;
      }
      if (::unlinkat(folder, temporary.c_str(), 0) != 0 && errno == EISDIR &&
          calls.RenameAt2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
        // A folder took the name between the look at it and the swap: it gets its name back
        // (rather than staying under the temporary's, which nothing would remove), and the new
        // file fails as a rename over a folder fails.
        errno = EISDIR;
        return -1;
      }
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOENT && errno != EOPNOTSUPP) return -1;
  }
  return calls.RenameAt2(folder, temporary.c_str(), folder, name.c_str(), 0);
}

ReplacementTemporary MakeReplacementTemporary(const std::shared_ptr<std::vector<bool>>& numbers,
                                              ParkedTemporaries& parked,
                                              const ResolvedDosPath& resolved, int folder,
                                              const std::string& key, mode_t wanted) {
  ReplacementTemporary temporary;
  // A new name is made anew, with the bits a new file gets.
  std::optional<ParkedTemporaries::Taken> taken;
  if (resolved.exists) taken = parked.Take(folder, key);
  if (taken) {
    temporary.fd = std::move(taken->fd);
    temporary.name = std::move(taken->name);
    temporary.number = std::move(taken->number);
    temporary.reusedLength = static_cast<std::uint64_t>(taken->status.st_size);
    temporary.mode = taken->status.st_mode & 07777;
    if (taken->status.st_uid != resolved.status.st_uid ||
        taken->status.st_gid != resolved.status.st_gid) {
      temporary.mode = ~wanted & 07777;
    }
    temporary.ownerKept = KeepsOwner(temporary.fd.Get(), taken->status, resolved.status.st_uid,
                                     resolved.status.st_gid);
  } else {
    temporary.fd = UniqueFd(MakeTemporary(numbers, folder, temporary.name, temporary.number));
    if (!temporary.fd.Valid()) {
      temporary.error = errno;
      return temporary;
    }
    temporary.ownerKept = !resolved.exists || KeepsOwner(temporary.fd.Get(), resolved.status.st_uid,
                                                         resolved.status.st_gid, &temporary.mode);
  }
  if (!temporary.ownerKept) {
    temporary.fd = UniqueFd();
    ::unlinkat(folder, temporary.name.c_str(), 0);
  }
  return temporary;
}

void ReplaceWhole(HostCalls& calls, const std::shared_ptr<std::vector<bool>>& numbers,
                  ParkedTemporaries& parked, const ResolvedDosPath& resolved,
                  const HostFolder& hostFolder, mode_t mode, std::span<const std::uint8_t> bytes) {
  const int folder = hostFolder.Fd();
  const std::string key = ParkingKey(resolved);
  ReplacementTemporary made =
      MakeReplacementTemporary(numbers, parked, resolved, folder, key, mode);
  if (made.error != 0) FailErrno(made.error);
  if (!made.ownerKept) {
    // The old file is written in place, and so keeps its owner and group (and its mode).
    UniqueFd old(resolved.root->Open(resolved.relative, O_WRONLY | O_TRUNC | kOpenFlags));
    struct stat st {};
    if (!old.Valid()) FailErrno(errno == EXDEV || errno == ELOOP ? EACCES : errno);
    if (::fstat(old.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      throw DosFailure(DosError::kPathFileAccessError);
    }
    if (const int error = WriteAll(old.Get(), bytes); error != 0) FailErrno(error);
    if (::close(old.Release()) != 0) FailErrno(errno);
    return;
  }

  const int fd = made.fd.Get();
  int error = WriteAll(fd, bytes);
  // Old data kept from the last replacement is written over from its start; what lies beyond
  // the new bytes is cut off.
  if (error == 0 && made.reusedLength > bytes.size() &&
      ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
    error = errno;
  }
  // The temporary mostly has the old file's bits already (both made under the same umask).
  if (error == 0 && resolved.exists && made.mode != mode && ::fchmod(fd, mode) != 0) {
    error = errno;
  }
  // Only now that the new bytes are whole beside it does the new file take the name, swapped with
  // the old one in one step: renaming over an existing file would make ext4 force the old data
  // out (see DosFileSystem::Open), removing it first would leave the name empty for a moment.
  const Parking parking{parked, hostFolder, key, made.number};
  if (error == 0 &&
      SwapIn(calls, folder, made.name, resolved.Name(), resolved.exists, &parking) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlinkat(folder, made.name.c_str(), 0);
    FailErrno(error);
  }
}

}  // namespace mirak::machine
