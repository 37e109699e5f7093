/*
 * Wraps the Win32 file calls, turning a failure either into a raised error or into an error code
 * handed back. Opening, locking and the write loops raise, while the two makers of new files hand
 * the code back and pass a refused creation through CauseOfRefusedMaking first. The last error is
 * read straight after the call that failed, before another call can replace it. The only state
 * kept between calls is the atomic choice of message stream.
 */
#include "platform/files-win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "base/failure.h"
#include "platform/errors-win32.h"
#include "platform/temp_names.h"
#include "platform/text-win32.h"

namespace quorvel {

std::wstring NameOf(const std::string& path) {
  std::wstring name = LongPath(path);
  // An empty name is LongPath's sign of failure; the cause is read from the last error, so no call
  // may come between.
  if (name.empty()) RaiseLastError();
  return name;
}

UniqueHandle OpenHandle(const std::wstring& name, DWORD access, DWORD share, DWORD disposition,
                        std::string_view path) {
  const HANDLE handle = ::CreateFileW(name.c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) RaiseLastError(path);
  return UniqueHandle(handle);
}

UniqueHandle OpenHandleWaiting(const std::wstring& name, DWORD access, DWORD share,
                               DWORD disposition, std::string_view path) {
  // Attempts run from 0 to 250 and the last one raises instead of sleeping: 250 sleeps of 20 ms
  // make the five seconds. Any error but a sharing violation raises at once.
  for (int attempt = 0;; ++attempt) {
    const HANDLE handle = ::CreateFileW(name.c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return UniqueHandle(handle);
    if (::GetLastError() != ERROR_SHARING_VIOLATION || attempt == 250) RaiseLastError(path);
    ::Sleep(20);
  }
}

Locked LockHandle(HANDLE handle, LockKind kind, std::chrono::milliseconds wait, bool& held) {
  constexpr DWORD kLockHigh = 0x7FFFFFFF;  // the byte at 0x7FFFFFFF'00000000
  // Windows turns no lock from one kind to the other: the old one goes first (a handle that
  // holds none is told so, and nothing changes).
  if (held) {
    // An unlock must name exactly the range that was locked, so offset and length here match the
    // LockFileEx call below.
    OVERLAPPED where = {};
    where.OffsetHigh = kLockHigh;
    ::UnlockFileEx(handle, 0, 1, 0, &where);
    // Cleared before the new lock is tried: a change of kind that ends in kHeld leaves the handle
    // with no lock at all, and the caller must know it.
    held = false;
  }
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  // The system's tick count, not the C++ clocks, which would bring a clock of their own in.
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(wait.count());
  // The deadline is looked at only after a refusal, so a wait of zero still makes one try.
  for (;;) {
    OVERLAPPED where = {};
    where.OffsetHigh = kLockHigh;
    if (::LockFileEx(handle, flags, 0, 1, 0, &where)) {
      held = true;
      return Locked::kTaken;
    }
    const DWORD error = ::GetLastError();
    // A file system without locks is an answer for the caller, not an error.
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return Locked::kNoLocks;
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) RaiseLastError();
    const ULONGLONG now = ::GetTickCount64();
    // Returning here also keeps the unsigned `until - now` below above zero. With 4 ms left the
    // sleep is 4 ms, not 10.
    if (now >= until) return Locked::kHeld;
    ::Sleep(static_cast<DWORD>(std::min<ULONGLONG>(10, until - now)));
  }
}

DWORD MakeFileOnDiskOrError(const std::wstring& name, std::string_view bytes) {
  const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  // Returns before the deletion below can be reached, so a file that already stood under the name
  // is left alone.
  if (handle == INVALID_HANDLE_VALUE) return CauseOfRefusedMaking(::GetLastError(), name);
  DWORD error = ERROR_SUCCESS;
  for (std::size_t done = 0; done < bytes.size() && error == ERROR_SUCCESS;) {
    DWORD wrote = 0;
    // Parts of at most 1 MiB keep the length within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!::WriteFile(handle, bytes.data() + done, part, &wrote, nullptr)) {
      error = ::GetLastError();
    } else if (wrote == 0) {
      // A write that succeeds with no bytes would repeat forever; it is ended as a full disk.
      error = ERROR_DISK_FULL;
    }
    done += wrote;
  }
  if (error == ERROR_SUCCESS && !::FlushFileBuffers(handle)) error = ::GetLastError();
  // Closes after a failure too, since the unshared handle would block the deletion below. An
  // earlier error is kept over one from the close.
  if (!::CloseHandle(handle) && error == ERROR_SUCCESS) error = ::GetLastError();
  // Made by this run just now, and held without sharing until here.
  if (error != ERROR_SUCCESS) ::DeleteFileW(name.c_str());
  return error;
}

