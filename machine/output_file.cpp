// Host output files written beside their names and renamed in. Where the file system allows it the
// new file is made unnamed (O_TMPFILE) and is given a name only for the instant between linking it
// in beside the old file and renaming it over that, so a killed process leaves nothing behind.
#include "machine/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace mirak::machine {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

std::atomic<unsigned> temporaryCounter{0};

// A hidden name beside the file, unique to this process and write.
fs::path TemporaryName(const fs::path& path) {
  fs::path name = path;
  name.replace_filename("." + path.filename().string() + ".~mirak-" + std::to_string(::getpid()) +
                        "-" + std::to_string(temporaryCounter++) + ".part");
  return name;
}

fs::path FolderOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

}  // namespace

OutputFile::OutputFile(fs::path path) : path_(std::move(path)) {
  const fs::path folder = FolderOf(path_);
  do {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  // File systems without unnamed files answer EOPNOTSUPP (or EISDIR on older kernels).
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      temporary_ = TemporaryName(path_);
      fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (fd_ < 0) temporary_.clear();
  }
  if (fd_ < 0) {
    error_ = errno;
    throw std::runtime_error(FailureText());
  }
  buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
}

void OutputFile::Discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::string OutputFile::FailureText() const {
  return "cannot write " + path_.string() + ": " + std::strerror(error_);
}

bool OutputFile::Flush() noexcept {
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
  if (error_ != 0 || committed_ || fd_ < 0) return false;
  while (!bytes.empty()) {
    if (buffered_ == kBufferSize && !Flush()) return false;
    const std::size_t n = std::min(bytes.size(), kBufferSize - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes.data(), n);
    buffered_ += n;
    bytes = bytes.subspan(n);
  }
  return true;
}

void OutputFile::Commit() {
  if (committed_) return;
  if (fd_ < 0) throw std::logic_error("the output file was discarded");
  Flush();
  if (error_ == 0 && temporary_.empty()) {
    // The unnamed file gets its temporary name now: through its descriptor where the process may
    // do that, else through its /proc entry.
    const fs::path name = TemporaryName(path_);
    if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
      temporary_ = name;
    } else {
      const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        temporary_ = name;
      else
        error_ = errno;
    }
  }
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && ::rename(temporary_.c_str(), path_.c_str()) != 0) error_ = errno;
  if (error_ != 0) {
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
