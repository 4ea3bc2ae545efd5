// The host's calls behind the HostCalls interface, and confined opening: openat2 beneath a folder,
// or the walk that does the same component by component where the kernel refuses openat2.
#include "machine/host_calls.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <mutex>
#include <vector>

namespace mirak::machine {
namespace {

constexpr std::uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
// As the kernel's limit of links followed in one resolution.
constexpr int kMaxLinks = 40;

// The names of a relative path; empty names ("A//B", a trailing "/") are dropped.
std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> names;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) names.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// The ids kept by EffectiveUserId and ProcessId; -1 until asked (again after a fork).
std::atomic<long long> keptUser{-1};
std::atomic<long long> keptPid{-1};
std::once_flag forgetOnFork;

void ForgetIds() {
  keptUser.store(-1, std::memory_order_relaxed);
  keptPid.store(-1, std::memory_order_relaxed);
}

// The id kept in kept, asked with ask the first time.
long long Kept(std::atomic<long long>& kept, long long (*ask)()) {
  long long id = kept.load(std::memory_order_relaxed);
  if (id >= 0) return id;
  std::call_once(forgetOnFork, [] { ::pthread_atfork(nullptr, nullptr, ForgetIds); });
  id = ask();
  kept.store(id, std::memory_order_relaxed);
  return id;
}

int Retrying(auto call) {
  for (;;) {
    int result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace

int HostCalls::OpenAt2(int folder, const char* path, int flags, mode_t mode,
                       std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, folder, path, &how, sizeof how));
}

int HostCalls::RenameAt2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) {
  if (flags == 0) return ::renameat(fromFolder, from, toFolder, to);
  return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

char* HostCalls::GetCwd(char* buffer, std::size_t size) { return ::getcwd(buffer, size); }

uid_t EffectiveUserId() {
  return static_cast<uid_t>(Kept(keptUser, [] { return static_cast<long long>(::geteuid()); }));
}

pid_t ProcessId() {
  return static_cast<pid_t>(Kept(keptPid, [] { return static_cast<long long>(::getpid()); }));
}

HostCalls& SystemHostCalls() {
  static HostCalls calls;
  return calls;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

ConfinedFolder::ConfinedFolder(HostCalls& calls, UniqueFd folder)
    : calls_(calls), folder_(std::move(folder)) {
  // One look decides for the folder's life: a kernel without openat2, or a sandbox that refuses
  // it (ENOSYS, EPERM), gets the walk.
  int fd = calls_.OpenAt2(folder_.Get(), ".", O_PATH | O_CLOEXEC, 0, kResolve);
  if (fd >= 0) {
    ::close(fd);
    kernel_ = true;
  }
}

int ConfinedFolder::Open(std::string_view relative, int flags, mode_t mode) const {
  flags |= O_CLOEXEC;
  if (!kernel_) return Walk(relative, flags, mode);
  const std::string path = relative.empty() ? std::string(".") : std::string(relative);
  for (int attempt = 0;; ++attempt) {
    int fd = Retrying(
        [&] { return calls_.OpenAt2(folder_.Get(), path.c_str(), flags, mode, kResolve); });
    // EAGAIN: a rename raced with the resolution; the kernel asks to try again.
    if (fd >= 0 || errno != EAGAIN || attempt == 8) return fd;
  }
}

// The walk: each folder on the way is opened without following a link (O_PATH | O_NOFOLLOW); a
// link met on the way, or as the last component, is read and its target's components take its
// place, relative to the folder that holds it. An absolute target, or ".." at the folder itself,
// leaves the folder: EXDEV, as RESOLVE_BENEATH has it.
int ConfinedFolder::Walk(std::string_view relative, int flags, mode_t mode) const {
  std::deque<std::string> rest = Components(relative);
  std::vector<UniqueFd> folders;  // the folders entered beneath the confining one
  auto current = [&] { return folders.empty() ? folder_.Get() : folders.back().Get(); };
  auto openHere = [&](const char* name, int how) {
    return Retrying([&] { return ::openat(current(), name, how, mode); });
  };
  if (rest.empty()) return openHere(".", flags);
  int links = 0;
  while (!rest.empty()) {
    std::string name = std::move(rest.front());
    rest.pop_front();
    const bool last = rest.empty();
    if (name == "." || name == "..") {
      if (name == "..") {
        if (folders.empty()) {
          errno = EXDEV;
          return -1;
        }
        folders.pop_back();
      }
      if (last) return openHere(".", flags);
      continue;
    }
    int fd = openHere(name.c_str(), last ? flags | O_NOFOLLOW : O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // Past this test, the component is a link.
    if (fd < 0) {
      // A link as the last component refuses O_NOFOLLOW (ELOOP, or ENOTDIR with O_DIRECTORY).
      const int error = errno;
      struct stat status {};
      if (!last || (error != ELOOP && error != ENOTDIR) ||
          ::fstatat(current(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISLNK(status.st_mode)) {
        errno = error;
        return -1;
      }
    } else {
      struct stat status {};
      if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
      }
      if (S_ISLNK(status.st_mode)) {
        ::close(fd);
      } else if (last) {
        return fd;
      } else if (!S_ISDIR(status.st_mode)) {
        ::close(fd);
        errno = ENOTDIR;
        return -1;
      } else {
        folders.emplace_back(fd);
        continue;
      }
    }
    if (++links > kMaxLinks) {
      errno = ELOOP;
      return -1;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(current(), name.c_str(), target, sizeof target);
    if (length < 0) return -1;
    if (static_cast<std::size_t>(length) == sizeof target) {
      errno = ENAMETOOLONG;
      return -1;
    }
    if (length == 0 || target[0] == '/') {
      errno = EXDEV;
      return -1;
    }
    std::deque<std::string> replacement =
        Components(std::string_view(target, static_cast<std::size_t>(length)));
    if (replacement.empty()) replacement.emplace_back(".");
    rest.insert(rest.begin(), replacement.begin(), replacement.end());
  }
  errno = ENOENT;
  return -1;
}

}  // namespace mirak::machine
