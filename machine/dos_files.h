// DOS files on host folders: the file system of a run, with its drives and current directory
// (machine/dos_path.h, where a DOS path becomes a host path), its open files (the three ways of
// opening, the buffered host file of machine/host_dos_file.h), replacing a file whole
// (machine/file_replacement.h), removing files, making folders, and the lock of its work folder
// (machine/folder_lock.h). A drive holds its paths: a link that leads outside, or nowhere, is
// "Path not found" as a folder on the way, "File not found" to read (text input, byte access) or
// remove, and "Permission denied" to create or write (text output, replacing, a folder); only
// regular files open as files, at once (a FIFO never blocks). Host errors become DOS failures
// (DosFailure).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos_error.h"
#include "machine/dos_path.h"
#include "machine/folder_lock.h"
#include "machine/host_calls.h"

namespace mirak::machine {

class ParkedTemporaries;

// The three ways a tool opens a file.
enum class OpenMode {
  kTextInput,   // must exist; read from its start
  kTextOutput,  // created or emptied; written from its start
  kByteAccess,  // created when missing; read and written at any position, never shortened
};

// What tells whether a host file was written between two looks at it without reading it: where
// it lies, its length, and its modification and status change times.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t length = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// An open file. A text-output file is written beside its name and takes the name when it is closed
// (an existing file is swapped for it in one step), so the name always holds the whole old or the
// whole new file; an old file whose owner and group the new one cannot have is written in place
// (as ReplaceFile does). Buffered in one block of 64 KiB through which both reads and writes go, so
// writes are visible to later reads and sequential reading and writing cost no host call per byte
// or line. Every write reaches the host file at the latest when the file is closed or destroyed
// (the destructor never throws; Close reports a write that failed, a full disk as kDiskFull). After
// Close, reading or writing is kBadFileNameOrNumber; writing a text-input file is
// kPathFileAccessError, writing a byte-access file that the host lets us only read
// kPermissionDenied.
class DosFile {
 public:
  virtual ~DosFile() = default;
  // Reads up to buffer.size() bytes at the 0-based offset; returns how many were there.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
  // A view of the file's bytes from the 0-based offset on, as far as the buffered block holding
  // them goes (empty at or beyond the end): no copy. Valid until the next operation on the file.
  virtual std::span<const std::uint8_t> Peek(std::uint64_t offset) = 0;
  // The buffered block from the 0-based offset to its end, to write into in place: what is put
  // there belongs to the file once Wrote names it. Valid until the next operation on the file.
  // Failures as WriteAt's.
  virtual std::span<std::uint8_t> WritableView(std::uint64_t offset) = 0;
  // The count bytes at offset, put into the view that WritableView(offset or before) gave.
  virtual void Wrote(std::uint64_t offset, std::size_t count) = 0;
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual std::uint64_t Length() = 0;
  // The host file's stamp as it is now, where the file has one.
  virtual std::optional<FileStamp> Stamp() { return std::nullopt; }
  // Writes out what is buffered; failures (a full disk) are DosFailures.
  virtual void Close() = 0;
};

class DosFileSystem {
 public:
  static constexpr int kMaxOpenFiles = 15;

  // drives: letter (upper case) -> host folder. hostWorkingDirectory decides the current drive
  // and directory: inside a mapped folder, that drive and the folder below it; otherwise the
  // working directory is the root of a current drive of its own (the first free letter from C:).
  // calls: the host calls the files go through (a test's, to inject failures).
  DosFileSystem(std::map<char, std::filesystem::path> drives,
                std::filesystem::path hostWorkingDirectory, HostCalls& calls = SystemHostCalls());
  // The file system of a run in the host's working folder: the current drive and directory are
  // found from the working folder's name (getcwd) as above, and the folder they name is checked to
  // be the working folder itself, so that a name renamed and replaced (by a link, by another
  // folder) while the run starts never takes the run's files elsewhere: that is a
  // WorkingFolderError, as is a working folder without a name. A working folder outside every
  // drive is its own drive's folder by its descriptor, whatever its name leads to later.
  static DosFileSystem InWorkingFolder(std::map<char, std::filesystem::path> drives,
                                       HostCalls& calls = SystemHostCalls());

  // The canonical DOS form of a path ("C:\MIRAK\DOS.POS", with the names as found on the host
  // where they exist); throws DosFailure (kBadFileName, kPathNotFound).
  std::string Canonical(std::string_view dosPath) const;
  // The host path of a DOS path, for messages; it is only a name, not confined as the operations
  // below are, so whatever reaches the host goes through those. Every folder on the way must exist
  // (else kPathNotFound); the last component is matched case-insensitively, or, when nothing
  // matches, is its upper-case name.
  std::filesystem::path HostPath(std::string_view dosPath) const;
  // Canonical, Exists and IsFolder in one resolution; throws as Canonical does.
  DosPathInfo Inspect(std::string_view dosPath) const;
  // The path resolved, for an operation below that takes what was found (Describe tells what it
  // is): a command that looks at a name before it acts on it resolves it once. What the name
  // holds when the operation comes is checked by the operation's own opening, confined beneath
  // the drive as every opening is: a file swapped since for a link that leads outside, a folder
  // or something else than a file fails as it would have failed at the look. Throws as Canonical.
  ResolvedDosPath Resolve(std::string_view dosPath) const { return drives_.Resolve(dosPath); }
  bool Exists(std::string_view dosPath) const;
  // True when the path names an existing folder (a drive's root included).
  bool IsFolder(std::string_view dosPath) const;

