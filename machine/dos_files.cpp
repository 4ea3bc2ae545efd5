// DOS files on host folders: the one place where a DOS path becomes a host path, the buffered open
// file, replacing a file whole and removing one. Host errors become DOS failures.
#include "machine/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "machine/codepage.h"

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

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A character that DOS forbids in a name.
bool IsForbidden(unsigned char c) { return c < 32 || std::strchr("\"*+,:;<=>?[]|", c) != nullptr; }

// The status of a host entry itself (a link is not followed), or nothing when it is not there.
std::optional<struct stat> HostStatus(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool HostIsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Whether an entry with this status is a folder; a link is followed.
bool IsFolderEntry(const fs::path& path, const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return HostIsFolder(path);
  return S_ISDIR(status.st_mode);
}

// A host entry found for a DOS name, with its status.
struct HostEntry {
  std::string name;
  struct stat status;
};

// The host entry of a folder that a DOS name (code page 850) names: the name itself when it exists
// as written, or its upper-case form (the name DOS creates), otherwise the first entry, in byte
// order, that equals it without regard to case. The first two need no look at the whole folder.
// When neither is there and the folder is not known to be one (folderKnown), a folder that is not
// there is "Path not found".
std::optional<HostEntry> MatchEntry(const fs::path& folder, bool folderKnown,
                                    const std::string& dosName) {
  std::string exact = Cp850ToUtf8(dosName);
  if (auto status = HostStatus(folder / exact)) return HostEntry{exact, *status};
  std::string wanted = UpperCp850(dosName);
  std::string upper = Cp850ToUtf8(wanted);
  if (upper != exact) {
    if (auto status = HostStatus(folder / upper)) return HostEntry{upper, *status};
  }
  if (!folderKnown && !HostIsFolder(folder)) throw DosFailure(DosError::kPathNotFound);
  std::optional<std::string> best;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) FailErrno(ec.value());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (UpperCp850(Utf8ToCp850(name)) == wanted && (!best || name < *best)) best = name;
  }
  if (ec) FailErrno(ec.value());
  if (!best) return std::nullopt;
  // Gone again since the listing: as if it had not been there.
  auto status = HostStatus(folder / *best);
  if (!status) return std::nullopt;
  return HostEntry{*best, *status};
}

// An open host file with one buffered block. Reads and writes go through the block, so the file's
// own writes are always visible to its later reads; a block is written out when another one is
// needed, on Close and in the destructor. The block is not cleared when it is loaded: only the part
// that holds the file's bytes is ever read, and a write that leaves a gap clears the gap.
class HostDosFile final : public DosFile {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // length: what the host file holds when it is opened.
  HostDosFile(int fd, fs::path path, std::uint64_t length, bool writable, bool removeUnlessWritten,
              std::shared_ptr<int> openFiles)
      : fd_(fd),
        path_(std::move(path)),
        writable_(writable),
        removeUnlessWritten_(removeUnlessWritten),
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

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    CheckOpen();
    if (!writable_) throw DosFailure(DosError::kPathFileAccessError);
    if (bytes.empty()) return;
    written_ = true;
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

  void Close() override {
    if (fd_ < 0) return;
    int error = 0;
    try {
      Flush();
    } catch (const DosFailure&) {
      error = errno_;
    }
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    --*openFiles_;
    if (removeUnlessWritten_ && !written_) ::unlink(path_.c_str());
    if (error != 0) FailErrno(error);
  }

 private:
  void CheckOpen() const {
    if (fd_ < 0) throw DosFailure(DosError::kBadFileNameOrNumber);
  }

