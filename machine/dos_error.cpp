// The messages of the DOS failures and the mapping of host error numbers onto them.
#include "machine/dos_error.h"

#include <cerrno>

namespace mirak::machine {

// Translates failures between three forms: a DosError into its message, a plain number back into a
// DosError, and a host errno into the DosError that FailErrno throws. Each is a stateless switch.
// A new enumerator needs a case in both switches over DosError: without one it gets the fallback
// message here and counts as no failure in DosErrorFromNumber.
std::string_view DosErrorMessage(DosError error) {
  switch (error) {
    case DosError::kIllegalFunctionCall:
      return "Illegal function call";
    case DosError::kOverflow:
      return "Overflow";
    case DosError::kOutOfMemory:
      return "Out of memory";
    case DosError::kBadFileNameOrNumber:
      return "Bad file name or number";
    case DosError::kFileNotFound:
      return "File not found";
    case DosError::kDeviceIoError:
      return "Device I/O error";
    case DosError::kDiskFull:
      return "Disk full";
    case DosError::kInputPastEndOfFile:
      return "Input past end of file";
    case DosError::kBadRecordNumber:
      return "Bad record number";
    case DosError::kBadFileName:
      return "Bad file name";
    case DosError::kTooManyFiles:
      return "Too many files";
    case DosError::kPermissionDenied:
      return "Permission denied";
    case DosError::kDiskNotReady:
      return "Disk not ready";
    case DosError::kPathFileAccessError:
      return "Path/File access error";
    case DosError::kPathNotFound:
      return "Path not found";
  }
  // Reached by a value cast from a number that no enumerator has, such as 54.
  return "Illegal function call";
}

std::optional<DosError> DosErrorFromNumber(int number) {
  // The enum's underlying type is fixed as int, so casting any number is well defined; 53 matches
  // kFileNotFound, while 0 or 54 matches no case and yields nullopt.
  switch (const auto error = static_cast<DosError>(number)) {
    case DosError::kIllegalFunctionCall:
    case DosError::kOverflow:
    case DosError::kOutOfMemory:
    case DosError::kBadFileNameOrNumber:
    case DosError::kFileNotFound:
    case DosError::kDeviceIoError:
    case DosError::kDiskFull:
    case DosError::kInputPastEndOfFile:
    case DosError::kBadRecordNumber:
    case DosError::kBadFileName:
    case DosError::kTooManyFiles:
    case DosError::kPermissionDenied:
    case DosError::kDiskNotReady:
    case DosError::kPathFileAccessError:
    case DosError::kPathNotFound:
      return error;
  }
  return std::nullopt;
}

DosError DosErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
      return DosError::kFileNotFound;
    // Open and MakeFolder pass ENOTDIR in place of ENOENT when a folder on the way has vanished,
    // to get this failure instead of "File not found".
    case ENOTDIR:
      return DosError::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return DosError::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosError::kDiskFull;
    case EMFILE:
    case ENFILE:
      return DosError::kTooManyFiles;
    case EIO:
      return DosError::kDeviceIoError;
    case ENAMETOOLONG:
      return DosError::kBadFileName;
    // Open picks out EXDEV and ELOOP before it calls FailErrno; elsewhere they end here.
    default:
      return DosError::kPathFileAccessError;
  }
}

}  // namespace mirak::machine
