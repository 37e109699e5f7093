#include "platform/copies-win32.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/failure.h"
#include "platform/errors-win32.h"
#include "platform/files-win32.h"
#include "platform/interrupts-win32.h"
#include "platform/test_hooks-win32.h"

namespace quorvel {

// The copy behind RandomAccessFile::CopyToFreeName and CopyOver: `source`'s bytes from its
// first on (read by position, whatever the handle read or wrote before), made under a temporary
// name beside `to` (removed again on failure, and by a console event that ends the process),
// given `source`'s attributes and times, flushed to the disk, and only then moved to its name,
// which the move refuses where the name is taken unless `naming` is kOver. A chunk at a time, so
// memory stays bounded whatever the file's size. False where the name is taken (kFreeNameOnly).
bool CopyFileTo(const UniqueHandle& source, const std::string& to, Naming naming) {
  const std::wstring to_name = NameOf(to);
  if (naming == Naming::kFreeNameOnly) {
    if (::GetFileAttributesW(to_name.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    if (const DWORD error = ::GetLastError();
        error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      RaiseWindowsError(error);
    }
  }
  // A pipe's or a device's bytes are gone once read: no whole copy can be made of them.
  if (::GetFileType(source.get()) != FILE_TYPE_DISK) RaiseIoError(kCodeAccessDenied);
  const BY_HANDLE_FILE_INFORMATION info = InfoOf(source);
  const DWORD kept =
      info.dwFileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  std::wstring temp;
  DWORD error = ERROR_SUCCESS;
  const HANDLE made =
      CreateTemporaryBeside(to_name, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, temp, error);
  if (made == INVALID_HANDLE_VALUE) RaiseWindowsError(error);
  ConsoleCleanup::Arm(temp);
  UniqueHandle copy(made);
  const auto discard = [&] {
    { UniqueHandle closed(std::move(copy)); }
    ::DeleteFileW(temp.c_str());
    ConsoleCleanup::Disarm();
  };
  try {
    constexpr DWORD kChunk = 256 * 1024;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
    std::uint64_t copied = 0;
    for (;;) {
      DWORD got = 0;
      OVERLAPPED position = At(copied);
      if (!::ReadFile(source.get(), buffer.get(), kChunk, &got, &position)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        RaiseLastError();
      }
      if (got == 0) break;
      WriteAll(copy.get(), buffer.get(), got, std::nullopt);
      PauseOnceForTest();
      copied += got;
    }
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (copied != size) RaiseIoError(kCodeShortRead);  // the file changed size meanwhile
    if (!::SetFileTime(copy.get(), &info.ftCreationTime, &info.ftLastAccessTime,
                       &info.ftLastWriteTime) ||
        !::FlushFileBuffers(copy.get())) {
      RaiseLastError();
    }
    copy.Close();
  } catch (const Exception&) {
    discard();
    throw;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a taken name; with it, it replaces a file
  // or a link in one step, and refuses a folder or a read-only file.
  const DWORD replace = naming == Naming::kOver ? MOVEFILE_REPLACE_EXISTING : 0;
  if (::MoveFileExW(temp.c_str(), to_name.c_str(), MOVEFILE_WRITE_THROUGH | replace)) {
    ConsoleCleanup::Disarm();
    return true;
  }
  error = ::GetLastError();
  discard();
  if (naming == Naming::kFreeNameOnly &&
      (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
    return false;
  }
  RaiseWindowsError(error);
}

}  // namespace quorvel
