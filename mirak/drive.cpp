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

#include "common/mirak_paths.h"
#include "common/shell_font_writer.h"
#include "machine/codepage.h"
#include "mirak/messages.h"
#include "mirak/signal_forwarding.h"

namespace mirak::host {
namespace {

// The folders setup makes inside C:\MIRAK, user 1's last.
const std::string kFolders[] = {std::string(kDataFolder), std::string(kSystemFolder),
                                std::string(kUsersFolder), UserFolder("1")};

[[noreturn]] void Fail(std::string_view what, std::string_view dosPath,
                       const machine::DosFailure& failure) {
  throw Failure(
      std::string(dosPath),
      std::string(what) + "it (" + std::string(machine::DosErrorMessage(failure.error())) + ")");
}

}  // namespace

std::filesystem::path DriveCFolder(const machine::Environment& environment) {
  if (auto drive = environment("MIRAK_DRIVE_C"); drive && !drive->empty()) return *drive;
  if (auto folder = machine::DefaultDriveCFolder(environment)) return *folder;
  throw Failure("", "neither MIRAK_DRIVE_C nor HOME is set", 2);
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
    throw std::runtime_error("cannot lock " + std::string(kMirakFolder) + " (" + folder.string() +
                             "): " + std::strerror(errno));
  }
  int status = ::flock(fd_, LOCK_EX | LOCK_NB);
  if (status != 0 && errno == EWOULDBLOCK) {
    std::cerr << "mirak: waiting for another mirak on drive C: (" << drive.Folder().string()
              << ")\n";
    // Asked again and again rather than waited for, so that a signal that ends the run (while
    // mirak forwards signals) ends the wait as well.
    while ((status = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK) {
      if (SignalForwarding::Received() != 0) {
        ::close(fd_);
        throw RunInterrupted();
      }
      ::usleep(20000);
    }
  }
  if (status != 0) {
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error("cannot lock " + std::string(kMirakFolder) + ": " +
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
    if (error) throw Failure(driveC.string(), error.message());
    made.push_back("made drive C: in " + driveC.string());
  }
  if (!drive.IsFolder(kMirakFolder)) {
    drive.MakeFolder(kMirakFolder);
    made.push_back("made " + std::string(kMirakFolder));
  }
  DriveLock lock(drive);
  for (const std::string& folder : kFolders) {
    if (drive.IsFolder(folder)) continue;
    drive.MakeFolder(folder);
    made.push_back(std::string("made ") + folder);
  }
  if (!drive.Exists(kShellFontPath)) {
    machine::ConsoleFont font;
    try {
      font = machine::ConsoleFont::Load(consoleFont);
    } catch (const std::runtime_error& error) {
      throw FontFailure(consoleFont, error);
    }
    if (const auto warning = machine::CoverageWarning(font))
      Say("", consoleFont, "warning: " + *warning);
    drive.Replace(kShellFontPath, ShellFontFromFont(font));
    made.push_back("wrote " + std::string(kShellFontPath) + " (" +
                   drive.Files().HostPath(kShellFontPath).string() + ") from " + consoleFont);
  }
  if (!drive.Exists(kUserNumberPath)) {
    drive.Replace(kUserNumberPath, std::string_view("1\r\n"));
    made.push_back("wrote " + std::string(kUserNumberPath) + " (" +
                   drive.Files().HostPath(kUserNumberPath).string() + ") with user 1");
  }
  return made;
}

bool DriveCIsSetUp(DriveC& drive) {
  if (!std::filesystem::is_directory(drive.Folder())) return false;
  if (!drive.IsFolder(kMirakFolder)) return false;
  for (const std::string& folder : kFolders)
    if (!drive.IsFolder(folder)) return false;
  return drive.Exists(kShellFontPath) && drive.Exists(kUserNumberPath);
}

std::filesystem::path FileArgument(const std::string& given,
                                   const machine::Environment& environment) {
  const bool onDriveC = given.size() >= 3 && (given[0] == 'C' || given[0] == 'c') &&
                        given[1] == ':' && (given[2] == '\\' || given[2] == '/');
  std::error_code error;
  if (!onDriveC ||
      std::filesystem::symlink_status(given, error).type() != std::filesystem::file_type::not_found)
    return given;
  try {
    const std::filesystem::path driveC = DriveCFolder(environment);
    const machine::DosFileSystem files({{'C', driveC}}, driveC);
    return files.HostPath(machine::Utf8ToCp850(given));
  } catch (const machine::DosFailure& failure) {
    throw Failure(given, std::string(machine::DosErrorMessage(failure.error())));
  }
}

}  // namespace mirak::host
