// Host output files. A regular file (or a new one) is written beside its name and put in place
// whole: where the file system allows it the new file is made unnamed (O_TMPFILE), linked straight
// to a name that nothing holds, and otherwise given a temporary name only for the instant between
// linking it in beside the old file and swapping it with that (the old data then removed), so a
// killed process leaves at most that instant's temporary behind; elsewhere the hidden temporary it
// is written under stays locked while in use. A later write to the folder removes a temporary
// whose process has gone, whether it holds new bytes or, after a swap, old ones. A FIFO, a
// character device and standard output are written into directly. A replacement compares its bytes
// with the old file's as it goes; where they are the same to the end, the old file stays and is
// only given the modification time of the write: the same bytes again cost no new file on the disk,
// and the old file's blocks (already on the disk) need not be freed.
#include "machine/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/file_replacement.h"
#include "machine/stale_temporaries.h"

namespace mirak::machine {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::string_view kTemporarySuffix = ".part";

std::atomic<unsigned> temporaryCounter{0};

// A hidden name beside the file, unique to this process and write.
fs::path TemporaryName(const fs::path& path) {
  fs::path name = path;
  name.replace_filename("." + path.filename().string() + std::string(kTemporaryMarker) +
                        std::to_string(ProcessId()) + "-" + std::to_string(temporaryCounter++) +
                        std::string(kTemporarySuffix));
  return name;
}

fs::path FolderOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The pid in a temporary's name ".NAME.~mirak-PID-N.part", or 0.
pid_t TemporaryOwner(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix)) return 0;
  const std::size_t marker = name.rfind(kTemporaryMarker);
  if (marker == std::string_view::npos || marker == 0) return 0;
  return TemporaryPid(name.substr(marker + kTemporaryMarker.size()));
}

// Removes the temporaries in the folder that earlier runs left (killed while they wrote), once a
// process per folder.
void RemoveLeftovers(const fs::path& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  {
    std::error_code error;
    const fs::path key = fs::absolute(folder, error).lexically_normal();
    const std::lock_guard<std::mutex> lock(mutex);
    if (!cleaned.insert(key.string()).second) return;
  }
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  RemoveStaleTemporaries(listing, TemporaryOwner);
  ::closedir(listing);
}

[[noreturn]] void Refuse(const fs::path& path, const std::string& reason) {
  throw std::runtime_error(path.string() + ": " + reason);
}

enum class Kind { kNew, kReplace, kStream, kStandardOutput };

struct Destination {
  Kind kind = Kind::kNew;
  fs::path target;  // the name the new file takes (kNew, kReplace)
  struct stat status {};
  bool truncate = false;  // a regular file written into (kStream) is cut to the new bytes
};

// What the name holds, and the refusals: a folder, a block device, a socket, a link to no file,
// a file the process may not write.
Destination Examine(const fs::path& path, OutputFile::Dash dash) {
  Destination destination;
  if (dash == OutputFile::Dash::kStandardOutput && path == "-") {
    destination.kind = Kind::kStandardOutput;
    return destination;
  }
  destination.target = path;
  if (::stat(path.c_str(), &destination.status) != 0) {
    const int error = errno;
    struct stat link {};
    if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      Refuse(path, "the link leads to no file");
    // A missing folder is reported when the new file cannot be made in it.
    if (error == ENOENT) return destination;
    Refuse(path, std::strerror(error));
  }
  const mode_t type = destination.status.st_mode & S_IFMT;
  if (type == S_IFDIR) Refuse(path, std::strerror(EISDIR));
  if (type == S_IFBLK) Refuse(path, "a block device; give a file, a FIFO or a character device");
  if (type == S_IFSOCK) Refuse(path, "a socket; give a file, a FIFO or a character device");
  if (type == S_IFIFO || type == S_IFCHR) {
    destination.kind = Kind::kStream;
    return destination;
  }
  struct stat own {};
  if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    // Renamed over where the links lead, so that the link stays.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) Refuse(path, std::strerror(errno));
    destination.target = resolved;
    ::free(resolved);
    struct stat there {};
    // A link of /proc to an open file whose name has gone or changed: written into, as it is.
    if (::stat(destination.target.c_str(), &there) != 0 ||
        there.st_dev != destination.status.st_dev || there.st_ino != destination.status.st_ino) {
      destination.kind = Kind::kStream;
      destination.target = path;
      destination.truncate = true;
      return destination;
    }
  }
  if (::faccessat(AT_FDCWD, destination.target.c_str(), W_OK, AT_EACCESS) != 0)
    Refuse(path, std::strerror(errno));
  destination.kind = Kind::kReplace;
  return destination;
}

}  // namespace

