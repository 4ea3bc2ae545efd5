// DOS files on host folders: the one place where a DOS path becomes a host path, the buffered open
// file, replacing a file whole and removing one. Host errors become DOS failures.
#include "machine/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "machine/codepage.h"
#include "machine/dos_path.h"
#include "machine/stale_temporaries.h"

namespace mirak::machine {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void FailErrno(int errnoValue) { throw DosFailure(DosErrorFromErrno(errnoValue)); }

// Upper case of a code page 850 byte: ASCII letters and the accented letters that have an upper
// case partner in the code page (ä -> Ä, é -> É); ß and the rest stay.
unsigned char UpperCp850(unsigned char byte) {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
      char32_t u = Cp850ToUnicode(static_cast<unsigned char>(b));
      char32_t upper = u;
      if (u >= U'a' && u <= U'z') {
        upper = u - 32;
      } else if (u >= 0xE0 && u <= 0xFE && u != 0xF7) {
        upper = u - 0x20;
      }
      unsigned char folded = upper == u ? static_cast<unsigned char>(b) : UnicodeToCp850(upper);
      t[b] = folded == '?' ? static_cast<unsigned char>(b) : folded;
    }
    return t;
  }();
  return table[byte];
}

std::string UpperCp850(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(UpperCp850(static_cast<unsigned char>(c)));
  return out;
}

// A relative host path: the names joined by "/" ("" is the folder itself).
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The status of a host entry itself (a link is not followed), beneath the drive's folder, or
// nothing when it is not there. The folders on the way have been matched by this resolution
// (links among them followed only where they stay inside the drive), and whatever is then opened
// is opened confined again.
std::optional<struct stat> HostStatus(HostCalls& calls, const ConfinedFolder& root,
                                      const std::string& relative) {
  struct stat st {};
  if (calls.StatAt(root.Fd(), relative.empty() ? "." : relative.c_str(), &st,
                   AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return st;
}

// A folder's or file's missing that a resolution met: "Path not found" for the errors that say
// the folder is not there (or leads outside the drive), the host's own error otherwise.
[[noreturn]] void FailFolder(int errnoValue) {
  if (errnoValue == ENOENT || errnoValue == ENOTDIR || errnoValue == EXDEV || errnoValue == ELOOP) {
    throw DosFailure(DosError::kPathNotFound);
  }
  FailErrno(errnoValue);
}

// A host entry found for a DOS name, with its status.
struct HostEntry {
  std::string name;
  struct stat status;
};

// The host entry of a folder that a DOS name (code page 850) names: the name itself when it exists
// as written, or its upper-case form (the name DOS creates), otherwise the first entry, in byte
// order, that equals it without regard to case. The first two need no look at the whole folder;
// the folder is listed through a confined descriptor of it. A folder that is not there (or not a
// folder) is "Path not found".
std::optional<HostEntry> MatchEntry(HostCalls& calls, const ConfinedFolder& root,
                                    const std::string& folder, const std::string& dosName) {
  std::string exact = Cp850ToUtf8(dosName);
  if (auto status = HostStatus(calls, root, Join(folder, exact))) return HostEntry{exact, *status};
  std::string wanted = UpperCp850(dosName);
  std::string upper = Cp850ToUtf8(wanted);
  if (upper != exact) {
    if (auto status = HostStatus(calls, root, Join(folder, upper))) {
      return HostEntry{upper, *status};
    }
  }
  int fd = root.Open(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) FailFolder(errno);
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    int error = errno;
    ::close(fd);
    FailErrno(error);
  }
  std::optional<std::string> best;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && UpperCp850(Utf8ToCp850(name)) == wanted &&
        (!best || name < *best)) {
      best = name;
    }
  }
  std::optional<HostEntry> found;
  if (best) {
    // Gone again since the listing: as if it had not been there.
    struct stat st {};
    if (calls.StatAt(::dirfd(listing), best->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      found = HostEntry{*best, st};
    }
  }
  ::closedir(listing);
  return found;
}

// Thrown inside a resolution that found the drive's folder made anew since it was opened.
struct StaleDrive {};

// The folder that holds a file's name, for what closing the file does to the name: a confined
// descriptor of its own, or the drive's when the name lies in the drive's root. It keeps the
// drive's descriptor open for as long as the file lives.
struct HostFolder {
  std::shared_ptr<const ConfinedFolder> root;
  std::shared_ptr<UniqueFd> own;
  int Fd() const { return own ? own->Get() : root->Fd(); }
};

// The folder of a path relative to the drive's root, opened confined.
HostFolder OpenFolder(const std::shared_ptr<const ConfinedFolder>& root,
                      const std::string& folder) {
  if (folder.empty()) return HostFolder{root, nullptr};
  int fd = root->Open(folder, O_PATH | O_DIRECTORY);
  if (fd < 0) FailFolder(errno);
  return HostFolder{root, std::make_shared<UniqueFd>(fd)};
}

// Swaps the new file (temporary) in for the old one (name) in one step, then removes the old data
// under the temporary name; where the file system cannot swap (or the old file has gone), renames
// the new file over the name, which is one step too. 0, or -1 with errno.
int SwapIn(HostCalls& calls, int folder, const std::string& temporary, const std::string& name,
           bool replacing) {
  if (replacing) {
    if (calls.RenameAt2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
      calls.UnlinkAt(folder, temporary.c_str(), 0);
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOENT && errno != EOPNOTSUPP) return -1;
  }
  return calls.RenameAt2(folder, temporary.c_str(), folder, name.c_str(), 0);
}