BY_HANDLE_FILE_INFORMATION InfoOf(const UniqueHandle& handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle.get(), &info)) RaiseLastError();
  return info;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  // Widened before the shift, as a 32-bit value cannot be shifted by 32: high 1 and low 2 give
  // 0x1'00000002.
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

FileIdentity IdentityOfAny(const UniqueHandle& handle) {
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return {};
  return IdentityOf(InfoOf(handle));
}

bool IsReadOnly(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED position{};
  // Offset 0x1'00000010 splits into Offset 0x10 and OffsetHigh 1.
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

void WriteAll(HANDLE handle, const std::uint8_t* data, std::size_t size,
              std::optional<std::uint64_t> offset) {
  // With a size of zero the handle is never touched, so even an invalid one raises nothing.
  while (size > 0) {
    // Built anew each round because `offset` moves on with the data; without an offset, the system
    // advances the handle's own position.
    OVERLAPPED position = At(offset.value_or(0));
    DWORD written = 0;
    if (!::WriteFile(handle, data, static_cast<DWORD>(size), &written,
                     offset ? &position : nullptr)) {
      RaiseLastError();
    }
    if (written == 0) RaiseIoError(kCodeShortWrite);
    data += written;
    size -= written;
    if (offset) *offset += written;
  }
}

// `C:\a\b.txt` gives `C:\a\`. Without a backslash, npos + 1 wraps to 0 and the result is empty.
std::wstring FolderOf(const std::wstring& name) { return name.substr(0, name.rfind(L'\\') + 1); }

std::optional<unsigned long long> FreeBytesOnDiskOf(const std::wstring& name) {
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExW(FolderOf(name).c_str(), &available, nullptr, nullptr)) {
    // Not raised, because the amount only helps to explain an error already met.
    return std::nullopt;
  }
  return available.QuadPart;
}

// `error` is passed in rather than read here, since the queries below may overwrite the last
// error. Only the two "exists" codes are questioned; others return unchanged.
DWORD CauseOfRefusedMaking(DWORD error, const std::wstring& name) {
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
  const bool stands = ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
  return CauseOfRefusedMaking(error, stands, FreeBytesOnDiskOf(name));
}

HANDLE CreateTemporaryBeside(const std::wstring& path, DWORD attributes, std::wstring& temp,
                             DWORD& error) {
  const std::wstring folder = FolderOf(path);
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string last_part = TempNameLastPart(::GetCurrentProcessId(), attempt);
    temp = folder + std::wstring(last_part.begin(), last_part.end());  // ASCII
    const HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, attributes, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    error = CauseOfRefusedMaking(::GetLastError(), temp);
    // Only a taken name is worth another attempt; other causes end the search at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  // Gives one code for running out of names, even if the last refusal was ERROR_ALREADY_EXISTS.
  error = ERROR_FILE_EXISTS;
  return INVALID_HANDLE_VALUE;
}

namespace {

// Where messages go: standard output, or standard error once the layout text itself goes to
// standard output's file (Win32Env::KeepStandardOutputFor).
std::atomic<DWORD> message_stream{STD_OUTPUT_HANDLE};

}  // namespace

// The stream is atomic because the console handler writes its line from a thread of its own.
void SendMessagesToStandardError() { message_stream = STD_ERROR_HANDLE; }

void WriteToMessageStream(std::string_view bytes) {
  const HANDLE output = ::GetStdHandle(message_stream.load());
  DWORD mode = 0;
  // GetConsoleMode fails on anything but a console, which is how files and pipes are told apart. A
  // missing handle takes this road too, and WriteFile then reports it.
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !::GetConsoleMode(output, &mode)) {
    WriteAll(output, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
             std::nullopt);
    return;
  }
  const std::wstring text = WideFromUtf8(bytes);
  for (std::size_t done = 0; done < text.size();) {
    DWORD written = 0;
    // Counts here are UTF-16 units, not bytes: "é" is two bytes in `bytes` but one unit in `text`.
    if (!::WriteConsoleW(output, text.data() + done, static_cast<DWORD>(text.size() - done),
                         &written, nullptr)) {
      RaiseLastError();
    }
    if (written == 0) RaiseIoError(kCodeShortWrite);
    done += written;
  }
}

}  // namespace quorvel