void CheckOutputFile(const fs::path& path, OutputFile::Dash dash) { Examine(path, dash); }

OutputFile::OutputFile(fs::path path, Dash dash, HostCalls& calls)
    : calls_(calls), path_(std::move(path)) {
  const Destination destination = Examine(path_, dash);
  target_ = destination.target;
  switch (destination.kind) {
    case Kind::kStandardOutput:
      stream_ = true;
      fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
      if (fd_ < 0) {
        error_ = errno;
        throw std::runtime_error(FailureText());
      }
      break;
    case Kind::kStream:
      stream_ = true;
      OpenStream(destination.truncate);
      break;
    case Kind::kReplace:
      replacing_ = true;
      old_ = destination.status;
      // Only a file that no other name shares and that carries no special bits can stay as it is
      // in place of new bytes: a new file would part it from its other names and lose the bits.
      same_ = destination.status.st_nlink == 1 && (destination.status.st_mode & 07000) == 0;
      // Such a file's new file is made only when bytes differ or more than a buffer's worth goes
      // out, unless the folder refuses new files: that is then said here, as for any other.
      if (same_ && ::faccessat(AT_FDCWD, FolderOf(target_).c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        deferred_ = true;
      else
        OpenReplacement();
      break;
    case Kind::kNew:
      OpenReplacement();
      break;
  }
  buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
}

void OutputFile::OpenStream(bool truncate) {
  // Without blocking, so that a FIFO nobody reads is refused at once instead of waiting for a
  // reader; the writes then block as they would for any writer.
  do {
    fd_ = ::open(target_.c_str(),
                 O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0 && errno == ENXIO)
    Refuse(path_, std::string("no process reads the FIFO (") + std::strerror(ENXIO) + ")");
  if (fd_ < 0) Refuse(path_, std::strerror(errno));
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error(FailureText());
  }
}

void OutputFile::OpenReplacement() {
  if (const int error = MakeNewFile(); error != 0) {
    error_ = error;
    throw std::runtime_error(FailureText());
  }
}

// Opens the new file (unnamed where the file system can hold one, else under a hidden temporary
// name) and gives it the old file's owner and permissions. 0, or the host's error.
int OutputFile::MakeNewFile() noexcept {
  deferred_ = false;
  const fs::path folder = FolderOf(target_);
  try {
    RemoveLeftovers(folder);
  } catch (const std::exception&) {
    return ENOMEM;
  }
  do {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  // File systems without unnamed files answer EOPNOTSUPP (or EISDIR on older kernels).
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      temporary_ = TemporaryName(target_);
      fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (fd_ < 0) temporary_.clear();
  }
  if (fd_ < 0) return errno;
  // Held while the file is written, so that no other run takes its temporary for a leftover.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  if (replacing_) {
    // The old file's owner and group where the process may give them (the group alone where
    // only that), then its permissions; never set-user-ID, set-group-ID or sticky, which new
    // bytes do not inherit.
    if (old_.st_uid != ::geteuid() || old_.st_gid != ::getegid()) {
      if (::fchown(fd_, old_.st_uid, old_.st_gid) != 0 &&
          ::fchown(fd_, static_cast<uid_t>(-1), old_.st_gid) != 0) {
        // Neither may be given: the new file is this process's, in its group.
      }
    }
    if (::fchmod(fd_, old_.st_mode & 0777) != 0) error_ = errno;
  }
  return 0;
}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
  StopComparing();
}

void OutputFile::Discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::string OutputFile::FailureText() const {
  const std::string name = stream_ && target_.empty() ? "standard output" : path_.string();
  return "cannot write " + name + ": " + std::strerror(error_);
}

