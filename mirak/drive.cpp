// Preparing drive C: for the tools, through the machine's own DOS files, so that existing names
// are found whatever their case and nothing is written outside the drive; and mirak's lock on the
// drive.
#include "mirak/drive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "mirak/shell_files.h"

namespace mirak::host {
namespace {

constexpr const char* kMirakFolder = "C:\\MIRAK";
constexpr const char* kFolders[] = {"C:\\MIRAK\\DATEN", "C:\\MIRAK\\DATEN\\SYSTEM",
                                    "C:\\MIRAK\\DATEN\\USER", "C:\\MIRAK\\DATEN\\USER\\U1"};
constexpr const char* kFontFile = "C:\\MIRAK\\DATEN\\SYSTEM\\SCHRIFT.YMT";
constexpr const char* kUserFile = "C:\\MIRAK\\REGIS.SYS";

[[noreturn]] void Fail(std::string_view what, std::string_view dosPath,
                       const machine::DosFailure& failure) {
  throw std::runtime_error(std::string(what) + std::string(dosPath) + ": " +
                           std::string(machine::DosErrorMessage(failure.error())));
}

}  // namespace

std::filesystem::path DriveCFolder(const machine::Environment& environment) {
  if (auto drive = environment("MIRAK_DRIVE_C"); drive && !drive->empty()) return *drive;
  if (auto folder = machine::DefaultDriveCFolder(environment)) return *folder;
  throw std::runtime_error("neither MIRAK_DRIVE_C nor HOME is set");
}

DriveC::DriveC(std::filesystem::path folder)
    : folder_(std::move(folder)),
      files_(std::make_unique<machine::DosFileSystem>(
          std::map<char, std::filesystem::path>{{'C', folder_}}, folder_)) {}

std::optional<std::vector<std::uint8_t>> DriveC::Read(std::string_view dosPath) {
  try {
    if (!files_->Exists(dosPath)) return std::nullopt;
    return files_->ReadWholeFile(dosPath);
  } catch (const machine::DosFailure& failure) {
    if (failure.error() == machine::DosError::kFileNotFound) return std::nullopt;
    Fail("cannot read ", dosPath, failure);
  }
}

void DriveC::Replace(std::string_view dosPath, std::span<const std::uint8_t> bytes) {
  try {
    files_->ReplaceFile(dosPath, bytes);
  } catch (const machine::DosFailure& failure) {
    Fail("cannot write ", dosPath, failure);
  }
}

void DriveC::MakeFolder(std::string_view dosPath) {
  try {
    files_->MakeFolder(dosPath);
  } catch (const machine::DosFailure& failure) {
    Fail("cannot make ", dosPath, failure);
  }
}

DriveLock::DriveLock(DriveC& drive) {
  std::filesystem::path folder;
  try {
    folder = drive.Files().HostPath(kMirakFolder);
  } catch (const machine::DosFailure& failure) {
    Fail("cannot lock ", kMirakFolder, failure);
  }
  // Inherited by the tool that runs under the lock (no O_CLOEXEC): a tool whose current folder is
  // C:\MIRAK takes it as the lock on its work files there, instead of refusing to run beside
  // the mirak that started it.
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd_ < 0) {
    throw std::runtime_error(std::string("cannot lock ") + kMirakFolder + " (" + folder.string() +
                             "): " + std::strerror(errno));
  }
  int status = ::flock(fd_, LOCK_EX | LOCK_NB);
  if (status != 0 && errno == EWOULDBLOCK) {
    std::cerr << "mirak: waiting for another mirak on drive C: (" << drive.Folder().string()
              << ")\n";
    do {
      status = ::flock(fd_, LOCK_EX);
    } while (status != 0 && errno == EINTR);
  }
  if (status != 0) {
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error(std::string("cannot lock ") + kMirakFolder + ": " +
                             std::strerror(error));
  }
}

DriveLock::~DriveLock() { Release(); }

void DriveLock::Release() {
  if (fd_ < 0) return;
  // The tool holds the same open folder, handed down: unlocking ends the lock for both, where
  // closing this descriptor alone would not.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

std::vector<std::string> SetUpDriveC(DriveC& drive, const std::string& consoleFont) {
  std::vector<std::string> made;
  std::error_code error;
  const std::filesystem::path& driveC = drive.Folder();
  if (!std::filesystem::is_directory(driveC)) {
    // create_directories is content with a folder that another run made meanwhile.
    std::filesystem::create_directories(driveC, error);
    if (error) throw std::runtime_error("cannot make " + driveC.string() + ": " + error.message());
    made.push_back("made drive C: in " + driveC.string());
  }
  if (!drive.IsFolder(kMirakFolder)) {
    drive.MakeFolder(kMirakFolder);
    made.push_back(std::string("made ") + kMirakFolder);
  }
  DriveLock lock(drive);
  for (const char* folder : kFolders) {
    if (drive.IsFolder(folder)) continue;
    drive.MakeFolder(folder);
    made.push_back(std::string("made ") + folder);
  }
  if (!drive.Exists(kFontFile)) {
    drive.Replace(kFontFile, ShellFontFromPsf(consoleFont));
    made.push_back(std::string("made ") + kFontFile + " from " + consoleFont);
  }
  if (!drive.Exists(kUserFile)) {
    drive.Replace(kUserFile, std::string_view("1\r\n"));
    made.push_back(std::string("made ") + kUserFile + " (user 1)");
  }
  return made;
}

bool DriveCIsSetUp(DriveC& drive) {
  if (!std::filesystem::is_directory(drive.Folder())) return false;
  if (!drive.IsFolder(kMirakFolder)) return false;
  for (const char* folder : kFolders)
    if (!drive.IsFolder(folder)) return false;
  return drive.Exists(kFontFile) && drive.Exists(kUserFile);
}

}  // namespace mirak::host