// The number of a temporary in use, given back when the temporary is gone. Numbers are used again
// from the lowest, so a temporary's name is mostly one whose absence the host has just seen (it
// removed it), which spares it a search of a large folder for the new name.
class TemporaryNumber {
 public:
  TemporaryNumber() = default;
  TemporaryNumber(std::shared_ptr<std::vector<bool>> numbers, std::size_t number)
      : numbers_(std::move(numbers)), number_(number) {
    (*numbers_)[number_] = true;
  }
  TemporaryNumber(TemporaryNumber&& other) noexcept
      : numbers_(std::move(other.numbers_)), number_(other.number_) {}
  TemporaryNumber& operator=(TemporaryNumber&& other) noexcept {
    if (this != &other) {
      Release();
      numbers_ = std::move(other.numbers_);
      number_ = other.number_;
    }
    return *this;
  }
  ~TemporaryNumber() { Release(); }

 private:
  void Release() {
    if (numbers_) (*numbers_)[number_] = false;
    numbers_.reset();
  }
  std::shared_ptr<std::vector<bool>> numbers_;
  std::size_t number_ = 0;
};

// A replacement of a small plain file whose temporary is not made yet: it is made when the first
// bytes are written out. A file closed before that holding exactly the old file's bytes leaves the
// old file in place (its modification time set, as writing it would): the look at the old bytes
// costs a small part of what a replacement costs, and a file written anew with what it held (a
// command's message that is the same every time) is common.
struct PendingReplacement {
  std::shared_ptr<std::vector<bool>> numbers;  // the file system's temporary numbers
  std::shared_ptr<const ConfinedFolder> root;
  std::string relative;         // the name's path beneath the drive, for writing it in place
  std::uint64_t oldLength = 0;  // what the old file held at the open
  uid_t oldOwner = 0;           // who owns the old file, which the new one keeps
  gid_t oldGroup = 0;
};

// Every open of a file: never waits (a FIFO opens at once and is then refused as no file), never
// takes a terminal.
constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY;

// The largest old file whose bytes a closing replacement compares with its own.
constexpr std::uint64_t kMostComparedBytes = 4096;

// What closing an open file does to its name.
struct FileName {
  HostFolder folder;
  std::string name;
  // A text-output file written under this temporary name, swapped in when it is closed.
  std::string temporary;
  TemporaryNumber number;
  bool replacing = false;              // an old file holds the name
  std::optional<mode_t> replacedMode;  // the permission bits the new file takes from it
  bool removeUnlessWritten = false;    // a byte-access file made by the open
  std::optional<PendingReplacement> pending;
};

int MakeTemporary(HostCalls& calls, const std::shared_ptr<std::vector<bool>>& numbers, int folder,
                  std::string& name, TemporaryNumber& number);
bool KeepsOwner(int temporary, uid_t owner, gid_t group);

// An open host file with one buffered block. Reads and writes go through the block, so the file's
// own writes are always visible to its later reads; a block is written out when another one is
// needed, on Close and in the destructor. The block is not cleared when it is loaded: only the part
// that holds the file's bytes is ever read, and a write that leaves a gap clears the gap.
class HostDosFile final : public DosFile {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // length: what the host file holds when it is opened. writeRefused: the host error that a write
  // fails with (a file that may only be read), or 0.
  HostDosFile(HostCalls& calls, int fd, std::optional<FileName> name, std::uint64_t length,
              bool writable, int writeRefused, std::shared_ptr<int> openFiles)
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

