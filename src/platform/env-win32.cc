// Windows backend of Env: the W functions of the Windows API on the absolute \\?\ form of every
// name (any length, any character, whatever the system's code page), positional ReadFile and
// WriteFile for the game file, and Windows errors converted in one place (RaiseWindowsError).

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "platform/env.h"
#include "platform/errors-win32.h"
#include "platform/text-win32.h"

namespace quorvel {
namespace {

// Every Windows error is raised through here, read by the one converter (errors-win32.h).
[[noreturn]] void RaiseWindowsError(DWORD error) {
  if (const std::optional<int> code = ToolCodeOfWindowsError(error)) RaiseIoError(*code);
  RaiseSystemError(static_cast<int>(error));
}

[[noreturn]] void RaiseLastError() { RaiseWindowsError(::GetLastError()); }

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
std::wstring NameOf(const std::string& path) {
  std::wstring name = LongPath(path);
  if (name.empty()) RaiseLastError();
  return name;
}

UniqueHandle OpenHandle(const std::wstring& name, DWORD access, DWORD share, DWORD disposition) {
  const HANDLE handle = ::CreateFileW(name.c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) RaiseLastError();
  return UniqueHandle(handle);
}

// OpenHandle for a file another run of Quorvel may hold a moment (a patch reading the layout
// file while an export writes it, or the other way round): a sharing violation, which comes at
// once on Windows, is waited out for up to five seconds, as Linux waits for the other's lock.
UniqueHandle OpenHandleWaiting(const std::wstring& name, DWORD access, DWORD share,
                               DWORD disposition) {
  for (int attempt = 0;; ++attempt) {
    const HANDLE handle = ::CreateFileW(name.c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return UniqueHandle(handle);
    if (::GetLastError() != ERROR_SHARING_VIOLATION || attempt == 250) RaiseLastError();
    ::Sleep(20);
  }
}

BY_HANDLE_FILE_INFORMATION InfoOf(const UniqueHandle& handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle.get(), &info)) RaiseLastError();
  return info;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// The identity of a file on disk; a device or a pipe has none (and Windows refuses to tell).
FileIdentity IdentityOfAny(const UniqueHandle& handle) {
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return {};
  return IdentityOf(InfoOf(handle));
}

// Windows refuses a read-only file for writing by itself; the check is repeated here because
// Wine running as root leans on the Unix permission check, which root passes.
bool IsReadOnly(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// Writes at `offset`, or at the handle's own position when there is none.
void WriteAll(HANDLE handle, const std::uint8_t* data, std::size_t size,
              std::optional<std::uint64_t> offset) {
  while (size > 0) {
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

// The test builds' stop: one call makes the file "paused" in the working folder and goes on
// once the file is gone (after 30 seconds at most), so that a test can send a console event
// exactly then; every other call goes straight on. It is the first call, or where the
// environment's QUORVEL_PAUSES_PASSED says N, the call after the first N (an export passes one
// in its copy of the old text before it writes in place).
[[maybe_unused]] void PauseOnce() {
  static int passed = [] {
    wchar_t count[8] = {};
    const DWORD size = ::GetEnvironmentVariableW(L"QUORVEL_PAUSES_PASSED", count, 8);
    return size > 0 && size < 8 ? _wtoi(count) : 0;
  }();
  if (passed-- != 0) return;
  ::CloseHandle(::CreateFileW(L"paused", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  for (int wait = 0; wait < 3000 && ::GetFileAttributesW(L"paused") != INVALID_FILE_ATTRIBUTES;
       ++wait) {
    ::Sleep(10);
  }
}

// The test builds' word that the console handler waits for the write a paused run is in (the
// file "waiting" in the working folder): the launcher lets the run go on only then, or once it
// has ended, so the event is sure to meet it inside its pause either way.
void SayHandlerWaitsForTest() {
#if defined(QUORVEL_PAUSE_IN_WRITES) || defined(QUORVEL_PAUSE_AFTER_HOLD)
  ::CloseHandle(::CreateFileW(L"waiting", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
#endif
}

// A test build (QUORVEL_PAUSE_IN_WRITES) stops once in the middle of a write, after its first
// bytes and inside any hold. Every other build goes straight on.
void PauseOnceForTest() {
#ifdef QUORVEL_PAUSE_IN_WRITES
  PauseOnce();
#endif
}

// How a finished copy gets its name: only where the name is free (CopyToFreeName), or in
// place of whatever stands there (CopyOver).
enum class Naming { kFreeNameOnly, kOver };

// The copy of an open file (RandomAccessFile::CopyToFreeName, SequentialFile::CopyOver), defined
// with the other ways of making files below.
bool CopyFileTo(const UniqueHandle& source, const std::string& to, Naming naming);

class Win32RandomAccessFile final : public RandomAccessFile {
 public:
  Win32RandomAccessFile(UniqueHandle handle, FileIdentity identity)
      : handle_(std::move(handle)), identity_(identity) {}

  void ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      OVERLAPPED position = At(offset);
      DWORD got = 0;
      if (!::ReadFile(handle_.get(), data, static_cast<DWORD>(size), &got, &position)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) RaiseIoError(kCodeShortRead);
        RaiseLastError();
      }
      if (got == 0) RaiseIoError(kCodeShortRead);
      data += got;
      size -= got;
      offset += got;
    }
  }

  void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    WriteAll(handle_.get(), data, size, offset);
    PauseOnceForTest();
  }

  // Windows leaves ranges unallocated only in a file marked sparse, which no game's executable
  // is: every byte inside the file already has its room.
  void Reserve(std::uint64_t, std::size_t) override {}

  std::uint64_t Size() const override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_.get(), &size)) RaiseLastError();
    return static_cast<std::uint64_t>(size.QuadPart);
  }
  FileIdentity Identity() const override { return identity_; }
  bool CopyToFreeName(const std::string& to) override {
    return CopyFileTo(handle_, to, Naming::kFreeNameOnly);
  }
  void Close() override { handle_.Close(); }

 private:
  UniqueHandle handle_;
  FileIdentity identity_;
};

class Win32SequentialFile final : public SequentialFile {
 public:
  Win32SequentialFile(UniqueHandle handle, FileIdentity identity)
      : handle_(std::move(handle)), identity_(identity) {}

  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), data, static_cast<DWORD>(size), &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer is gone: end of input
      RaiseLastError();
    }
    return got;
  }

  FileIdentity Identity() const override { return identity_; }
  void CopyOver(const std::string& to) override { CopyFileTo(handle_, to, Naming::kOver); }
  void Close() override { handle_.Close(); }

 private:
  UniqueHandle handle_;
  FileIdentity identity_;
};

