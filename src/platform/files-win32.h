// The Windows backend's handles, shared by its parts: the files it opens (env-win32.cc), the
// layout file's output roads (output-win32), the copies (copies-win32) and the console events
// (interrupts-win32.h); and where messages go. Every Windows error is raised through the one
// converter (errors-win32.h).
#ifndef QUORVEL_PLATFORM_FILES_WIN32_H_
#define QUORVEL_PLATFORM_FILES_WIN32_H_

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/env.h"
#include "platform/errors-win32.h"

namespace quorvel {

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&&) = delete;
  ~UniqueHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  // Gives up the handle, now the caller's to close.
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  // Closes now and reports a failure of the close itself.
  void Close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (handle != INVALID_HANDLE_VALUE && !::CloseHandle(handle)) RaiseLastError();
  }

 private:
  HANDLE handle_;
};

// The name Windows is given for `path`: its absolute, long form.
std::wstring NameOf(const std::string& path);

// Opens `name`; a failure is raised as met on `path`, the name as the backend was given it.
UniqueHandle OpenHandle(const std::wstring& name, DWORD access, DWORD share, DWORD disposition,
                        std::string_view path = {});

// OpenHandle for a file another run of Quorvel may hold a moment (a patch reading the layout
// file while an export writes it, or the other way round): a sharing violation, which comes at
// once on Windows, is waited out for up to five seconds, as Linux waits for the other's lock.
UniqueHandle OpenHandleWaiting(const std::wstring& name, DWORD access, DWORD share,
                               DWORD disposition, std::string_view path = {});

// Takes the lock of `kind` on the file open at `handle` (RandomAccessFile::Lock), waiting up to
// `wait`; `held` tells whether the handle holds one already, and is kept true while it does.
// LockFileEx on one byte far beyond any file's end, which no read or write ever meets (the
// system keeps other openings, this run's too, from the bytes a lock covers).
Locked LockHandle(HANDLE handle, LockKind kind, std::chrono::milliseconds wait, bool& held);

// A file opened for reading (`handle`), read front to back from where it stands
// (Env::OpenForReading). Made in env-win32.cc, with the other files it opens.
std::unique_ptr<SequentialFile> SequentialFileOn(UniqueHandle handle);

BY_HANDLE_FILE_INFORMATION InfoOf(const UniqueHandle& handle);
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info);

// The identity of a file on disk; a device or a pipe has none (and Windows refuses to tell).
FileIdentity IdentityOfAny(const UniqueHandle& handle);

// Windows refuses a read-only file for writing by itself; the check is repeated here because
// Wine running as root leans on the Unix permission check, which root passes.
bool IsReadOnly(const BY_HANDLE_FILE_INFORMATION& info);

// The position `offset` for ReadFile and WriteFile.
OVERLAPPED At(std::uint64_t offset);

// Writes at `offset`, or at the handle's own position when there is none.
void WriteAll(HANDLE handle, const std::uint8_t* data, std::size_t size,
              std::optional<std::uint64_t> offset);

// The folder of an absolute name, with its last separator.
std::wstring FolderOf(const std::wstring& name);

// The bytes free for this user on the disk of the file `name` (absolute), where Windows tells.
std::optional<unsigned long long> FreeBytesOnDiskOf(const std::wstring& name);

// Why the making of the new file `name` (absolute) was refused with `error`: the cause as
// CauseOfRefusedMaking reads it, from what stands under the name now and the room on its disk.
DWORD CauseOfRefusedMaking(DWORD error, const std::wstring& name);

// A new file under a temporary name beside `path` (absolute; temp_names.h), open for writing and
// shared for deletion only, so that a console event can remove it: its handle, and its name in
// `temp`; or INVALID_HANDLE_VALUE with the error in `error`, which is ERROR_FILE_EXISTS once
// every name tried is taken, by something that stands under it.
HANDLE CreateTemporaryBeside(const std::wstring& path, DWORD attributes, std::wstring& temp,
                             DWORD& error);

// Makes the file `name` (absolute), whose name must be free, with `bytes` as its whole content,
// written through to the disk and flushed (Env::MakeFileOnDisk): ERROR_SUCCESS, or the error that
// stopped it, with nothing left under the name. Windows flushes no folder on its own: NTFS keeps
// its names in a journal of its own, which puts a name back with its file or not at all.
DWORD MakeFileOnDiskOrError(const std::wstring& name, std::string_view bytes);

// Writes `bytes` where messages go. A console window gets the text as UTF-16, so that every
// name reads right whatever its code page; a file or a pipe gets the UTF-8 bytes as they are.
void WriteToMessageStream(std::string_view bytes);
// From now on messages go to standard error.
void SendMessagesToStandardError();

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_FILES_WIN32_H_