  ~HostDosFile() override {
    try {
      Close();
    } catch (...) {
      // A destructor must not throw; Close has closed the descriptor before it reports.
    }
  }

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    CheckOpen();
    if (offset >= length_) return 0;
    std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length_ - offset));
    std::size_t done = 0;
    // A read of a block or more, with nothing buffered that the host file lacks, goes straight
    // from the host file into the buffer.
    if (count >= kBlockSize && dirtyFrom_ >= dirtyTo_ && offset + count <= diskLength_) {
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

  std::span<const std::uint8_t> Peek(std::uint64_t offset) override {
    CheckOpen();
    if (offset >= length_) return {};
    LoadBlock(offset);
    const auto inBlock = static_cast<std::size_t>(offset - blockStart_);
    return std::span<const std::uint8_t>(block_.get() + inBlock, filled_ - inBlock);
  }

  std::span<std::uint8_t> WritableView(std::uint64_t offset) override {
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

  void Wrote(std::uint64_t offset, std::size_t count) override {
    CheckOpen();
    if (count == 0) return;
    written_ = true;
    const auto inBlock = static_cast<std::size_t>(offset - blockStart_);
    filled_ = std::max(filled_, inBlock + count);
    dirtyFrom_ = std::min(dirtyFrom_, inBlock);
    dirtyTo_ = std::max(dirtyTo_, inBlock + count);
    length_ = std::max(length_, offset + count);
  }

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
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

  std::uint64_t Length() override {
    CheckOpen();
    return length_;
  }

  std::optional<FileStamp> Stamp() override {
    CheckOpen();
    MakePendingFile();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size),
                     std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                     std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
  }

  void Close() override {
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
      if (error == 0 && name_->replacedMode && ::fchmod(fd_, *name_->replacedMode) != 0) {
        error = errno;
      }
      if (error == 0 &&
          SwapIn(calls_, folder, name_->temporary, name_->name, name_->replacing) != 0) {
        error = errno;
      }
      if (error != 0) calls_.UnlinkAt(folder, name_->temporary.c_str(), 0);
    }
    if (fd_ >= 0 && ::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    open_ = false;
    --*openFiles_;
    if (name_ && name_->removeUnlessWritten && !written_) {
      calls_.UnlinkAt(name_->folder.Fd(), name_->name.c_str(), 0);
    }
    name_.reset();
    if (error != 0) FailErrno(error);
  }

 private:
  void CheckOpen() const {
    if (!open_) throw DosFailure(DosError::kBadFileNameOrNumber);
  }

  // Makes the host file of a pending replacement: its temporary, or where none can be made (or it
  // cannot have the old file's owner) the old file emptied in place, as an open without a pending
  // replacement does.
  void MakePendingFile() {
    if (!name_ || !name_->pending) return;
    PendingReplacement pending = std::move(*name_->pending);
    name_->pending.reset();
    std::string temporary;
    TemporaryNumber number;
    int fd = MakeTemporary(calls_, pending.numbers, name_->folder.Fd(), temporary, number);
    if (fd >= 0 && KeepsOwner(fd, pending.oldOwner, pending.oldGroup)) {
      name_->temporary = std::move(temporary);
      name_->number = std::move(number);
      fd_ = fd;
      return;
    }
    if (fd >= 0) {
      ::close(fd);
      calls_.UnlinkAt(name_->folder.Fd(), temporary.c_str(), 0);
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
  bool KeepOldFile() {
    const PendingReplacement& pending = *name_->pending;
    if (length_ != pending.oldLength || length_ > kMostComparedBytes) return false;
    UniqueFd old(calls_.OpenAt(name_->folder.Fd(), name_->name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_CLOEXEC | kOpenFlags, 0));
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
    // As a write would: the modification time now, the access time left.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    return ::futimens(old.Get(), times) == 0;
  }

  // Makes the block that holds the offset the buffered one.
  void LoadBlock(std::uint64_t offset) {
    const std::uint64_t start = offset - offset % kBlockSize;
    if (loaded_ && start == blockStart_) return;
    LoadOtherBlock(start);
  }

  // LoadBlock when another block (or none) is buffered: kept apart so that the test above is
  // all that a read or write within the block costs.
  void LoadOtherBlock(std::uint64_t start) {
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
        ssize_t n =
            ::pread(fd_, block_.get() + have, want - have, static_cast<off_t>(start + have));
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

  // Writes the changed part of the block to the host file.
  void Flush() {
    if (dirtyFrom_ >= dirtyTo_) return;
    MakePendingFile();
    std::size_t from = dirtyFrom_;
    while (from < dirtyTo_) {
      ssize_t n = calls_.PWrite(fd_, block_.get() + from, dirtyTo_ - from,
                                static_cast<off_t>(blockStart_ + from));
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

  HostCalls& calls_;
  int fd_;  // -1 while a pending replacement has no host file yet
  bool open_ = true;
  std::optional<FileName> name_;
  bool writable_;
  int writeRefused_;
  bool written_ = false;
  std::shared_ptr<int> openFiles_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::uint64_t blockStart_ = 0;
  bool loaded_ = false;
  std::size_t filled_ = 0;  // the block's bytes from its start that hold the file's bytes
  std::size_t dirtyFrom_ = kBlockSize;
  std::size_t dirtyTo_ = 0;
  int errno_ = 0;
  std::uint64_t diskLength_;  // what the host file holds
  std::uint64_t length_;      // what the file holds with the buffered block
};

// Whether the host lets this run write the file (not a link) with this status; errno says why not.
// Its owner may exactly when the owner's write bit is set (an ACL's owner entry is those bits), so
// only for others does the host have to be asked, which costs a look-up of the name in its folder.
bool MayWrite(int folder, const std::string& name, const struct stat& status) {
  if (status.st_uid == ::geteuid() && (status.st_mode & S_IWUSR) != 0) return true;
  return ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0;
}

bool IsRegular(const struct stat& st) { return S_ISREG(st.st_mode); }

// The temporaries of replacements: ".~mirak-PID-N.tmp". The pid of one, or 0.
constexpr std::string_view kTemporaryPrefix = kTemporaryMarker;
constexpr std::string_view kTemporarySuffix = ".tmp";

pid_t TemporaryOwner(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return 0;
  return TemporaryPid(name.substr(kTemporaryPrefix.size()));
}

// A new temporary in the folder, created and locked, with the lowest number not in use; -1 with
// errno when none can be made.
int MakeTemporary(HostCalls& calls, const std::shared_ptr<std::vector<bool>>& numbers, int folder,
                  std::string& name, TemporaryNumber& number) {
  std::size_t next = 0;
  for (int attempt = 0; attempt < 100; ++attempt, ++next) {
    while (next < numbers->size() && (*numbers)[next]) ++next;
    if (next == numbers->size()) numbers->push_back(false);
    name = std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + std::to_string(next) +
           std::string(kTemporarySuffix);
    int fd = calls.OpenAt(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd >= 0) {
      number = TemporaryNumber(numbers, next);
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

// Writes the bytes whole from the file's position; 0, or the host's error (ENOSPC for a write
// that takes nothing).
int WriteAll(HostCalls& calls, int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = calls.Write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Gives a temporary that is to take an old file's place the old file's owner and group, so that
// the swap leaves who owns the file as it was. False where the host does not let this run set them
// (only root gives a file away; a group is given only by one of its members): the old file is then
// written in place instead, as a shell's ">" writes it.
bool KeepsOwner(int temporary, uid_t owner, gid_t group) {
  struct stat st {};
  if (::fstat(temporary, &st) != 0) return false;
  if (st.st_uid == owner && st.st_gid == group) return true;
  return ::fchown(temporary, st.st_uid == owner ? static_cast<uid_t>(-1) : owner,
                  st.st_gid == group ? static_cast<gid_t>(-1) : group) == 0;
}

}  // namespace

// A DOS path resolved against the host: the drive, the host names of its components below the
// drive's root and what the last one is.
struct DosFileSystem::Resolved {
  char drive = 'C';
  std::shared_ptr<const ConfinedFolder> root;
  std::vector<std::string> names;
  std::string folder;    // the relative path of the folder that holds the last component
  std::string relative;  // the relative path of the last component
  bool exists = false;
  bool isFolder = false;
  // The last component is a link that leads outside the drive or nowhere: as if not there, but
  // nothing may be made through it.
  bool blocked = false;
  // The last component's own status (a link not followed), when it exists, and the status of what
  // it names (a link followed).
  struct stat status {};
  struct stat target {};
  const std::string& Name() const { return names.back(); }
};

DosFileSystem::DosFileSystem(std::map<char, fs::path> drives, fs::path hostWorkingDirectory,
                             HostCalls& calls)
    : calls_(&calls) {
  for (auto& [letter, folder] : drives) {
    char upper = static_cast<char>(UpperCp850(static_cast<unsigned char>(letter)));
    if (upper < 'A' || upper > 'Z') throw std::invalid_argument("drive letter out of range");
    drives_[upper] = fs::absolute(folder);
  }
  std::error_code ec;
  fs::path cwd = fs::weakly_canonical(fs::absolute(hostWorkingDirectory), ec);
  if (ec) cwd = fs::absolute(hostWorkingDirectory).lexically_normal();

  // The deepest mapped folder that holds the working directory is the current drive.
  std::size_t bestDepth = 0;
  bool found = false;
  for (const auto& [letter, folder] : drives_) {
    fs::path root = fs::weakly_canonical(folder, ec);
    if (ec) continue;
    auto [rootEnd, cwdAt] = std::mismatch(root.begin(), root.end(), cwd.begin(), cwd.end());
    if (rootEnd != root.end() && !rootEnd->empty()) continue;
    std::size_t depth = static_cast<std::size_t>(std::distance(root.begin(), root.end()));
    if (found && depth <= bestDepth) continue;
    found = true;
    bestDepth = depth;
    currentDrive_ = letter;
    currentFolders_.clear();
    for (; cwdAt != cwd.end(); ++cwdAt) {
      if (!cwdAt->empty()) currentFolders_.push_back(cwdAt->string());
    }
  }
  if (!found) {
    char letter = 'C';
    while (letter <= 'Z' && drives_.count(letter) != 0) ++letter;
    if (letter > 'Z') throw std::invalid_argument("no free drive letter for the working directory");
    drives_[letter] = cwd;
    currentDrive_ = letter;
  }
  currentDirectory_ = "\\";
  for (std::size_t i = 0; i < currentFolders_.size(); ++i) {
    if (i > 0) currentDirectory_ += '\\';
    currentDirectory_ += Utf8ToCp850(currentFolders_[i]);
  }
}

DosFileSystem DosFileSystem::InWorkingFolder(std::map<char, fs::path> drives, HostCalls& calls) {
  // The descriptor is the working folder whatever happens to its name; the name is only what the
  // current drive and directory are found from.
  UniqueFd here(calls.OpenAt(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  if (!here.Valid())
    throw WorkingFolderError(std::string("working folder: ") + std::strerror(errno));
  std::string name(PATH_MAX, '\0');
  while (calls.GetCwd(name.data(), name.size()) == nullptr) {
    if (errno != ERANGE) {
      throw WorkingFolderError(std::string("working folder: ") + std::strerror(errno));
    }
    name.resize(name.size() * 2);
  }
  name.resize(std::strlen(name.c_str()));
  std::set<char> mapped;
  for (const auto& [letter, folder] : drives) {
    mapped.insert(static_cast<char>(UpperCp850(static_cast<unsigned char>(letter))));
  }
  DosFileSystem files(std::move(drives), name, calls);
  files.BindWorkingFolder(std::move(here), name, mapped.count(files.currentDrive_) == 0);
  return files;
}

void DosFileSystem::BindWorkingFolder(UniqueFd here, const std::string& name, bool ownDrive) {
  struct stat wanted {};
  if (::fstat(here.Get(), &wanted) != 0) {
    throw WorkingFolderError(name + ": " + std::strerror(errno));
  }
  // The folder that the name leads to now, as every relative path will reach it.
  int fd = -1;
  if (ownDrive) {
    fd = calls_->OpenAt(AT_FDCWD, drives_.at(currentDrive_).c_str(),
                        O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  } else {
    std::string current;
    for (const std::string& folder : currentFolders_) current = Join(current, folder);
    try {
      fd = Root(currentDrive_)->Open(current, O_PATH | O_DIRECTORY);
    } catch (const DosFailure&) {
      // The drive's folder cannot be opened: no path of the drive reaches anything.
      return;
    }
  }
  const UniqueFd reached(fd);
  struct stat now {};
  const bool gone =
      !reached.Valid() && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EXDEV);
  // A name that this run may not look up (a folder on the way it may not search) cannot take
  // its files anywhere else either; it is left as it is.
  if (gone || (reached.Valid() && (::fstat(reached.Get(), &now) != 0 ||
                                   now.st_dev != wanted.st_dev || now.st_ino != wanted.st_ino))) {
    throw WorkingFolderError(name +
                             ": the working folder was renamed or replaced as the run started");
  }
  if (ownDrive) {
    roots_[currentDrive_] = std::make_shared<const ConfinedFolder>(*calls_, std::move(here));
    boundDrive_ = currentDrive_;
  }
}

std::shared_ptr<const ConfinedFolder> DosFileSystem::Root(char drive) const {
  auto known = roots_.find(drive);
  if (known != roots_.end()) return known->second;
  auto folder = drives_.find(drive);
  if (folder == drives_.end()) throw DosFailure(DosError::kPathNotFound);
  // The drive's folder itself may be reached through links; what lies in it is confined to it.
  int fd = calls_->OpenAt(AT_FDCWD, folder->second.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) throw DosFailure(DosError::kPathNotFound);
  auto root = std::make_shared<const ConfinedFolder>(*calls_, UniqueFd(fd));
  roots_[drive] = root;
  return root;
}

DosFileSystem::Resolved DosFileSystem::Resolve(std::string_view dosPath) const {
  try {
    return ResolveOnce(dosPath);
  } catch (const StaleDrive&) {
    return ResolveOnce(dosPath);
  }
}

DosFileSystem::Resolved DosFileSystem::ResolveOnce(std::string_view dosPath) const {
  if (dosPath.empty()) throw DosFailure(DosError::kBadFileName);
  Resolved result;
  result.drive = currentDrive_;
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = static_cast<char>(UpperCp850(static_cast<unsigned char>(rest[0])));
    if (letter < 'A' || letter > 'Z') throw DosFailure(DosError::kBadFileName);
    result.drive = letter;
    rest.remove_prefix(2);
  }

  // Components: from the current directory for a relative path on the current drive; "." is
  // dropped and ".." goes back one folder, never above the root. Those taken from the current
  // directory are host names already; the others are DOS names still to be matched.
  struct Component {
    std::string name;
    bool host;
  };
  std::vector<Component> components;
  bool absolute = !rest.empty() && IsDosSeparator(rest.front());
  if (!absolute && result.drive == currentDrive_) {
    for (const auto& folder : currentFolders_) components.push_back({folder, true});
  }
  bool trailingSeparator = !rest.empty() && IsDosSeparator(rest.back());
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && !IsDosSeparator(rest[end])) ++end;
    std::string_view part = rest.substr(pos, end - pos);
    pos = end + 1;
    // DOS ignores blanks at the end of a name: "NOTES.TXT  " names NOTES.TXT (a command tail
    // keeps its trailing blanks). A name of blanks alone is no name.
    const bool blanksOnly = !part.empty() && part.find_first_not_of(' ') == std::string_view::npos;
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (blanksOnly) throw DosFailure(DosError::kBadFileName);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    for (char c : part) {
      if (IsForbiddenInDosName(static_cast<unsigned char>(c)))
        throw DosFailure(DosError::kBadFileName);
    }
    components.push_back({std::string(part), false});
  }

  result.root = Root(result.drive);
  const ConfinedFolder& root = *result.root;
  HostCalls& calls = *calls_;
  // Each component is looked up with one status of the host entry beneath the drive's folder,
  // which also tells whether it is a folder. A folder on the way need not be looked at itself when
  // something is found inside it: only the host can have found that. So the current directory's
  // folders are checked only when a lookup inside them finds nothing (folderKnown false), and a
  // folder that is not there, or is not a folder, is "Path not found" then, as it would be had it
  // been checked first. A link is followed, confined, only where it is met: a folder on the way
  // that leads outside the drive is "Path not found", a last component that does is blocked.
  result.exists = true;
  result.isFolder = true;
  // The drive's folder is held open from its first use; where nothing is found in it, it is
  // checked that the drive's host folder is still that folder (it may have gone, or been made
  // anew), and the path is resolved again in the new one.
  bool folderKnown = false;
  std::string at;  // the relative path of what has been matched so far
  auto requireFolder = [&] {
    if (folderKnown) return;
    if (at.empty() && result.drive == boundDrive_) {
      // The working folder's own drive is its descriptor, whatever its name leads to now.
      struct stat held {};
      if (::fstat(root.Fd(), &held) != 0 || held.st_nlink == 0) {
        throw DosFailure(DosError::kPathNotFound);
      }
    } else if (at.empty()) {
      struct stat now {};
      struct stat held {};
      if (::stat(drives_.at(result.drive).c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) {
        roots_.erase(result.drive);
        throw DosFailure(DosError::kPathNotFound);
      }
      if (::fstat(root.Fd(), &held) != 0 || held.st_dev != now.st_dev ||
          held.st_ino != now.st_ino) {
        roots_.erase(result.drive);
        throw StaleDrive{};
      }
    } else {
      int fd = root.Open(at, O_PATH | O_DIRECTORY);
      if (fd < 0) FailFolder(errno);
      ::close(fd);
    }
    folderKnown = true;
  };
  for (std::size_t i = 0; i < components.size(); ++i) {
    const Component& component = components[i];
    bool last = i + 1 == components.size();
    if (component.host && !last) {
      // A folder of the current directory, known by its host name: found or not by what follows.
      at = Join(at, component.name);
      result.names.push_back(component.name);
      folderKnown = false;
      continue;
    }
    std::optional<HostEntry> entry;
    if (component.host) {
      if (auto status = HostStatus(calls, root, Join(at, component.name))) {
        entry = HostEntry{component.name, *status};
      }
    } else {
      entry = MatchEntry(calls, root, at, component.name);
    }
    result.folder = at;
    if (!entry) {
      requireFolder();
      if (!last) throw DosFailure(DosError::kPathNotFound);
      entry = HostEntry{Cp850ToUtf8(UpperCp850(component.name)), {}};
      result.exists = false;
    }
    at = Join(at, entry->name);
    result.names.push_back(entry->name);
    result.status = entry->status;
    result.target = entry->status;
    if (result.exists && S_ISLNK(entry->status.st_mode)) {
      int fd = root.Open(at, O_PATH);
      if (fd < 0 || ::fstat(fd, &result.target) != 0) {
        if (fd >= 0) ::close(fd);
        if (!last) throw DosFailure(DosError::kPathNotFound);
        result.exists = false;
        result.blocked = true;
      } else {
        ::close(fd);
      }
    }
    result.isFolder = result.exists && S_ISDIR(result.target.st_mode);
    if (!last && !result.isFolder) throw DosFailure(DosError::kPathNotFound);
    folderKnown = result.isFolder;
  }
  if (components.empty()) requireFolder();
  result.relative = at;
  if (trailingSeparator && !result.isFolder) throw DosFailure(DosError::kPathNotFound);
  return result;
}

std::string DosFileSystem::Canonical(std::string_view dosPath) const {
  return Inspect(dosPath).canonical;
}

DosPathInfo DosFileSystem::Inspect(std::string_view dosPath) const {
  Resolved resolved = Resolve(dosPath);
  DosPathInfo info;
  info.canonical = {resolved.drive, ':', '\\'};
  for (std::size_t i = 0; i < resolved.names.size(); ++i) {
    if (i > 0) info.canonical += '\\';
    info.canonical += Utf8ToCp850(resolved.names[i]);
  }
  info.exists = resolved.exists;
  info.isFolder = resolved.isFolder;
  return info;
}

fs::path DosFileSystem::HostPath(std::string_view dosPath) const {
  Resolved resolved = Resolve(dosPath);
  fs::path host = drives_.at(resolved.drive);
  for (const std::string& name : resolved.names) host /= name;
  return host;
}

bool DosFileSystem::Exists(std::string_view dosPath) const {
  try {
    return Resolve(dosPath).exists;
  } catch (const DosFailure&) {
    return false;
  }
}

bool DosFileSystem::IsFolder(std::string_view dosPath) const {
  try {
    return Resolve(dosPath).isFolder;
  } catch (const DosFailure&) {
    return false;
  }
}

void DosFileSystem::CleanTemporaries(const Resolved& resolved, int folder) {
  if (!cleanedFolders_.insert(std::string(1, resolved.drive) + resolved.folder).second) return;
  int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t owner = TemporaryOwner(entry->d_name);
    if (owner > 0 && IsStaleTemporary(::dirfd(listing), entry->d_name, owner))
      stale.emplace_back(entry->d_name);
  }
  for (const std::string& name : stale) calls_->UnlinkAt(::dirfd(listing), name.c_str(), 0);
  ::closedir(listing);
}

std::unique_ptr<DosFile> DosFileSystem::Open(std::string_view dosPath, OpenMode mode) {
  Resolved resolved = Resolve(dosPath);
  if (resolved.isFolder) throw DosFailure(DosError::kPathFileAccessError);
  if (*openFiles_ >= kMaxOpenFiles) throw DosFailure(DosError::kTooManyFiles);
  if (resolved.blocked) {
    throw DosFailure(mode == OpenMode::kTextOutput ? DosError::kPermissionDenied
                                                   : DosError::kFileNotFound);
  }
  if (resolved.exists && !IsRegular(resolved.target)) {
    throw DosFailure(DosError::kPathFileAccessError);
  }
  const ConfinedFolder& root = *resolved.root;
  int fd = -1;
  int writeRefused = 0;
  std::optional<FileName> name;
  switch (mode) {
    case OpenMode::kTextInput:
      fd = root.Open(resolved.relative, O_RDONLY | kOpenFlags);
      break;
    case OpenMode::kTextOutput: {
      // A plain file with one name, or a new one, is written beside the name and swapped in when
      // closed. Emptying a file by truncation would make ext4 force the old data out to the disk
      // (auto_da_alloc) and block for milliseconds; a new file swapped in does not. A file reached
      // through a link or known under further names is emptied in place, so every name sees the
      // new content; so is a file in a folder where no temporary can be made, and one whose owner
      // and group a new file of this run cannot have (see KeepsOwner).
      const bool plain =
          !resolved.exists || (S_ISREG(resolved.status.st_mode) && resolved.status.st_nlink == 1);
      if (plain) {
        HostFolder folder = OpenFolder(resolved.root, resolved.folder);
        if (resolved.exists && !MayWrite(folder.Fd(), resolved.Name(), resolved.status)) {
          // A read-only file stays, and its open fails "Permission denied".
          FailErrno(errno);
        }
        CleanTemporaries(resolved, folder.Fd());
        // A small old file on a file system that may be written: the temporary waits for the
        // first bytes written out (see PendingReplacement). The open fails just where it would
        // with the temporary made at once.
        struct statvfs volume {};
        if (resolved.exists &&
            static_cast<std::uint64_t>(resolved.status.st_size) <= kMostComparedBytes &&
            ::fstatvfs(folder.Fd(), &volume) == 0 && (volume.f_flag & ST_RDONLY) == 0) {
          name.emplace();
          name->folder = std::move(folder);
          name->name = resolved.Name();
          name->replacing = true;
          name->replacedMode = resolved.status.st_mode & 07777;
          name->pending = PendingReplacement{
              temporaries_,           resolved.root,
              resolved.relative,      static_cast<std::uint64_t>(resolved.status.st_size),
              resolved.status.st_uid, resolved.status.st_gid};
          return std::make_unique<HostDosFile>(*calls_, -1, std::move(name), 0, true, 0,
                                               openFiles_);
        }
        std::string temporary;
        TemporaryNumber number;
        fd = MakeTemporary(*calls_, temporaries_, folder.Fd(), temporary, number);
        if (fd >= 0 && resolved.exists &&
            !KeepsOwner(fd, resolved.status.st_uid, resolved.status.st_gid)) {
          ::close(fd);
          calls_->UnlinkAt(folder.Fd(), temporary.c_str(), 0);
          fd = -1;
        }
        if (fd >= 0) {
          name.emplace();
          name->folder = std::move(folder);
          name->name = resolved.Name();
          name->temporary = std::move(temporary);
          name->number = std::move(number);
          name->replacing = resolved.exists;
          if (resolved.exists) name->replacedMode = resolved.status.st_mode & 07777;
          break;
        }
      }
      fd = root.Open(resolved.relative, O_RDWR | O_CREAT | O_TRUNC | kOpenFlags, 0666);
      break;
    }
    case OpenMode::kByteAccess:
      // Opened as it is (for reading alone when the host allows no more), or made anew; only a
      // file made here is removed again when unwritten.
      for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        if (resolved.exists || attempt > 0) {
          fd = root.Open(resolved.relative, O_RDWR | kOpenFlags);
          if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            writeRefused = errno;
            fd = root.Open(resolved.relative, O_RDONLY | kOpenFlags);
          }
          if (fd >= 0 || errno != ENOENT) break;
        }
        HostFolder folder = OpenFolder(resolved.root, resolved.folder);
        fd = calls_->OpenAt(folder.Fd(), resolved.Name().c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | kOpenFlags, 0666);
        if (fd >= 0) {
          name.emplace();
          name->folder = std::move(folder);
          name->name = resolved.Name();
          name->removeUnlessWritten = true;
          break;
        }
        if (errno != EEXIST) break;
      }
      break;
  }
  if (fd < 0) {
    int error = errno;
    // A folder on the way that vanished since it was matched is "Path not found".
    if (error == ENOENT && mode != OpenMode::kTextInput) error = ENOTDIR;
    // A link that came to lead outside since it was matched.
    if (error == EXDEV || error == ELOOP) {
      throw DosFailure(mode == OpenMode::kTextInput ? DosError::kFileNotFound
                                                    : DosError::kPermissionDenied);
    }
    FailErrno(error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !IsRegular(st)) {
    ::close(fd);
    if (name && !name->temporary.empty())
      calls_->UnlinkAt(name->folder.Fd(), name->temporary.c_str(), 0);
    throw DosFailure(DosError::kPathFileAccessError);
  }
  return std::make_unique<HostDosFile>(*calls_, fd, std::move(name),
                                       static_cast<std::uint64_t>(st.st_size),
                                       mode != OpenMode::kTextInput, writeRefused, openFiles_);
}

void DosFileSystem::ReplaceFile(std::string_view dosPath, std::span<const std::uint8_t> bytes) {
  Resolved resolved = Resolve(dosPath);
  if (resolved.isFolder) throw DosFailure(DosError::kPathFileAccessError);
  if (resolved.blocked) throw DosFailure(DosError::kPermissionDenied);
  if (resolved.exists && !IsRegular(resolved.target)) {
    throw DosFailure(DosError::kPathFileAccessError);
  }
  HostFolder folder = OpenFolder(resolved.root, resolved.folder);
  mode_t mode = 0;
  if (resolved.exists) {
    // A file the host will not let us write is not replaced behind its back; the mode is that of
    // the file itself, or of what a link names.
    if (S_ISLNK(resolved.status.st_mode)) {
      int fd = resolved.root->Open(resolved.relative, O_WRONLY | kOpenFlags);
      if (fd < 0) FailErrno(errno);
      ::close(fd);
    } else if (!MayWrite(folder.Fd(), resolved.Name(), resolved.status)) {
      FailErrno(errno);
    }
    mode = resolved.target.st_mode & 07777;
  }
  CleanTemporaries(resolved, folder.Fd());
  std::string temporary;
  TemporaryNumber number;
  UniqueFd fd(MakeTemporary(*calls_, temporaries_, folder.Fd(), temporary, number));
  if (!fd.Valid()) FailErrno(errno);
  if (resolved.exists && !KeepsOwner(fd.Get(), resolved.status.st_uid, resolved.status.st_gid)) {
    // The old file is written in place, and so keeps its owner and group (and its mode).
    fd = UniqueFd();
    calls_->UnlinkAt(folder.Fd(), temporary.c_str(), 0);
    UniqueFd old(resolved.root->Open(resolved.relative, O_WRONLY | O_TRUNC | kOpenFlags));
    struct stat st {};
    if (!old.Valid()) FailErrno(errno == EXDEV || errno == ELOOP ? EACCES : errno);
    if (::fstat(old.Get(), &st) != 0 || !IsRegular(st)) {
      throw DosFailure(DosError::kPathFileAccessError);
    }
    if (const int error = WriteAll(*calls_, old.Get(), bytes); error != 0) FailErrno(error);
    if (::close(old.Release()) != 0) FailErrno(errno);
    return;
  }

  int error = WriteAll(*calls_, fd.Get(), bytes);
  if (error == 0 && resolved.exists && ::fchmod(fd.Get(), mode) != 0) error = errno;
  // Only now that the new bytes are whole beside it does the new file take the name, swapped with
  // the old one in one step: renaming over an existing file would make ext4 force the old data
  // out (see OpenTextOutput), removing it first would leave the name empty for a moment.
  if (error == 0 &&
      SwapIn(*calls_, folder.Fd(), temporary, resolved.Name(), resolved.exists) != 0) {
    error = errno;
  }
  if (error != 0) {
    calls_->UnlinkAt(folder.Fd(), temporary.c_str(), 0);
    FailErrno(error);
  }
}

void DosFileSystem::Delete(std::string_view dosPath) {
  Resolved resolved = Resolve(dosPath);
  if (!resolved.exists) throw DosFailure(DosError::kFileNotFound);
  if (resolved.isFolder) throw DosFailure(DosError::kPathFileAccessError);
  HostFolder folder = OpenFolder(resolved.root, resolved.folder);
  // DOS removes no read-only file: a file that the host will not let this run write stays, though
  // its folder would let its name go (through a link, the file it leads to decides).
  if (IsRegular(resolved.target)) {
    bool mayWrite = false;
    if (S_ISLNK(resolved.status.st_mode)) {
      UniqueFd target(resolved.root->Open(resolved.relative, O_WRONLY | kOpenFlags));
      mayWrite = target.Valid();
    } else {
      mayWrite = MayWrite(folder.Fd(), resolved.Name(), resolved.status);
    }
    if (!mayWrite) FailErrno(errno);
  }
  if (calls_->UnlinkAt(folder.Fd(), resolved.Name().c_str(), 0) != 0) FailErrno(errno);
}

std::vector<std::uint8_t> DosFileSystem::ReadWholeFile(std::string_view dosPath) {
  auto file = Open(dosPath, OpenMode::kTextInput);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->Length()));
  bytes.resize(file->ReadAt(0, bytes));
  file->Close();
  return bytes;
}

bool DosFileSystem::HoldCurrentFolder() {
  if (heldFolder_) return true;
  std::string current;
  for (const std::string& folder : currentFolders_) current = Join(current, folder);
  int fd = -1;
  try {
    fd = Root(currentDrive_)->Open(current, O_RDONLY | O_DIRECTORY);
  } catch (const DosFailure&) {
    return true;
  }
  if (fd < 0) return true;
  UniqueFd folder(fd);
  if (::flock(folder.Get(), LOCK_EX | LOCK_NB) == 0) {
    heldFolder_ = std::make_shared<UniqueFd>(std::move(folder));
    return true;
  }
  if (errno != EWOULDBLOCK) return true;
  return HoldsHandedDownLock(folder.Get());
}

// The program that started this run (mirak, which locks C:\MIRAK while a tool runs there) may
// hand its lock down: an open descriptor of the folder, inherited across exec, through which the
// lock is this run's too. flock on that descriptor succeeds where it holds the lock already.
bool DosFileSystem::HoldsHandedDownLock(int folder) {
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

void DosFileSystem::MakeFolder(std::string_view dosPath) {
  Resolved resolved = Resolve(dosPath);
  if (resolved.isFolder) return;
  if (resolved.exists) throw DosFailure(DosError::kPathFileAccessError);
  if (resolved.blocked) throw DosFailure(DosError::kPermissionDenied);
  HostFolder folder = OpenFolder(resolved.root, resolved.folder);
  if (calls_->MkdirAt(folder.Fd(), resolved.Name().c_str(), 0777) == 0) return;
  const int error = errno;
  struct stat st {};
  // Made by someone else meanwhile: as good.
  if (error == EEXIST &&
      calls_->StatAt(folder.Fd(), resolved.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    return;
  }
  if (error == EEXIST) throw DosFailure(DosError::kPathFileAccessError);
  // A folder on the way that vanished since it was matched is "Path not found".
  FailErrno(error == ENOENT ? ENOTDIR : error);
}

}  // namespace mirak::machine
