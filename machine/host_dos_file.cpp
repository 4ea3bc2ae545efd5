// The buffered host file of an open DOS file: reads and writes through one block, written out
// when another block is needed and when the file is closed, where closing also gives the file its
// name (machine/file_replacement.h).
#include "machine/host_dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "machine/dos_error.h"

namespace mirak::machine {

HostDosFile::HostDosFile(HostCalls& calls, int fd, std::optional<NameOnClose> name,
                         std::uint64_t length, bool writable, int writeRefused,
                         std::shared_ptr<int> openFiles)
    : calls_(calls),
      fd_(fd),
      name_(std::move(name)),
      writable_(writable),
      writeRefused_(writeRefused),
      openFiles_(std::move(openFiles)),
      diskLength_(length),
      length_(length) {
  ++*openFiles_;
}

HostDosFile::~HostDosFile() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; Close has closed the descriptor before it reports.
  }
}

std::size_t HostDosFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  CheckOpen();
  if (offset >= length_) return 0;
  std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length_ - offset));
  std::size_t done = 0;
  // A read of a block or more, or of the whole file before anything is buffered, with nothing
  // buffered that the host file lacks, goes straight from the host file into the buffer.
  const bool whole = !loaded_ && offset == 0 && count == length_;
  if ((count >= kBlockSize || whole) && dirtyFrom_ >= dirtyTo_ && offset + count <= diskLength_) {
    while (done < count) {
      ssize_t n =
          ::pread(fd_, buffer.data() + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailErrno(errno);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  while (done < count) {
    std::uint64_t at = offset + done;
    LoadBlock(at);
    std::size_t inBlock = static_cast<std::size_t>(at - blockStart_);
    std::size_t n = std::min(count - done, kBlockSize - inBlock);
    std::memcpy(buffer.data() + done, block_.get() + inBlock, n);
    done += n;
  }
  return count;
}

std::span<const std::uint8_t> HostDosFile::Peek(std::uint64_t offset) {
  CheckOpen();
  if (offset >= length_) return {};
  LoadBlock(offset);
  const auto inBlock = static_cast<std::size_t>(offset - blockStart_);
  return std::span<const std::uint8_t>(block_.get() + inBlock, filled_ - inBlock);
}

std::span<std::uint8_t> HostDosFile::WritableView(std::uint64_t offset) {
  CheckOpen();
  if (writeRefused_ != 0) FailErrno(writeRefused_);
  if (!writable_) throw DosFailure(DosError::kPathFileAccessError);
  LoadBlock(offset);
  const auto inBlock = static_cast<std::size_t>(offset - blockStart_);
  // Bytes between what the block holds and the view read as 0.
  if (inBlock > filled_) {
    std::memset(block_.get() + filled_, 0, inBlock - filled_);
    filled_ = inBlock;
  }
  return std::span<std::uint8_t>(block_.get() + inBlock, kBlockSize - inBlock);
}

void HostDosFile::Wrote(std::uint64_t offset, std::size_t count) {
  CheckOpen();
  if (count == 0) return;
  written_ = true;
  const auto inBlock = static_cast<std::size_t>(offset - blockStart_);
  filled_ = std::max(filled_, inBlock + count);
  dirtyFrom_ = std::min(dirtyFrom_, inBlock);
  dirtyTo_ = std::max(dirtyTo_, inBlock + count);
  length_ = std::max(length_, offset + count);
}

void HostDosFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  CheckOpen();
  if (writeRefused_ != 0) FailErrno(writeRefused_);
  if (!writable_) throw DosFailure(DosError::kPathFileAccessError);
  if (bytes.empty()) return;
  written_ = true;
  // The common case, a write that goes on from where the buffered block's bytes end (or inside
  // them) and stays in the block: no loop.
  if (loaded_ && offset >= blockStart_ && offset - blockStart_ <= filled_ &&
      offset - blockStart_ + bytes.size() <= kBlockSize) {
    const auto inBlock = static_cast<std::size_t>(offset - blockStart_);
    std::memcpy(block_.get() + inBlock, bytes.data(), bytes.size());
    filled_ = std::max(filled_, inBlock + bytes.size());
    dirtyFrom_ = std::min(dirtyFrom_, inBlock);
    dirtyTo_ = std::max(dirtyTo_, inBlock + bytes.size());
    length_ = std::max(length_, offset + bytes.size());
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::uint64_t at = offset + done;
    LoadBlock(at);
    std::size_t inBlock = static_cast<std::size_t>(at - blockStart_);
    std::size_t n = std::min(bytes.size() - done, kBlockSize - inBlock);
    // Bytes between what the block holds and the write read as 0.
    if (inBlock > filled_) std::memset(block_.get() + filled_, 0, inBlock - filled_);
    std::memcpy(block_.get() + inBlock, bytes.data() + done, n);
    filled_ = std::max(filled_, inBlock + n);
    dirtyFrom_ = std::min(dirtyFrom_, inBlock);
    dirtyTo_ = std::max(dirtyTo_, inBlock + n);
    length_ = std::max(length_, at + n);
    done += n;
  }
}

std::uint64_t HostDosFile::Length() {
  CheckOpen();
  return length_;
}

std::optional<FileStamp> HostDosFile::Stamp() {
  CheckOpen();
  MakePendingFile();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                   std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

void HostDosFile::Close() {
  if (!open_) return;
  int error = 0;
  if (name_ && name_->pending && KeepOldFile()) {
    open_ = false;
    --*openFiles_;
    name_.reset();
    return;
  }
  try {
    // A pending replacement makes its temporary here even when nothing was written: the new
    // file is empty then.
    MakePendingFile();
    Flush();
  } catch (const DosFailure&) {
    error = errno_;
  }
  if (name_ && !name_->temporary.empty()) {
    // The new file takes the name only whole: after a failed write the old one stays. The
    // temporary stays open (and locked) until it holds the name.
    const int folder = name_->folder.Fd();
    // Old data kept from the last replacement beyond the bytes written is cut off (every byte
    // before the file's end was written out or cleared by the flushes).
    if (error == 0 && name_->reusedLength > length_ &&
        ::ftruncate(fd_, static_cast<off_t>(length_)) != 0) {
      error = errno;
    }
    if (error == 0 && name_->replacedMode && *name_->replacedMode != name_->temporaryMode &&
        ::fchmod(fd_, *name_->replacedMode) != 0) {
      error = errno;
    }
    std::optional<Parking> parking;
    if (name_->parked)
      parking.emplace(Parking{*name_->parked, name_->folder, name_->parkingKey, name_->number});
    if (error == 0 && SwapIn(calls_, folder, name_->temporary, name_->name, name_->replacing,
                             parking ? &*parking : nullptr) != 0) {
      error = errno;
    }
    if (error != 0) ::unlinkat(folder, name_->temporary.c_str(), 0);
  }
  if (fd_ >= 0 && ::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  open_ = false;
  --*openFiles_;
  if (name_ && name_->removeUnlessWritten && !written_) {
    ::unlinkat(name_->folder.Fd(), name_->name.c_str(), 0);
  }
  name_.reset();
  if (error != 0) FailErrno(error);
}

void HostDosFile::CheckOpen() const {
  if (!open_) throw DosFailure(DosError::kBadFileNameOrNumber);
}

// Makes the host file of a pending replacement: its temporary, or where none can be made (or it
// cannot have the old file's owner) the old file emptied in place, as an open without a pending
// replacement does.
void HostDosFile::MakePendingFile() {
  if (!name_ || !name_->pending) return;
  PendingReplacement pending = std::move(*name_->pending);
  name_->pending.reset();
  std::string temporary;
  TemporaryNumber number;
  int fd = MakeTemporary(pending.numbers, name_->folder.Fd(), temporary, number);
  if (fd >= 0 && KeepsOwner(fd, pending.oldOwner, pending.oldGroup, &name_->temporaryMode)) {
    name_->temporary = std::move(temporary);
    name_->number = std::move(number);
    fd_ = fd;
    return;
  }
  if (fd >= 0) {
    ::close(fd);
    ::unlinkat(name_->folder.Fd(), temporary.c_str(), 0);
  }
  name_.reset();
  fd = pending.root->Open(pending.relative, O_RDWR | O_CREAT | O_TRUNC | kOpenFlags, 0666);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0) {
    // A name that came to lead outside, or to something else than a file, since the open.
    errno_ = errno == EXDEV || errno == ELOOP ? EACCES : errno;
    FailErrno(errno_);
  }
  fd_ = fd;
}

// For a pending replacement being closed: whether the old file, a plain one, holds exactly the
// bytes written, and so stays, with its modification time set.
bool HostDosFile::KeepOldFile() {
  const PendingReplacement& pending = *name_->pending;
  if (length_ != pending.oldLength || length_ > kMostComparedBytes) return false;
  UniqueFd old(::openat(name_->folder.Fd(), name_->name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | kOpenFlags));
  struct stat st {};
  if (!old.Valid() || ::fstat(old.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      static_cast<std::uint64_t>(st.st_size) != length_) {
    return false;
  }
  std::array<std::uint8_t, kMostComparedBytes> bytes;
  const auto size = static_cast<std::size_t>(length_);
  if (size > 0 && (::pread(old.Get(), bytes.data(), size, 0) != static_cast<ssize_t>(size) ||
                   std::memcmp(bytes.data(), block_.get(), size) != 0)) {
    return false;
  }
  return MarkWritten(old.Get()) == 0;
}

// Makes the block that holds the offset the buffered one.
void HostDosFile::LoadBlock(std::uint64_t offset) {
  const std::uint64_t start = offset - offset % kBlockSize;
  if (loaded_ && start == blockStart_) return;
  LoadOtherBlock(start);
}

// LoadBlock when another block (or none) is buffered: kept apart so that the test above is
// all that a read or write within the block costs.
void HostDosFile::LoadOtherBlock(std::uint64_t start) {
  Flush();
  if (!block_) {
    // A file that is only read never holds more than it held when it was opened.
    const std::size_t size =
        writable_ && writeRefused_ == 0
            ? kBlockSize
            : static_cast<std::size_t>(std::clamp<std::uint64_t>(diskLength_, 1, kBlockSize));
    block_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  }
  std::size_t have = 0;
  if (start < diskLength_) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, diskLength_ - start));
    while (have < want) {
      ssize_t n = ::pread(fd_, block_.get() + have, want - have, static_cast<off_t>(start + have));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailErrno(errno);
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
  }
  // What the file holds beyond what the host gave (bytes whose writing out failed) reads as 0.
  filled_ = have;
  if (length_ > start) {
    const auto held =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, length_ - start));
    if (held > have) std::memset(block_.get() + have, 0, held - have);
    filled_ = std::max(filled_, held);
  }
  blockStart_ = start;
  loaded_ = true;
}

