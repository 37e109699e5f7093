/*
 * Maps Windows error numbers to the tool's codes and raises them. RaiseLastError hands the
 * thread's last error to RaiseWindowsError, which asks the table first and falls back to a system
 * error. The other two functions classify a number and raise nothing.
 */
#include "platform/errors-win32.h"

#include <windows.h>

#include "base/failure.h"

namespace quorvel {

std::optional<int> ToolCodeOfWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kCodeFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:  // a character Windows takes in no name: "a?b.txt"
    case ERROR_BAD_PATHNAME:
      return kCodePathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kCodeTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return kCodeAccessDenied;
    case ERROR_WRITE_PROTECT:  // a read-only disk
      return kCodeReadOnlyDisk;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kCodeDiskFull;
    case ERROR_FILE_EXISTS:
      return kCodeNamesTaken;
    case ERROR_BROKEN_PIPE:  // the reader of a pipe closed it
    case ERROR_NO_DATA:
      return kCodeReaderGone;
    default:
      return std::nullopt;
  }
}

bool SendsInPlace(unsigned long error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_WRITE_PROTECT:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_SHARING_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_FILENAME_EXCED_RANGE:
      return true;
    default:
      return false;
  }
}

unsigned long CauseOfRefusedMaking(unsigned long error, bool name_stands,
                                   std::optional<unsigned long long> free_bytes) {
  if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || name_stands) return error;
  // Room for a layout text, a journal or a copy's first chunk: less is a full disk.
  constexpr unsigned long long kRoomNeeded = 256 * 1024;
  // Unknown free space is not taken for a full disk. With 100 KB free, 102400 < 262144 gives
  // ERROR_DISK_FULL; exactly 262144 bytes counts as room.
  return free_bytes && *free_bytes < kRoomNeeded ? ERROR_DISK_FULL : ERROR_CANNOT_MAKE;
}

void RaiseWindowsError(unsigned long error, std::string_view path) {
  if (const std::optional<int> code = ToolCodeOfWindowsError(error)) RaiseIoError(*code, path);
  RaiseSystemError(static_cast<int>(error), path);
}

// The caller must make no other Windows call between the failed one and this, since that could
// overwrite the number.
void RaiseLastError(std::string_view path) { RaiseWindowsError(::GetLastError(), path); }

}  // namespace quorvel