// Where messages go: standard output, or standard error once the layout text itself goes to
// standard output's file (Win32Env::KeepStandardOutputFor).
std::atomic<DWORD> message_stream{STD_OUTPUT_HANDLE};

// Writes `bytes` where messages go. A console window gets the text as UTF-16, so that every
// name reads right whatever its code page; a file or a pipe gets the UTF-8 bytes as they are.
void WriteToMessageStream(std::string_view bytes) {
  const HANDLE output = ::GetStdHandle(message_stream.load());
  DWORD mode = 0;
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !::GetConsoleMode(output, &mode)) {
    WriteAll(output, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
             std::nullopt);
    return;
  }
  const std::wstring text = WideFromUtf8(bytes);
  for (std::size_t done = 0; done < text.size();) {
    DWORD written = 0;
    if (!::WriteConsoleW(output, text.data() + done, static_cast<DWORD>(text.size() - done),
                         &written, nullptr)) {
      RaiseLastError();
    }
    if (written == 0) RaiseIoError(kCodeShortWrite);
    done += written;
  }
}

// Ctrl-C, Ctrl-Break and the closing of the console window wait while a hold lives: the console
// handler, on a thread of its own, lets the process end only once the write under way is whole.
class ConsoleHold final : public InterruptionHold {
 public:
  ConsoleHold();  // installs the handler, as ConsoleCleanup::Arm does
  ~ConsoleHold() override {
    // A test build (QUORVEL_PAUSE_AFTER_HOLD) stops once right after the first hold ends that
    // no other holds: a console event then must end the run at once.
#ifdef QUORVEL_PAUSE_AFTER_HOLD
    if (--holds_ == 0) PauseOnce();
#else
    --holds_;
#endif
  }
  ConsoleHold(const ConsoleHold&) = delete;
  ConsoleHold& operator=(const ConsoleHold&) = delete;

