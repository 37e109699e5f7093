// Windows backend of Env: the W functions of the Windows API on the absolute \\?\ form of every
// name (any length, any character, whatever the system's code page), positional ReadFile and
// WriteFile for the game file, and the services of Env, from parts of their own: handles and
// where messages go (files-win32), Windows errors converted in one place (errors-win32), console
// events (interrupts-win32.h), the layout file's output roads (output-win32), the copies
// (copies-win32), and the test builds' hooks (test_hooks-win32).

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "platform/copies-win32.h"
#include "platform/env.h"
#include "platform/errors-win32.h"
#include "platform/files-win32.h"
#include "platform/interrupts-win32.h"
#include "platform/names.h"
#include "platform/output-win32.h"
#include "platform/temp_names.h"
#include "platform/test_hooks-win32.h"
#include "platform/text-win32.h"

namespace quorvel {
namespace {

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
  void Truncate(std::uint64_t length) override {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFilePointerEx(handle_.get(), end, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(handle_.get())) {
      RaiseLastError();
    }
  }
  void Sync() override {
    if (!::FlushFileBuffers(handle_.get())) RaiseLastError();
  }
  Locked Lock(LockKind kind, std::chrono::milliseconds wait) override {
    return LockHandle(handle_.get(), kind, wait, held_);
  }
  void Close() override { handle_.Close(); }

 private:
  UniqueHandle handle_;
  FileIdentity identity_;
  bool held_ = false;  // whether this opening holds its lock, shared or exclusive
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

}  // namespace

std::unique_ptr<SequentialFile> SequentialFileOn(UniqueHandle handle) {
  const FileIdentity identity = IdentityOfAny(handle);
  return std::make_unique<Win32SequentialFile>(std::move(handle), identity);
}

namespace {

// The name `last` inside the folder named `folder` (absolute, with or without its separator).
std::wstring Inside(std::wstring folder, std::wstring_view last) {
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  folder += last;
  return folder;
}

// Calls `use` with each entry FindFirstFileW finds for `pattern`; nothing where it finds none
// or the folder cannot be listed.
template <typename Use>
void ForEachName(const std::wstring& pattern, Use use) {
  WIN32_FIND_DATAW entry;
  const HANDLE found = ::FindFirstFileW(pattern.c_str(), &entry);
  if (found == INVALID_HANDLE_VALUE) return;
  do {
    use(entry);
  } while (::FindNextFileW(found, &entry));
  ::FindClose(found);
}

// Puts `names` in byte order. A folder holds few names that are the game's or Quorvel's own:
// sorted by insertion, which takes far less of the program than std::sort.
void SortNames(std::vector<std::string>& names) {
  for (std::size_t i = 1; i < names.size(); ++i) {
    for (std::size_t j = i; j > 0 && names[j] < names[j - 1]; --j) names[j].swap(names[j - 1]);
  }
}

bool ProcessGone(DWORD process) {
  const HANDLE handle = ::OpenProcess(SYNCHRONIZE, FALSE, process);
  if (handle == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
  ::CloseHandle(handle);
  return ended;
}

class Win32Env final : public Env {
 public:
  std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) override {
    UniqueHandle handle = OpenHandle(NameOf(path), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, path);
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) RaiseIoError(kCodeAccessDenied, path);
    const BY_HANDLE_FILE_INFORMATION info = InfoOf(handle);
    if (IsReadOnly(info)) RaiseIoError(kCodeAccessDenied, path);
    return std::make_unique<Win32RandomAccessFile>(std::move(handle), IdentityOf(info));
  }

  // Shares writing too, so that a game file the running game holds can still be read.
  std::unique_ptr<RandomAccessFile> OpenReadOnly(const std::string& path) override {
    UniqueHandle handle = OpenHandle(NameOf(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     OPEN_EXISTING, path);
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) RaiseIoError(kCodeAccessDenied, path);
    return std::make_unique<Win32RandomAccessFile>(std::move(handle), IdentityOf(InfoOf(handle)));
  }

