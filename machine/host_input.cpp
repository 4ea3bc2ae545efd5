// Host inputs: open(2) with O_NONBLOCK (a FIFO opens at once without a writer, a device without
// waiting for it), fstat(2) on what was opened, and a refusal of anything but a regular file.
#include "machine/host_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace mirak::machine {
namespace {

std::string NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return std::strerror(EISDIR);  // "Is a directory", as the system says it
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

}  // namespace

HostInputError::HostInputError(Kind kind, const std::filesystem::path& path,
                               const std::string& reason)
    : std::runtime_error(path.string() + ": " + reason),
      kind_(kind),
      path_(path),
      reason_(reason) {}

HostInput::HostInput(const std::filesystem::path& path) : path_(path) {
  // O_NOCTTY: a terminal named here never becomes the process's controlling terminal.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    // A socket cannot be opened (ENXIO); say what it is rather than "No such device".
    struct stat named {};
    if (error == ENXIO && ::stat(path.c_str(), &named) == 0)
      throw HostInputError(HostInputError::Kind::kNotRegular, path, NotRegular(named.st_mode));
    const auto kind = error == ENOENT || error == ENOTDIR ? HostInputError::Kind::kMissing
                                                          : HostInputError::Kind::kUnreadable;
    throw HostInputError(kind, path, std::strerror(error));
  }
  struct stat opened {};
  if (::fstat(fd_, &opened) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    throw HostInputError(HostInputError::Kind::kUnreadable, path, std::strerror(error));
  }
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw HostInputError(
        S_ISDIR(opened.st_mode) ? HostInputError::Kind::kFolder : HostInputError::Kind::kNotRegular,
        path, NotRegular(opened.st_mode));
  }
  // A regular file reads the same with or without O_NONBLOCK; cleared for the readers that take
  // the descriptor over.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  size_ = static_cast<std::uint64_t>(opened.st_size);
}

HostInput::~HostInput() {
  if (fd_ >= 0) ::close(fd_);
}

HostInput::HostInput(HostInput&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      position_(other.position_) {}

HostInput& HostInput::operator=(HostInput&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    position_ = other.position_;
  }
  return *this;
}

std::size_t HostInput::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw HostInputError(HostInputError::Kind::kUnreadable, path_, std::strerror(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t HostInput::Read(std::span<std::uint8_t> out) {
  const std::size_t n = ReadAt(position_, out);
  position_ += n;
  return n;
}

int HostInput::Release() {
  if (fd_ >= 0) ::lseek(fd_, 0, SEEK_SET);
  return std::exchange(fd_, -1);
}

}  // namespace mirak::machine