  // Opens a file. A byte-access open that created the file, and then wrote nothing to it, removes
  // it again on close, so that a file only read leaves nothing behind; a file that may only be
  // read opens for reading. At most kMaxOpenFiles are open at once (kTooManyFiles); a folder, a
  // FIFO or a device opened as a file is kPathFileAccessError.
  std::unique_ptr<DosFile> Open(std::string_view dosPath, OpenMode mode);
  std::unique_ptr<DosFile> Open(const ResolvedDosPath& resolved, OpenMode mode);

  // Replaces a file whole: the bytes are written beside it (a temporary ".~mirak-PID-N.tmp" in the
  // same folder, locked while it is in use), then swapped with the old file in one step and the old
  // data removed, so at every instant the name holds the whole old or the whole new file, and a
  // failure leaves the old file as it was. The old data of a name replaced again in the run is kept
  // hidden under the temporary's name until the name's next replacement writes over it or the run
  // ends (ParkedTemporaries), where nothing else has that file. Temporaries that a killed run left
  // in a folder are removed by the next replacement there. The new file keeps the old one's owner
  // and group; where this run cannot give them to a new file (another user's file that its group
  // may write, a file of another user in a sticky folder), the old file is written in place, as a
  // shell's ">" does.
  void ReplaceFile(std::string_view dosPath, std::span<const std::uint8_t> bytes);
  void ReplaceFile(const ResolvedDosPath& resolved, std::span<const std::uint8_t> bytes);
  // Removes a file; a missing one is kFileNotFound, a folder kPathFileAccessError, a file that
  // this run may not write (read-only, as DOS has it) kPermissionDenied.
  void Delete(std::string_view dosPath);
  std::vector<std::uint8_t> ReadWholeFile(std::string_view dosPath);
  // The bytes of a file read whole, into a buffer that nothing fills before the host does.
  struct WholeFile {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::span<const std::uint8_t> Bytes() const { return {data.get(), size}; }
  };
  WholeFile ReadWholeFile(const ResolvedDosPath& resolved);
  // Makes a folder (a new name in upper case), inside its drive. A folder that is there already,
  // made by another run meanwhile too, is left as it is; a file of that name is
  // kPathFileAccessError.
  void MakeFolder(std::string_view dosPath);

  // Holds an advisory lock (flock) on the current directory's folder for the file system's life, so
  // that two runs never share the work files there. False when another run holds it; a folder
  // that cannot be opened for reading is not locked (true). A lock handed down by the program that
  // started the run, as an inherited descriptor of the folder that holds it, is the run's own.
  bool HoldCurrentFolder();
  // The run is over and its files are closed: the lock that HoldCurrentFolder took goes, so that
  // another run may use the folder while this run's window still waits for a key.
  // The old data kept for replacements (see ParkedTemporaries) goes with it.
  void ReleaseCurrentFolder();

  char CurrentDrive() const { return drives_.CurrentDrive(); }
  // The current directory of the current drive, "\" or "\MIRAK\DATEN".
  const std::string& CurrentDirectory() const { return drives_.CurrentDirectory(); }

 private:
  explicit DosFileSystem(DosDrives drives);
  // Removes the temporaries that runs no longer going left in the folder, once per folder.
  void CleanTemporaries(const ResolvedDosPath& resolved, int folder);
  // Whether the folder of the path lies on a volume that may be written.
  bool OnWritableVolume(const ResolvedDosPath& resolved, int folder);

  DosDrives drives_;
  std::set<std::string> cleanedFolders_;
  // The folders found on a volume that may be written, asked once a run (a volume made read-only
  // while a run goes is not seen).
  std::set<std::string> writableFolders_;
  FolderLock lock_;
  // Shared with the open files, so that a file may outlive the file system safely.
  std::shared_ptr<int> openFiles_ = std::make_shared<int>(0);
  // The numbers N of this run's temporaries in use (".~mirak-PID-N.tmp"), shared with the open
  // files: a number is used again once its temporary is gone.
  std::shared_ptr<std::vector<bool>> temporaries_ = std::make_shared<std::vector<bool>>();
  // The old data of names replaced again, kept for their next replacement; shared with the open
  // files, which keep theirs when they are closed. Their temporaries go when the last holder does.
  std::shared_ptr<ParkedTemporaries> parked_;
};

}  // namespace mirak::machine