  // Makes the block that holds the offset the buffered one.
  void LoadBlock(std::uint64_t offset) {
    std::uint64_t start = offset - offset % kBlockSize;
    if (loaded_ && start == blockStart_) return;
    Flush();
    if (!block_) {
      // A file that is only read never holds more than it held when it was opened.
      const std::size_t size =
          writable_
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
    std::size_t from = dirtyFrom_;
    while (from < dirtyTo_) {
      ssize_t n = ::pwrite(fd_, block_.get() + from, dirtyTo_ - from,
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

  int fd_;
  fs::path path_;
  bool writable_;
  bool removeUnlessWritten_;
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

int OpenHost(const fs::path& path, int flags) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Emptying a file by truncation, or renaming over it, makes ext4 force the old data out to the disk
// (auto_da_alloc) and blocks for milliseconds; removing the old file first and writing a new one
// does not. A plain file with one name is removed before it is written anew, once it is known
// that it may be written (a read-only file stays and its open fails "Permission denied"); the
// permission bits to give the new file are returned. Anything else (a link, a file with further
// names) is left for the truncating open, which empties it in place.
// status: the file's own status (a link not followed), as its resolution found it.
std::optional<mode_t> RemoveBeforeRewrite(const fs::path& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return {};
  if (::access(path.c_str(), W_OK) != 0) FailErrno(errno);
  if (::unlink(path.c_str()) != 0) return {};  // the truncating open then decides
  return st.st_mode & 07777;
}

}  // namespace

// A DOS path resolved against the host: the drive, the host names of its components below the
// drive's root and whether the last one exists.
struct DosFileSystem::Resolved {
  char drive = 'C';
  std::vector<std::string> names;
  fs::path host;
  bool exists = false;
  bool isFolder = false;
  // The last component's own status (a link not followed), when it exists.
  struct stat status {};
};

DosFileSystem::DosFileSystem(std::map<char, fs::path> drives, fs::path hostWorkingDirectory) {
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

DosFileSystem::Resolved DosFileSystem::Resolve(std::string_view dosPath) const {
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
  bool absolute = !rest.empty() && IsSeparator(rest.front());
  if (!absolute && result.drive == currentDrive_) {
    for (const auto& folder : currentFolders_) components.push_back({folder, true});
  }
  bool trailingSeparator = !rest.empty() && IsSeparator(rest.back());
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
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
      if (IsForbidden(static_cast<unsigned char>(c))) throw DosFailure(DosError::kBadFileName);
    }
    components.push_back({std::string(part), false});
  }

  auto drive = drives_.find(result.drive);
  if (drive == drives_.end()) throw DosFailure(DosError::kPathNotFound);
  // Each component is looked up with one status of the host entry, which also tells whether it is
  // a folder. A folder on the way need not be looked at itself when something is found inside
  // it: only the host can have found that. So the drive's folder and the current directory's
  // folders are checked only when a lookup inside them finds nothing (folderKnown false), and a
  // folder that is not there, or is not a folder, is "Path not found" then, as it would be had it
  // been checked first.
  result.host = drive->second;
  result.exists = true;
  result.isFolder = true;
  bool folderKnown = false;
  auto requireFolder = [&] {
    if (!folderKnown && !HostIsFolder(result.host)) throw DosFailure(DosError::kPathNotFound);
    folderKnown = true;
  };
  for (std::size_t i = 0; i < components.size(); ++i) {
    const Component& component = components[i];
    bool last = i + 1 == components.size();
    if (component.host && !last) {
      // A folder of the current directory, known by its host name: found or not by what follows.
      result.host /= component.name;
      result.names.push_back(component.name);
      folderKnown = false;
      continue;
    }
    std::optional<HostEntry> entry;
    if (component.host) {
      if (auto status = HostStatus(result.host / component.name)) {
        entry = HostEntry{component.name, *status};
      }
    } else {
      entry = MatchEntry(result.host, folderKnown, component.name);
    }
    if (!entry) {
      requireFolder();
      if (!last) throw DosFailure(DosError::kPathNotFound);
      entry = HostEntry{Cp850ToUtf8(UpperCp850(component.name)), {}};
      result.exists = false;
    }
    result.host /= entry->name;
    result.names.push_back(entry->name);
    result.status = entry->status;
    result.isFolder = result.exists && IsFolderEntry(result.host, entry->status);
    if (!last && !result.isFolder) throw DosFailure(DosError::kPathNotFound);
    folderKnown = result.isFolder;
  }
  if (components.empty()) requireFolder();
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

fs::path DosFileSystem::HostPath(std::string_view dosPath) const { return Resolve(dosPath).host; }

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

std::unique_ptr<DosFile> DosFileSystem::Open(std::string_view dosPath, OpenMode mode) {
  Resolved resolved = Resolve(dosPath);
  if (resolved.isFolder) throw DosFailure(DosError::kPathFileAccessError);
  if (*openFiles_ >= kMaxOpenFiles) throw DosFailure(DosError::kTooManyFiles);
  int fd = -1;
  bool created = false;
  std::optional<mode_t> replacedMode;
  switch (mode) {
    case OpenMode::kTextInput:
      fd = OpenHost(resolved.host, O_RDONLY);
      break;
    case OpenMode::kTextOutput:
      if (resolved.exists) replacedMode = RemoveBeforeRewrite(resolved.host, resolved.status);
      fd = OpenHost(resolved.host, O_RDWR | O_CREAT | O_TRUNC);
      // The file made anew keeps the permission bits of the one it replaces (open's are cut by
      // the umask).
      if (fd >= 0 && replacedMode) ::fchmod(fd, *replacedMode);
      break;
    case OpenMode::kByteAccess:
      // Opened as it is, or made anew; only a file made here is removed again when unwritten.
      for (;;) {
        fd = OpenHost(resolved.host, O_RDWR);
        if (fd >= 0 || errno != ENOENT) break;
        fd = OpenHost(resolved.host, O_RDWR | O_CREAT | O_EXCL);
        if (fd >= 0) {
          created = true;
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
    FailErrno(error);
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw DosFailure(DosError::kPathFileAccessError);
  }
  return std::make_unique<HostDosFile>(fd, resolved.host, static_cast<std::uint64_t>(st.st_size),
                                       mode != OpenMode::kTextInput, created, openFiles_);
}

void DosFileSystem::ReplaceFile(std::string_view dosPath, std::span<const std::uint8_t> bytes) {
  Resolved resolved = Resolve(dosPath);
  if (resolved.isFolder) throw DosFailure(DosError::kPathFileAccessError);
  mode_t mode = 0;
  if (resolved.exists) {
    // The mode of the file itself, or of what a link names.
    struct stat st = resolved.status;
    if (S_ISLNK(st.st_mode) && ::stat(resolved.host.c_str(), &st) != 0) FailErrno(errno);
    // A file the host will not let us write is not replaced behind its back.
    if (::access(resolved.host.c_str(), W_OK) != 0) FailErrno(errno);
    mode = st.st_mode & 07777;
  }
  fs::path folder = resolved.host.parent_path();
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder / (".~mirak-" + std::to_string(::getpid()) + "-" +
                          std::to_string(replaceCounter_++) + ".tmp");
    fd = OpenHost(temporary, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0 && errno != EEXIST) FailErrno(errno);
  }
  if (fd < 0) throw DosFailure(DosError::kPathFileAccessError);

  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size() && error == 0) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      error = errno;
    else if (n == 0)
      error = ENOSPC;
    else
      done += static_cast<std::size_t>(n);
  }
  if (error == 0 && resolved.exists && ::fchmod(fd, mode) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // Only now that the new bytes are whole beside it is the old file removed, and then the new
  // one takes its name: renaming over an existing file would make ext4 force the old data out
  // (see RemoveBeforeRewrite).
  if (error == 0 && resolved.exists && ::unlink(resolved.host.c_str()) != 0 && errno != ENOENT) {
    error = errno;
  }
  if (error == 0 && ::rename(temporary.c_str(), resolved.host.c_str()) != 0) {
    // The old file may be gone already: the new bytes stay beside it rather than being lost.
    if (resolved.exists) FailErrno(errno);
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    FailErrno(error);
  }
}

void DosFileSystem::Delete(std::string_view dosPath) {
  Resolved resolved = Resolve(dosPath);
  if (!resolved.exists) throw DosFailure(DosError::kFileNotFound);
  if (resolved.isFolder) throw DosFailure(DosError::kPathFileAccessError);
  if (::unlink(resolved.host.c_str()) != 0) FailErrno(errno);
}

std::vector<std::uint8_t> DosFileSystem::ReadWholeFile(std::string_view dosPath) {
  auto file = Open(dosPath, OpenMode::kTextInput);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->Length()));
  bytes.resize(file->ReadAt(0, bytes));
  file->Close();
  return bytes;
}

void DosFileSystem::MakeFolder(std::string_view dosPath) {
  Resolved resolved = Resolve(dosPath);
  if (resolved.isFolder) return;
  if (resolved.exists) throw DosFailure(DosError::kPathFileAccessError);
  if (::mkdir(resolved.host.c_str(), 0777) == 0) return;
  const int error = errno;
  if (error == EEXIST && HostIsFolder(resolved.host)) return;
  if (error == EEXIST) throw DosFailure(DosError::kPathFileAccessError);
  FailErrno(error == ENOENT ? ENOTDIR : error);
}

}  // namespace mirak::machine
