// The DOS file system of a run: its operations on files and folders over the drives' resolution
// (machine/dos_path.h), each checking what the resolved path is before it touches the host.
#include "machine/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "machine/codepage.h"
#include "machine/file_replacement.h"
#include "machine/host_dos_file.h"
#include "machine/parked_temporaries.h"

namespace mirak::machine {
namespace fs = std::filesystem;

DosFileSystem::DosFileSystem(std::map<char, fs::path> drives, fs::path hostWorkingDirectory,
                             HostCalls& calls)
    : drives_(std::move(drives), std::move(hostWorkingDirectory), calls),
      parked_(std::make_shared<ParkedTemporaries>()) {}

DosFileSystem::DosFileSystem(DosDrives drives)
    : drives_(std::move(drives)), parked_(std::make_shared<ParkedTemporaries>()) {}

void DosFileSystem::ReleaseCurrentFolder() {
  if (parked_) parked_->Clear();
  lock_.Release();
}

DosFileSystem DosFileSystem::InWorkingFolder(std::map<char, fs::path> drives, HostCalls& calls) {
  return DosFileSystem(DosDrives::InWorkingFolder(std::move(drives), calls));
}

std::string DosFileSystem::Canonical(std::string_view dosPath) const {
  return drives_.Inspect(dosPath).canonical;
}

DosPathInfo DosFileSystem::Inspect(std::string_view dosPath) const {
  return drives_.Inspect(dosPath);
}

fs::path DosFileSystem::HostPath(std::string_view dosPath) const {
  return drives_.HostPath(dosPath);
}

bool DosFileSystem::Exists(std::string_view dosPath) const {
  try {
    return drives_.Resolve(dosPath).exists;
  } catch (const DosFailure&) {
    return false;
  }
}

bool DosFileSystem::IsFolder(std::string_view dosPath) const {
  try {
    return drives_.Resolve(dosPath).isFolder;
  } catch (const DosFailure&) {
    return false;
  }
}

void DosFileSystem::CleanTemporaries(const ResolvedDosPath& resolved, int folder) {
  if (!cleanedFolders_.insert(std::string(1, resolved.drive) + resolved.folder).second) return;
  RemoveStaleTemporaries(folder);
}

bool DosFileSystem::OnWritableVolume(const ResolvedDosPath& resolved, int folder) {
  std::string key = std::string(1, resolved.drive) + resolved.folder;
  if (writableFolders_.count(key) != 0) return true;
  struct statvfs volume {};
  if (::fstatvfs(folder, &volume) != 0 || (volume.f_flag & ST_RDONLY) != 0) return false;
  writableFolders_.insert(std::move(key));
  return true;
}

std::unique_ptr<DosFile> DosFileSystem::Open(std::string_view dosPath, OpenMode mode) {
  return Open(drives_.Resolve(dosPath), mode);
}

std::unique_ptr<DosFile> DosFileSystem::Open(const ResolvedDosPath& resolved, OpenMode mode) {
  if (resolved.isFolder) throw DosFailure(DosError::kPathFileAccessError);
  if (*openFiles_ >= kMaxOpenFiles) throw DosFailure(DosError::kTooManyFiles);
  if (resolved.blocked) {
    throw DosFailure(mode == OpenMode::kTextOutput ? DosError::kPermissionDenied
                                                   : DosError::kFileNotFound);
  }
  if (resolved.exists && !S_ISREG(resolved.target.st_mode)) {
    throw DosFailure(DosError::kPathFileAccessError);
  }
  const ConfinedFolder& root = *resolved.root;
  int fd = -1;
  int writeRefused = 0;
  std::optional<NameOnClose> name;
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
        if (resolved.exists &&
            static_cast<std::uint64_t>(resolved.status.st_size) <= kMostComparedBytes &&
            OnWritableVolume(resolved, folder.Fd())) {
          name.emplace();
          name->folder = std::move(folder);
          name->name = resolved.Name();
          name->replacing = true;
          name->replacedMode = resolved.status.st_mode & 07777;
          name->pending = PendingReplacement{
              temporaries_,           resolved.root,
              resolved.relative,      static_cast<std::uint64_t>(resolved.status.st_size),
              resolved.status.st_uid, resolved.status.st_gid};
          return std::make_unique<HostDosFile>(drives_.Calls(), -1, std::move(name), 0, true, 0,
                                               openFiles_);
        }
        std::string key = ParkingKey(resolved);
        ReplacementTemporary made = MakeReplacementTemporary(
            temporaries_, *parked_, resolved, folder.Fd(), key, resolved.status.st_mode & 07777);
        fd = made.fd.Release();
        if (fd >= 0) {
          name.emplace();
          name->folder = std::move(folder);
          name->name = resolved.Name();
          name->temporary = std::move(made.name);
          name->number = std::move(made.number);
          name->replacing = resolved.exists;
          if (resolved.exists) {
            name->replacedMode = resolved.status.st_mode & 07777;
            name->temporaryMode = made.mode;
            name->parked = parked_;
            name->parkingKey = std::move(key);
            name->reusedLength = made.reusedLength;
          }
          // The temporary was just made here (O_EXCL, no link followed), or is the old data kept
          // and checked when taken: a regular file, which needs no look, whose old bytes the file
          // reads as nothing.
          return std::make_unique<HostDosFile>(drives_.Calls(), fd, std::move(name), 0, true, 0,
                                               openFiles_);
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
        fd = ::openat(folder.Fd(), resolved.Name().c_str(),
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
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (name && !name->temporary.empty()) ::unlinkat(name->folder.Fd(), name->temporary.c_str(), 0);
    throw DosFailure(DosError::kPathFileAccessError);
  }
  return std::make_unique<HostDosFile>(drives_.Calls(), fd, std::move(name),
                                       static_cast<std::uint64_t>(st.st_size),
                                       mode != OpenMode::kTextInput, writeRefused, openFiles_);
}

void DosFileSystem::ReplaceFile(std::string_view dosPath, std::span<const std::uint8_t> bytes) {
  ReplaceFile(drives_.Resolve(dosPath), bytes);
}

void DosFileSystem::ReplaceFile(const ResolvedDosPath& resolved,
                                std::span<const std::uint8_t> bytes) {
  if (resolved.isFolder) throw DosFailure(DosError::kPathFileAccessError);
  if (resolved.blocked) throw DosFailure(DosError::kPermissionDenied);
  if (resolved.exists && !S_ISREG(resolved.target.st_mode)) {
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
  ReplaceWhole(drives_.Calls(), temporaries_, *parked_, resolved, folder, mode, bytes);
}

void DosFileSystem::Delete(std::string_view dosPath) {
  ResolvedDosPath resolved = drives_.Resolve(dosPath);
  if (!resolved.exists) throw DosFailure(DosError::kFileNotFound);
  if (resolved.isFolder) throw DosFailure(DosError::kPathFileAccessError);
  HostFolder folder = OpenFolder(resolved.root, resolved.folder);
  // DOS removes no read-only file: a file that the host will not let this run write stays, though
  // its folder would let its name go (through a link, the file it leads to decides).
  if (S_ISREG(resolved.target.st_mode)) {
    bool mayWrite = false;
    if (S_ISLNK(resolved.status.st_mode)) {
      UniqueFd target(resolved.root->Open(resolved.relative, O_WRONLY | kOpenFlags));
      mayWrite = target.Valid();
    } else {
      mayWrite = MayWrite(folder.Fd(), resolved.Name(), resolved.status);
    }
    if (!mayWrite) FailErrno(errno);
  }
  if (::unlinkat(folder.Fd(), resolved.Name().c_str(), 0) != 0) FailErrno(errno);
}

std::vector<std::uint8_t> DosFileSystem::ReadWholeFile(std::string_view dosPath) {
  const WholeFile whole = ReadWholeFile(drives_.Resolve(dosPath));
  const std::span<const std::uint8_t> bytes = whole.Bytes();
  return {bytes.begin(), bytes.end()};
}

DosFileSystem::WholeFile DosFileSystem::ReadWholeFile(const ResolvedDosPath& resolved) {
  auto file = Open(resolved, OpenMode::kTextInput);
  WholeFile whole;
  const auto length = static_cast<std::size_t>(file->Length());
  whole.data = std::make_unique_for_overwrite<std::uint8_t[]>(length);
  whole.size = file->ReadAt(0, std::span(whole.data.get(), length));
  file->Close();
  return whole;
}

bool DosFileSystem::HoldCurrentFolder() {
  if (lock_.Held()) return true;
  int fd = -1;
  try {
    fd = drives_.Root(drives_.CurrentDrive())
             ->Open(drives_.CurrentFolderPath(), O_RDONLY | O_DIRECTORY);
  } catch (const DosFailure&) {
    return true;
  }
  if (fd < 0) return true;
  return lock_.Hold(UniqueFd(fd));
}

void DosFileSystem::MakeFolder(std::string_view dosPath) {
  ResolvedDosPath resolved = drives_.Resolve(dosPath);
  if (resolved.isFolder) return;
  if (resolved.exists) throw DosFailure(DosError::kPathFileAccessError);
  if (resolved.blocked) throw DosFailure(DosError::kPermissionDenied);
  HostFolder folder = OpenFolder(resolved.root, resolved.folder);
  if (::mkdirat(folder.Fd(), resolved.Name().c_str(), 0777) == 0) return;
  const int error = errno;
  struct stat st {};
  // Made by someone else meanwhile: as good.
  if (error == EEXIST &&
      ::fstatat(folder.Fd(), resolved.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    return;
  }
  if (error == EEXIST) throw DosFailure(DosError::kPathFileAccessError);
  // A folder on the way that vanished since it was matched is "Path not found".
  FailErrno(error == ENOENT ? ENOTDIR : error);
}

}  // namespace mirak::machine