  // Returns once no hold lives; from then on no hold begins, so no write starts that the end
  // of the process would cut. (Windows ends the process anyway some seconds after the window
  // was closed; a layout file or the patch's stretches take far less.)
  static void WaitForTheWrite() {
    ending_ = true;
    if (holds_.load() > 0) SayHandlerWaitsForTest();
    while (holds_.load() > 0) ::Sleep(1);
  }

  // Once the handler is ending the process, the run's own thread, outside any hold, says and
  // ends nothing more: it waits here for the end, so that the handler's line is the last and
  // whole.
  static void StopIfEnding() {
    if (!ending_.load() || holds_.load() > 0) return;
    for (;;) ::Sleep(INFINITE);
  }

 private:
  static inline std::atomic<int> holds_{0};
  static inline std::atomic<bool> ending_{false};  // the handler is ending the process
};

// The one file this run has made and not yet finished, deleted when Ctrl-C, Ctrl-Break or the
// closing of the console window ends the process. The handler runs on a thread of its own; the
// file is open with FILE_SHARE_DELETE, so the deletion takes effect when the process has gone.
class ConsoleCleanup {
 public:
  static void Install() {
    static const bool installed = [] {
      // The run's own end waits for the handler's, once that has begun.
      std::atexit(ConsoleHold::StopIfEnding);
      return ::SetConsoleCtrlHandler(Handle, TRUE) != 0;
    }();
    (void)installed;
  }
  static void Arm(const std::wstring& path) {
    Install();
    armed_ = false;
    path_ = path;
    armed_ = true;
  }
  static void Disarm() { armed_ = false; }

  // Makes `line` and its line end what the handler writes where messages go (SetInterruptedLine).
  static void SetLine(std::string_view line) {
    Install();
    std::string ended(line);
    ended += "\r\n";
    ::AcquireSRWLockExclusive(&line_lock_);
    line_->swap(ended);
    ::ReleaseSRWLockExclusive(&line_lock_);
  }
  // Keeps `line` to take over from the current one at TakeLineOnceWritten.
  static void SetLineOnceWritten(std::string_view line) { *staged_ = line; }
  // Makes the line kept by SetLineOnceWritten the current one, where there is one.
  static void TakeLineOnceWritten() {
    if (staged_->empty()) return;
    SetLine(*staged_);
    staged_->clear();
  }

 private:
  static BOOL WINAPI Handle(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
      ConsoleHold::WaitForTheWrite();
      if (armed_) ::DeleteFileW(path_.c_str());
      ::AcquireSRWLockShared(&line_lock_);
      const std::string line = *line_;
      ::ReleaseSRWLockShared(&line_lock_);
      try {
        if (!line.empty()) WriteToMessageStream(line);
      } catch (...) {
        // Nowhere to say it (a closed window): the end is the same.
      }
    }
    return FALSE;  // and then the usual end of the process
  }

  // Never freed: the run's own thread may end the process while the handler reads the line.
  static inline SRWLOCK line_lock_ = SRWLOCK_INIT;
  static inline std::string* const line_ = new std::string;
  static inline std::string* const staged_ = new std::string;  // never read by the handler

  static inline std::wstring path_;
  static inline std::atomic<bool> armed_{false};
};

ConsoleHold::ConsoleHold() {
  ConsoleCleanup::Install();
  // Once the handler is ending the process, no write may begin that a hold would cover: this
  // thread then waits for the end. (The handler sets ending_ before it reads holds_, and this
  // thread counts itself before it reads ending_: one of them sees the other.) A hold inside
  // another goes on: the handler waits for the outer one anyway.
  if (holds_.fetch_add(1) == 0 && ending_.load()) {
    --holds_;
    for (;;) ::Sleep(INFINITE);
  }
}

