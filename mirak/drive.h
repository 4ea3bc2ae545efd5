// Drive C: as the shell leaves it for the tools: C:\MIRAK\DATEN\SYSTEM\SCHRIFT.YMT (the shell font
// made from the console font), C:\MIRAK\REGIS.SYS with user 1 and the folder
// C:\MIRAK\DATEN\USER\U1. Setting up leaves whatever is already there alone. mirak reaches the
// drive's files only through the machine's DOS files, so they are found by the DOS path rules and
// stay inside the drive, and it serialises its own use of the drive with a lock on C:\MIRAK.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos_files.h"
#include "machine/host_settings.h"

namespace mirak::host {

// The host folder of drive C:: MIRAK_DRIVE_C, else $XDG_DATA_HOME/mirak/drive_c, else
// ~/.local/share/mirak/drive_c. It need not exist yet.
std::filesystem::path DriveCFolder(const machine::Environment& environment);

// Drive C: through one DOS file system for a whole run of mirak. Failures are Failure naming the
// DOS path, with what could not be done and the DOS message.
class DriveC {
 public:
  explicit DriveC(std::filesystem::path folder);

  const std::filesystem::path& Folder() const { return folder_; }
  machine::DosFileSystem& Files() { return *files_; }

  bool Exists(std::string_view dosPath) const { return files_->Exists(dosPath); }
  bool IsFolder(std::string_view dosPath) const { return files_->IsFolder(dosPath); }
  // The file's bytes, or nothing when it is not there.
  std::optional<std::vector<std::uint8_t>> Read(std::string_view dosPath);
  // Replaces the file whole: the name holds the old or the new bytes at every instant.
  void Replace(std::string_view dosPath, std::span<const std::uint8_t> bytes);
  void Replace(std::string_view dosPath, std::string_view text) {
    Replace(dosPath, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  void MakeFolder(std::string_view dosPath);

 private:
  std::filesystem::path folder_;
  std::unique_ptr<machine::DosFileSystem> files_;
};

// mirak's advisory lock on drive C: (on the folder C:\MIRAK, which must exist), held while mirak
// prepares the drive or while a tool runs on what mirak wrote for it (dos.pos, MIRAKWIN.TXT).
// Another mirak on the same drive waits for it, and says so on standard error.
class DriveLock {
 public:
  explicit DriveLock(DriveC& drive);
  ~DriveLock();
  // Frees the drive now, for every holder of the lock (the tool that was handed it too).
  void Release();
  DriveLock(const DriveLock&) = delete;
  DriveLock& operator=(const DriveLock&) = delete;

 private:
  int fd_ = -1;
};

// Prepares drive C: under its lock; returns what it made, one line each ("made
// C:\MIRAK\REGIS.SYS"). Throws std::runtime_error when a file or folder cannot be made; what was
// made before stays, and a file is there whole or not at all.
std::vector<std::string> SetUpDriveC(DriveC& drive, const std::string& consoleFont);

// True when drive C: holds everything SetUpDriveC makes.
bool DriveCIsSetUp(DriveC& drive);

// The host file of a file argument: a DOS path on drive C: ("C:\MIRAK\DATEN\USER\U1\CURSOR.CUR",
// the letter in either case, \ or / between names) that names no host file as it is, through the
// machine's DOS files on drive C: (DriveCFolder, looked up only for such a path); any other
// argument as it is. A DOS path whose folder is missing, or that DOS cannot spell, throws Failure
// naming it with the DOS message (status 1).
std::filesystem::path FileArgument(const std::string& given,
                                   const machine::Environment& environment);

}  // namespace mirak::host
