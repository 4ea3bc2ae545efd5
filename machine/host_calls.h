// The three host calls of the DOS files whose outcome a test changes, as one small interface: the
// kernel's confinement (openat2, refused as an old kernel or a sandbox refuses it), replacing a
// name (renameat2, failing with EIO or dying at the swap) and the working folder's name (getcwd,
// with the folder swapped just after it was read); every other system call goes to the host
// directly. The process's effective user and its pid, asked of the host once. And opening a path
// confined beneath a folder: the kernel's openat2 with
// RESOLVE_BENEATH and RESOLVE_NO_MAGICLINKS where it is allowed, otherwise a walk component by
// component that follows links itself and refuses what the kernel's confinement refuses.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mirak::machine {

// The calls, each as the system call of the same name: -1 with errno set on failure. The
// defaults call the host.
class HostCalls {
 public:
  virtual ~HostCalls() = default;
  // openat2 with these resolve flags; ENOSYS where the kernel lacks it.
  virtual int OpenAt2(int folder, const char* path, int flags, mode_t mode, std::uint64_t resolve);
  virtual int RenameAt2(int fromFolder, const char* from, int toFolder, const char* to,
                        unsigned flags);
  // getcwd: the name of the working folder, or nullptr with errno (ERANGE: the buffer is short).
  virtual char* GetCwd(char* buffer, std::size_t size);
};

// The host's own calls.
HostCalls& SystemHostCalls();

// The effective user and the pid of this process, asked of the host at the first call and kept:
// a run never changes its user (a program that starts a tool as another user changes it before
// the tool starts) and keeps its pid. A process forked from this one asks again at its first call,
// as it has a pid of its own and may change its user before it touches a file.
uid_t EffectiveUserId();
pid_t ProcessId();

// A file descriptor that closes with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens paths beneath one folder (a drive's): every link on the way is followed only where it
// stays beneath the folder; a path that would leave it (an absolute link, ".." above it, a magic
// link) fails with EXDEV, a chain of more than 40 links with ELOOP.
class ConfinedFolder {
 public:
  // folder: a descriptor of the folder (O_PATH is enough). Where the calls' OpenAt2 is refused
  // (ENOSYS, EPERM), the walk takes its place.
  ConfinedFolder(HostCalls& calls, UniqueFd folder);

  int Fd() const { return folder_.Get(); }
  bool UsesKernel() const { return kernel_; }
  // Opens relative ("A/B/C"; "" or "." is the folder itself) as openat would, confined; -1 with
  // errno on failure. O_CLOEXEC is always added.
  int Open(std::string_view relative, int flags, mode_t mode = 0) const;

 private:
  int Walk(std::string_view relative, int flags, mode_t mode) const;

  HostCalls& calls_;
  UniqueFd folder_;
  bool kernel_ = false;
};

}  // namespace mirak::machine