// The folder of an absolute name, with its last separator.
std::wstring FolderOf(const std::wstring& name) { return name.substr(0, name.rfind(L'\\') + 1); }

// How many temporary names a run tries beside a file before it counts them all taken.
constexpr int kTempNameAttempts = 101;

// A new file under a temporary name beside `path` (absolute), open for writing and shared for
// deletion only, so that a console event can remove it: its handle, and its name in `temp`; or
// INVALID_HANDLE_VALUE with the error in `error`, which is ERROR_FILE_EXISTS once every name
// tried is taken.
HANDLE CreateTemporaryBeside(const std::wstring& path, DWORD attributes, std::wstring& temp,
                             DWORD& error) {
  const std::wstring folder = FolderOf(path);
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    temp = folder + L".quorvel-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(attempt) + L".tmp";
    const HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, attributes, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

// How the new text of a layout file is put in place. The road is chosen once, when the name is
// opened (OpenOutputFile), from what the name leads to; each road is one function of
// Win32OutputFile.
enum class Road {
  kStream,   // a device such as NUL or CON: WriteStream
  kNewFile,  // a free name, made by the open: WriteStream, then it stays
  kOneStep,  // a plain file, its only name, not reached through a link: ReplaceInOneStep
  kInPlace,  // anything else: written through the name, room reserved first: WriteInPlace
};

// Whether `name` itself is the file `handle` is open on, the file's only name, and no link or
// junction on the way: only then can ReplaceFile put a new file in its place and keep
// everything. (Given a link, ReplaceFile replaces the link and, under Wine, deletes its target;
// given one of several hard links, the others keep the old text.) Wine shows a Unix link as no
// reparse point at all, but the file's final name tells it.
bool SuitsOneStep(const std::wstring& name, const UniqueHandle& handle,
                  const BY_HANDLE_FILE_INFORMATION& info) {
  if (info.nNumberOfLinks != 1) return false;
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  std::wstring final_name(name.size() + 64, L'\0');
  const DWORD size = ::GetFinalPathNameByHandleW(
      handle.get(), final_name.data(), static_cast<DWORD>(final_name.size()), FILE_NAME_NORMALIZED);
  if (size == 0 || size >= final_name.size()) return false;
  final_name.resize(size);
  // The same name but for letter case and the form of its start (\\?\C:\ or \\?\UNC\).
  return ::CompareStringOrdinal(final_name.c_str(), static_cast<int>(final_name.size()),
                                name.c_str(), static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// ReplaceFile, which in a test build (QUORVEL_HALF_REPLACE_ONCE) stops half-way at its first
// call, as the system may: the old file gone, the new text still under its temporary name.
BOOL ReplaceFileOnce(const std::wstring& replaced, const std::wstring& replacement) {
#ifdef QUORVEL_HALF_REPLACE_ONCE
  static bool stopped = false;
  if (!stopped) {
    stopped = true;
    ::DeleteFileW(replaced.c_str());
    ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return FALSE;
  }
#endif
  return ::ReplaceFileW(replaced.c_str(), replacement.c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
}

class Win32OutputFile final : public OutputFile {
 public:
  // `handle` is open on a new file this run made, or on a device; for an existing file on disk
  // it is closed, so that the file can be replaced.
  Win32OutputFile(std::wstring path, UniqueHandle handle, FileIdentity identity, Road road)
      : path_(std::move(path)), handle_(std::move(handle)), identity_(identity), road_(road) {
    if (road_ == Road::kNewFile) ConsoleCleanup::Arm(path_);
  }

  ~Win32OutputFile() override {
    if (road_ != Road::kNewFile || done_) return;
    { UniqueHandle discard(std::move(handle_)); }  // closed first, or it cannot be deleted
    ::DeleteFileW(path_.c_str());
    ConsoleCleanup::Disarm();
  }

  FileIdentity Identity() const override { return identity_; }
  bool ReplacesAFile() const override { return road_ == Road::kOneStep || road_ == Road::kInPlace; }
  bool WritesAStream() const override { return road_ == Road::kStream; }

  void Replace(std::string_view content) override {
    switch (road_) {
      case Road::kStream:
      case Road::kNewFile:
        WriteStream(content);
        break;
      case Road::kOneStep:
        if (!ReplaceInOneStep(content)) WriteInPlace(content);
        break;
      case Road::kInPlace:
        WriteInPlace(content);
        break;
    }
    // Kept and told in one step, as far as a console event can tell.
    const ConsoleHold hold;
    done_ = true;
    ConsoleCleanup::Disarm();
    ConsoleCleanup::TakeLineOnceWritten();
  }

 private:
  // The open handle takes the text from where it stands: a device, or the new file.
  void WriteStream(std::string_view content) {
    WriteAll(handle_.get(), reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
             std::nullopt);
    PauseOnceForTest();
    handle_.Close();
  }

  // Writes the new text beside the old file and swaps it in with ReplaceFile, which keeps the
  // old file's attributes, ACL, owner, creation time and short name. Returns false, with the
  // old file unchanged, where the folder takes no new file or the swap is refused.
  bool ReplaceInOneStep(std::string_view content) {
    std::wstring temp;
    DWORD error = ERROR_SUCCESS;
    const HANDLE handle = CreateTemporaryBeside(path_, FILE_ATTRIBUTE_NORMAL, temp, error);
    if (handle == INVALID_HANDLE_VALUE) {
      // Every name taken, or no room for one: in place.
      if (error == ERROR_FILE_EXISTS || SendsInPlace(error)) return false;
      RaiseWindowsError(error);
    }
    ConsoleCleanup::Arm(temp);
    UniqueHandle temp_handle(handle);
    const auto discard_temp = [&] {
      { UniqueHandle discard(std::move(temp_handle)); }
      ::DeleteFileW(temp.c_str());
      ConsoleCleanup::Disarm();
    };
    const auto give_up = [&](DWORD cause) {
      discard_temp();
      if (!SendsInPlace(cause)) RaiseWindowsError(cause);
      return false;
    };
    try {
      WriteAll(temp_handle.get(), reinterpret_cast<const std::uint8_t*>(content.data()),
               content.size(), std::nullopt);
    } catch (const EInOutError& failure) {
      if (failure.Code() == kCodeDiskFull) return give_up(ERROR_DISK_FULL);  // in place needs none
      discard_temp();
      throw;  // any other cause is reported as it happened
    }
    const HANDLE closing = temp_handle.Release();
    if (!::CloseHandle(closing)) return give_up(::GetLastError());
    if (!FreeToReplace()) return give_up(ERROR_SHARING_VIOLATION);
    // A virus scanner or an indexer may hold either file for a moment: tried for about a second.
    for (int attempt = 0; attempt < 20; ++attempt) {
      // Both names are absolute: ReplaceFile under Wine refuses relative ones.
      if (ReplaceFileOnce(path_, temp)) {
        ConsoleCleanup::Disarm();
        return true;
      }
      error = ::GetLastError();
      if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
          error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        return FinishedAfterHalfAReplace(temp);
      }
      if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
          error != ERROR_UNABLE_TO_REMOVE_REPLACED) {
        break;
      }
      ::Sleep(50);
    }
    return give_up(error);
  }

  // Whether the old file may be replaced: not while another program holds it open without
  // letting it be deleted (which Wine's ReplaceFile meets by leaving files of its own behind).
  // A virus scanner or an indexer does that for a moment: asked for about a second.
  bool FreeToReplace() const {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const HANDLE probe = ::CreateFileW(path_.c_str(), DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return true;
      }
      if (::GetLastError() != ERROR_SHARING_VIOLATION) return true;  // ReplaceFile will tell
      ::Sleep(50);
    }
    return false;
  }

  // ReplaceFile stopped half-way: the old file may be gone already, and the new text is whole
  // under the temporary name. It is moved into place; if even that fails, it is left where it
  // is (never deleted, it is all there is) and the failure reported.
  bool FinishedAfterHalfAReplace(const std::wstring& temp) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (::MoveFileExW(temp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ConsoleCleanup::Disarm();
        return true;
      }
      ::Sleep(50);
    }
    ConsoleCleanup::Disarm();
    RaiseLastError();
  }

  // Writes over the old file from its start and cuts it to the new length, through the name (so
  // through a link, to its target, and seen under every hard link). What a longer text adds is
  // written first, beyond the old end: a full disk is met there, the file is cut back to its old
  // length, and not one old byte has changed. (Reserving room by the file's allocation size is
  // not honoured everywhere; Wine ignores it.) The file is shared for reading only meanwhile: a
  // patch cannot read half of each text.
  //
  // From the first byte to the cut, console events wait (ConsoleHold); a write or cut that fails
  // puts the old bytes back, read first (as many as the new text has, no more).
  void WriteInPlace(std::string_view content) {
    UniqueHandle handle = OpenForInPlace();
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle.get(), &size)) RaiseLastError();
    const auto old_size = static_cast<std::uint64_t>(size.QuadPart);
    // The bytes that go over old ones; the rest lies beyond the old end.
    const auto over_old =
        static_cast<std::size_t>(std::min<std::uint64_t>(content.size(), old_size));
    const auto bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    const ConsoleHold hold;
    if (content.size() > over_old) {
      try {
        WriteAll(handle.get(), bytes + over_old, content.size() - over_old, old_size);
      } catch (const EInOutError&) {
        CutTo(handle, old_size);  // best effort: the failure is the one to report
        throw;
      }
    }
    const std::optional<std::string> old = ReadStart(handle, over_old);
    try {
      WriteAll(handle.get(), bytes, over_old, std::uint64_t{0});
      PauseOnceForTest();
      if (!CutTo(handle, content.size())) RaiseLastError();
    } catch (const Exception& failure) {
      const bool put_back = old && TryWriteAll(handle, *old) && CutTo(handle, old_size);
      if (!put_back) throw Exception(failure.Message() + std::string(kPartlyWritten));
      throw;
    }
    handle.Close();
  }

  // The old file for writing in place, and for reading what is written over where the user may
  // read it; shared for reading only, so that a patch cannot read half of each text (a patch
  // reading it is waited for).
  UniqueHandle OpenForInPlace() const {
    try {
      return OpenHandleWaiting(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    } catch (const EInOutError& failure) {
      if (failure.Code() != kCodeAccessDenied) throw;
    }
    return OpenHandleWaiting(path_, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  }

  // The file's first `count` bytes, or nothing where it cannot be read.
  static std::optional<std::string> ReadStart(const UniqueHandle& handle, std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t done = 0; done < count;) {
      OVERLAPPED position = At(done);
      DWORD got = 0;
      if (!::ReadFile(handle.get(), bytes.data() + done, static_cast<DWORD>(count - done), &got,
                      &position) ||
          got == 0) {
        return std::nullopt;
      }
      done += got;
    }
    return bytes;
  }

  static bool TryWriteAll(const UniqueHandle& handle, const std::string& bytes) {
    try {
      WriteAll(handle.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
               std::uint64_t{0});
      return true;
    } catch (const Exception&) {
      return false;
    }
  }

  // In a test build (QUORVEL_FAIL_FIRST_CUT) the first cut fails, as a failing disk's may: the
  // old text must come back.
  static bool CutTo(const UniqueHandle& handle, std::uint64_t length) {
#ifdef QUORVEL_FAIL_FIRST_CUT
    static bool failed = false;
    if (!failed) {
      failed = true;
      ::SetLastError(ERROR_IO_DEVICE);
      return false;
    }
#endif
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    return ::SetFilePointerEx(handle.get(), end, nullptr, FILE_BEGIN) &&
           ::SetEndOfFile(handle.get());
  }

  std::wstring path_;  // absolute, long form
  UniqueHandle handle_;
  FileIdentity identity_;
  Road road_;
  bool done_ = false;
};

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