// Writes zeros over the old bytes of a reused temporary from `from` to `to` (as far as it held
// any): the file reads there as nothing was written, as a new file reads. 0, or the host's error.
int HostDosFile::ClearOldBytes(std::uint64_t from, std::uint64_t to) {
  static constexpr std::array<std::uint8_t, 4096> kZeros{};
  to = std::min(to, name_->reusedLength);
  while (from < to) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kZeros.size(), to - from));
    const ssize_t done = ::pwrite(fd_, kZeros.data(), n, static_cast<off_t>(from));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return done < 0 ? errno : ENOSPC;
    from += static_cast<std::uint64_t>(done);
  }
  return 0;
}

// Writes the changed part of the block to the host file.
void HostDosFile::Flush() {
  if (dirtyFrom_ >= dirtyTo_) return;
  MakePendingFile();
  // The bytes before the host file's written end are all the file's; over a reused temporary,
  // old bytes between that end and these are cleared first.
  if (name_ && blockStart_ + dirtyFrom_ > diskLength_ && name_->reusedLength > diskLength_) {
    if (const int error = ClearOldBytes(diskLength_, blockStart_ + dirtyFrom_); error != 0) {
      errno_ = error;
      dirtyFrom_ = kBlockSize;
      dirtyTo_ = 0;
      FailErrno(errno_);
    }
    diskLength_ = blockStart_ + dirtyFrom_;
  }
  std::size_t from = dirtyFrom_;
  while (from < dirtyTo_) {
    ssize_t n =
        ::pwrite(fd_, block_.get() + from, dirtyTo_ - from, static_cast<off_t>(blockStart_ + from));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      errno_ = n < 0 ? errno : ENOSPC;
      // The unwritten bytes are lost: forget them so that a later Close reports once.
      dirtyFrom_ = kBlockSize;
      dirtyTo_ = 0;
      FailErrno(errno_);
    }
    from += static_cast<std::size_t>(n);
  }
  diskLength_ = std::max(diskLength_, blockStart_ + dirtyTo_);
  dirtyFrom_ = kBlockSize;
  dirtyTo_ = 0;
}

}  // namespace mirak::machine