  // Shared with other readers only, so that an export cannot write the text while it is read;
  // an export writing it is waited for. A device or a pipe is read as a stream.
  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override {
    if (WhyNoFileName(path) == UnfitName::kBlank) RaiseIoError(kCodePathNotFound, path);
    return SequentialFileOn(
        OpenHandleWaiting(NameOf(path), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, path));
  }

  // A name that names no file is refused; standard output's own file (`-c out.txt >out.txt`)
  // takes the text through standard output, where it stands: the shell holds the file open, and
  // would refuse it to another opening. Any other name takes its road (OpenOutputFile).
  std::unique_ptr<OutputFile> OpenOutput(const std::string& path) override {
    // "aux.txt", "COM1" or "nul.txt" name no file on Windows but a device, where a text would
    // go nowhere a player finds it: refused. CON and NUL, asked for by those names, and a
    // device named in its own \\.\ form, are written as streams. A blank name would name the
    // folder itself.
    if (WhyNoFileName(path) != UnfitName::kFits) RaiseIoError(kCodePathNotFound, path);
    if (!output_file_name_.empty() && path == output_file_name_) {
      return StandardOutputAsFile(NameOf(path), output_file_identity_);
    }
    return OpenOutputFile(NameOf(path));
  }

  void MakeFileOnDisk(const std::string& path, std::string_view bytes) override {
    if (const DWORD error = MakeFileOnDiskOrError(NameOf(path), bytes); error != ERROR_SUCCESS) {
      RaiseWindowsError(error, path);
    }
  }

  void RemoveFileOnDisk(const std::string& path) override {
    if (!::DeleteFileW(NameOf(path).c_str())) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) RaiseWindowsError(error, path);
    }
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
        RaiseWindowsError(error, path);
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

  // The folder's own listing, as on Linux: Windows finds a name in any letter case by itself,
  // but a folder may hold two that differ only in it (Windows 10's case-sensitive folders, a
  // Linux folder under Wine), and the game's copy is named as the folder spells the game.
  std::vector<std::string> NamesInAnyCase(const std::string& name) override {
    std::vector<std::string> found;
    ForEachName(Inside(NameOf("."), L"*"), [&](const WIN32_FIND_DATAW& entry) {
      const std::string other = Utf8FromWide(entry.cFileName);
      if (SameInAnyCase(other, name)) found.push_back(other);
    });
    SortNames(found);
    return found;
  }

  std::vector<std::string> NamesEndingIn(const std::string& folder,
                                         std::string_view ending) override {
    std::vector<std::string> found;
    ForEachName(
        Inside(NameOf(folder.empty() ? "." : folder), L"*"), [&](const WIN32_FIND_DATAW& entry) {
          const std::string name = Utf8FromWide(entry.cFileName);
          if (name.size() > ending.size() &&
              SameInAnyCase(std::string_view(name).substr(name.size() - ending.size()), ending)) {
            found.push_back(folder + name);
          }
        });
    SortNames(found);
    return found;
  }

  // A process number that no process answers to now (OpenProcess refuses it as no process's),
  // or one whose process has ended, is a run gone.
  std::vector<std::string> TemporaryNamesLeftIn(const std::string& folder) override {
    std::vector<std::string> left;
    const DWORD own = ::GetCurrentProcessId();
    const std::wstring pattern = Inside(NameOf(folder.empty() ? "." : folder), L".quorvel-*.tmp");
    ForEachName(pattern, [&](const WIN32_FIND_DATAW& entry) {
      constexpr DWORD kNoFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
      if ((entry.dwFileAttributes & kNoFile) != 0) return;
      const std::string name = Utf8FromWide(entry.cFileName);
      const std::optional<unsigned long> process = TempNameProcess(name);
      if (process && *process != own && ProcessGone(static_cast<DWORD>(*process))) {
        left.push_back(folder + name);
      }
    });
    SortNames(left);
    return left;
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
        SendMessagesToStandardError();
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

}  // namespace quorvel