// Compares the next bytes with the old file's at the same place, and stops comparing at the first
// difference, at the old file's end, or where the old file cannot be read or is another file than
// the one looked at.
void OutputFile::CompareWithOld(std::span<const std::uint8_t> bytes) noexcept {
  if (!same_) return;
  const std::uint64_t end = compared_ + bytes.size();
  if (end > static_cast<std::uint64_t>(old_.st_size)) return StopComparing();
  if (oldFd_ < 0) {
    do {
      oldFd_ = ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (oldFd_ < 0 && errno == EINTR);
    struct stat now {};
    if (oldFd_ < 0 || ::fstat(oldFd_, &now) != 0 || now.st_dev != old_.st_dev ||
        now.st_ino != old_.st_ino || now.st_size != old_.st_size)
      return StopComparing();
    oldBytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(
        std::min<std::size_t>(kBufferSize, static_cast<std::size_t>(old_.st_size)));
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        ::pread(oldFd_, oldBytes_.get(), bytes.size() - done, static_cast<off_t>(compared_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || std::memcmp(oldBytes_.get(), bytes.data() + done, static_cast<std::size_t>(n)))
      return StopComparing();
    done += static_cast<std::size_t>(n);
  }
  compared_ = end;
}

void OutputFile::StopComparing() noexcept {
  same_ = false;
  if (oldFd_ >= 0) ::close(oldFd_);
  oldFd_ = -1;
  oldBytes_.reset();
}

// True when the old file holds every byte written and nothing more, still holds the name, and has
// taken the time of this write; the new file is then not needed.
bool OutputFile::KeepOldFile() noexcept {
  CompareWithOld({buffer_.get(), buffered_});
  struct stat now {};
  struct stat named {};
  const bool keep = same_ && ::fstat(oldFd_, &now) == 0 &&
                    static_cast<std::uint64_t>(now.st_size) == compared_ &&
                    ::stat(target_.c_str(), &named) == 0 && named.st_dev == now.st_dev &&
                    named.st_ino == now.st_ino && MarkWritten(oldFd_) == 0;
  StopComparing();
  return keep;
}

bool OutputFile::Flush() noexcept {
  CompareWithOld({buffer_.get(), buffered_});
  if (deferred_ && error_ == 0) {
    if (const int error = MakeNewFile(); error != 0) error_ = error;
  }
  std::size_t done = 0;
  while (done < buffered_ && error_ == 0) {
    const ssize_t n = ::write(fd_, buffer_.get() + done, buffered_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      error_ = errno;
    else if (n == 0)
      error_ = ENOSPC;
    else
      done += static_cast<std::size_t>(n);
  }
  buffered_ = 0;
  return error_ == 0;
}

bool OutputFile::Write(std::span<const std::uint8_t> bytes) noexcept {
  if (error_ != 0 || committed_ || (fd_ < 0 && !deferred_)) return false;
  while (!bytes.empty()) {
    if (buffered_ == kBufferSize && !Flush()) return false;
    const std::size_t n = std::min(bytes.size(), kBufferSize - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes.data(), n);
    buffered_ += n;
    bytes = bytes.subspan(n);
  }
  return true;
}

// Gives the unnamed file the name: through its descriptor where the process may do that, else
// through its /proc entry. 0, or the host's error (EEXIST: the name is taken).
int OutputFile::LinkUnnamed(const fs::path& name) noexcept {
  if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// The named new file takes the target's name: swapped with what holds it, whose data is then
// removed under the temporary name, or renamed over the name where the file system cannot swap
// (or the name has gone meanwhile). 0, or the host's error; on an error the name holds what it
// held.
int OutputFile::PutInPlace() noexcept {
  try {
    return SwapIn(calls_, AT_FDCWD, temporary_.string(), target_.string(), true) == 0 ? 0 : errno;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

void OutputFile::Commit() {
  if (committed_) return;
  if (fd_ < 0 && !deferred_ && error_ == 0) throw std::logic_error("the output file was discarded");
  if (error_ != 0) {
    Discard();
    throw std::runtime_error(FailureText());
  }
  if (same_ && KeepOldFile()) {
    Discard();
    committed_ = true;
    return;
  }
  Flush();
  bool named = false;  // the new file holds the target's name already
  if (error_ == 0 && !stream_ && temporary_.empty()) {
    // A name that nothing held is linked to the new file at once; one taken meanwhile (EEXIST)
    // is replaced as an old file is.
    if (!replacing_) {
      const int error = LinkUnnamed(target_);
      if (error == 0)
        named = true;
      else if (error != EEXIST)
        error_ = error;
    }
    if (!named && error_ == 0) {
      const fs::path name = TemporaryName(target_);
      error_ = LinkUnnamed(name);
      if (error_ == 0) temporary_ = name;
    }
  }
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && !stream_ && !named) error_ = PutInPlace();
  if (error_ != 0) {
    // A new file linked to the name before its close failed is no file to keep.
    if (named) ::unlink(target_.c_str());
    Discard();
    throw std::runtime_error(FailureText());
  }
  temporary_.clear();
  committed_ = true;
}

void WriteOutputFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  OutputFile file(path);
  file.Write(bytes);
  file.Commit();
}

}  // namespace mirak::machine
