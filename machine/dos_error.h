// The DOS failures of the machine: their numbers, their messages, and the exception that carries
// one from the machine to the tool layer, which turns it into the standard failure report.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace mirak::machine {

enum class DosError : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The message of a failure as the failure report shows it ("File not found").
std::string_view DosErrorMessage(DosError error);

// The failure of a number (a tool's exit status after its failure report), if there is one.
std::optional<DosError> DosErrorFromNumber(int number);

// The DOS failure that a host error number (errno) becomes: ENOENT "File not found",
// ENOTDIR "Path not found", EACCES/EPERM/EROFS "Permission denied", ENOSPC/EDQUOT "Disk full",
// EMFILE/ENFILE "Too many files", EIO "Device I/O error", anything else "Path/File access error".
DosError DosErrorFromErrno(int errnoValue);

// Thrown by every machine operation that fails the way DOS would fail it.
class DosFailure : public std::exception {
 public:
  explicit DosFailure(DosError error) : error_(error) {}
  DosError error() const { return error_; }
  const char* what() const noexcept override { return "DOS failure"; }

 private:
  DosError error_;
};

// Throws the DOS failure that the host error becomes (DosErrorFromErrno).
[[noreturn]] inline void FailErrno(int errnoValue) {
  throw DosFailure(DosErrorFromErrno(errnoValue));
}

}  // namespace mirak::machine