// Whether `name` is the console device CON, which a process without a console window (its
// output redirected, as under Wine in a pipe) cannot open: its text then goes where the
// console's would, to standard output.
bool IsConsoleDevice(const std::wstring& name) {
  return ::CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), L"\\\\.\\CON", -1,
                                TRUE) == CSTR_EQUAL;
}

// A handle of standard output of the program's own, to be closed without closing the output.
UniqueHandle StandardOutputCopy() {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE),
                         ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    RaiseLastError();
  }
  return UniqueHandle(copy);
}

class Win32Env final : public Env {
 public:
  std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) override {
    UniqueHandle handle = OpenHandle(NameOf(path), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) RaiseIoError(kCodeAccessDenied);
    const BY_HANDLE_FILE_INFORMATION info = InfoOf(handle);
    if (IsReadOnly(info)) RaiseIoError(kCodeAccessDenied);
    return std::make_unique<Win32RandomAccessFile>(std::move(handle), IdentityOf(info));
  }

  // Shares writing too, so that a game file the running game holds can still be read.
  std::unique_ptr<RandomAccessFile> OpenReadOnly(const std::string& path) override {
    UniqueHandle handle =
        OpenHandle(NameOf(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) RaiseIoError(kCodeAccessDenied);
    return std::make_unique<Win32RandomAccessFile>(std::move(handle), IdentityOf(InfoOf(handle)));
  }

  // Shared with other readers only, so that an export cannot write the text while it is read;
  // an export writing it is waited for. A device or a pipe is read as a stream.
  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override {
    if (WhyNoFileName(path) == UnfitName::kBlank) RaiseIoError(kCodePathNotFound);
    UniqueHandle handle =
        OpenHandleWaiting(NameOf(path), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    const FileIdentity identity = IdentityOfAny(handle);
    return std::make_unique<Win32SequentialFile>(std::move(handle), identity);
  }

  // The name is opened first, so that a device (NUL, CON) is known by its handle; a free name
  // is made now, so that a name the folder won't take is reported first. The road is chosen
  // here, once.
  std::unique_ptr<OutputFile> OpenOutput(const std::string& path) override {
    // "aux.txt", "COM1" or "nul.txt" name no file on Windows but a device, where a text would
    // go nowhere a player finds it: refused. CON and NUL, asked for by those names, and a
    // device named in its own \\.\ form, are written as streams. A blank name would name the
    // folder itself.
    if (WhyNoFileName(path) != UnfitName::kFits) RaiseIoError(kCodePathNotFound);
    const std::wstring name = NameOf(path);
    // Standard output's own file (`-c out.txt >out.txt`) takes the text through standard output,
    // where it stands: the shell holds the file open, and would refuse it to another opening.
    if (!output_file_name_.empty() && path == output_file_name_) {
      return std::make_unique<Win32OutputFile>(name, StandardOutputCopy(), output_file_identity_,
                                               Road::kStream);
    }
    HANDLE opened = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt <= 250; ++attempt) {  // a patch reading it: waited for
      opened = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (opened != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION) break;
      ::Sleep(20);
    }
    if (opened == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_INVALID_HANDLE && IsConsoleDevice(name)) {
        return std::make_unique<Win32OutputFile>(name, StandardOutputCopy(), FileIdentity{},
                                                 Road::kStream);
      }
      if (error != ERROR_FILE_NOT_FOUND) RaiseWindowsError(error);
      UniqueHandle handle =
          OpenHandle(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW);
      const FileIdentity identity = IdentityOf(InfoOf(handle));
      return std::make_unique<Win32OutputFile>(name, std::move(handle), identity, Road::kNewFile);
    }
    UniqueHandle handle(opened);
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
      // A device has no file identity.
      return std::make_unique<Win32OutputFile>(name, std::move(handle), FileIdentity{},
                                               Road::kStream);
    }
    const BY_HANDLE_FILE_INFORMATION info = InfoOf(handle);
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      RaiseIoError(kCodeAccessDenied);
    }
    const Road road = SuitsOneStep(name, handle, info) ? Road::kOneStep : Road::kInPlace;
    handle.Close();
    return std::make_unique<Win32OutputFile>(name, UniqueHandle(), IdentityOf(info), road);
  }

  std::unique_ptr<InterruptionHold> HoldInterruptions() override {
    return std::make_unique<ConsoleHold>();
  }

  UnfitName WhyNoFileName(const std::string& path) override {
    const std::string_view last = std::string_view(path).substr(LastPartStart(path));
    if (!last.empty() && last.find_first_not_of(" .") == std::string_view::npos && last != "." &&
        last != "..") {
      return UnfitName::kBlank;
    }
    const std::wstring name = LongPath(path);
    return !name.empty() && NamesDeviceUnasked(path, name) ? UnfitName::kDevice : UnfitName::kFits;
  }

  // Opened for no access at all, which asks for the facts alone and meets no sharing rule.
  NameFacts LookAt(const std::string& path) override {
    const std::wstring name = NameOf(path);
    const HANDLE opened =
        ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        RaiseWindowsError(error);
      }
      // A link whose target is gone still holds its name (Wine shows no such link at all).
      const DWORD attributes = ::GetFileAttributesW(name.c_str());
      const bool linked =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      return {linked ? NameFacts::Kind::kDanglingLink : NameFacts::Kind::kFree, 0, {}};
    }
    const UniqueHandle handle(opened);
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return {NameFacts::Kind::kOther, 0, {}};
    const BY_HANDLE_FILE_INFORMATION info = InfoOf(handle);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {NameFacts::Kind::kFolder, 0, IdentityOf(info)};
    }
    return {NameFacts::Kind::kFile, (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
            IdentityOf(info)};
  }

  // Windows tells a folder's rights to a new file only by the attempt (ACLs, a write-protected
  // disk, and under Wine the Unix rights behind them): a file made there that goes when its
  // handle closes, by the system's own hand should the process end first.
  bool MayMakeFilesIn(const std::string& folder) override {
    std::wstring inside = LongPath(folder);
    if (inside.empty()) return true;
    inside += inside.back() == L'\\' ? L"-" : L"\\-";  // a name in it, for the probe beside
    std::wstring probe;
    DWORD error = ERROR_SUCCESS;
    const HANDLE made = CreateTemporaryBeside(
        inside, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, probe, error);
    if (made != INVALID_HANDLE_VALUE) ::CloseHandle(made);
    return made != INVALID_HANDLE_VALUE ||
           (error != ERROR_ACCESS_DENIED && error != ERROR_WRITE_PROTECT);
  }

  std::string CurrentFolder() override {
    std::wstring folder(32768, L'\0');
    const DWORD size = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (size == 0 || size >= folder.size()) return ".";
    folder.resize(size);
    return Utf8FromWide(folder);
  }

  void SetInterruptedLine(std::string_view line) override { ConsoleCleanup::SetLine(line); }
  void SetInterruptedLineOnceWritten(std::string_view line) override {
    ConsoleCleanup::SetLineOnceWritten(line);
  }

  // The name's file against standard output's: the same file on disk (`-c out.txt >out.txt`)
  // takes the layout text alone, through standard output (OpenOutput). A console, a pipe or a
  // device is never the name's file.
  void KeepStandardOutputFor(const std::string& path) override {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION info;
    if (output == nullptr || output == INVALID_HANDLE_VALUE ||
        ::GetFileType(output) != FILE_TYPE_DISK || !::GetFileInformationByHandle(output, &info)) {
      return;
    }
    try {
      const NameFacts named = LookAt(path);
      if (named.kind == NameFacts::Kind::kFile && named.identity == IdentityOf(info)) {
        message_stream = STD_ERROR_HANDLE;
        output_file_name_ = path;
        output_file_identity_ = named.identity;
      }
    } catch (const Exception&) {
      // Not to be told: the messages stay where they are.
    }
  }

  void WriteMessageBytes(std::string_view bytes) override {
    ConsoleHold::StopIfEnding();
    WriteToMessageStream(bytes);
  }

 private:
  // The name KeepStandardOutputFor found to be standard output's own file, and that file.
  std::string output_file_name_;
  FileIdentity output_file_identity_;
};

}  // namespace

Env& DefaultEnv() {
  static Win32Env env;
  return env;
}

std::size_t LastPartStart(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace quorvel
