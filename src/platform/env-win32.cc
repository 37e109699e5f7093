// Windows backend of Env: the A functions of the Windows API, positional ReadFile/WriteFile for
// the game file, and GetLastError carried unchanged as the I/O result code (RaiseLastError).

#include <windows.h>

#include <string>
#include <utility>

#include "cli/failure.h"
#include "platform/env.h"

namespace quorvel {
namespace {

// The one converter from a Windows error to an I/O result code: Windows numbers are the codes.
[[noreturn]] void RaiseLastError() { RaiseIoError(static_cast<int>(::GetLastError())); }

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
  // Closes now and reports a failure of the close itself.
  void Close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (handle != INVALID_HANDLE_VALUE && !::CloseHandle(handle)) RaiseLastError();
  }

 private:
  HANDLE handle_;
};

UniqueHandle OpenHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  const HANDLE handle = ::CreateFileA(path.c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) RaiseLastError();
  return UniqueHandle(handle);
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
  }

  FileIdentity Identity() const override { return identity_; }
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
  void Close() override { handle_.Close(); }

 private:
  UniqueHandle handle_;
  FileIdentity identity_;
};

class Win32ReplacementFile final : public ReplacementFile {
 public:
  Win32ReplacementFile(std::string target, std::string temp, UniqueHandle handle,
                       std::optional<FileIdentity> target_identity)
      : target_(std::move(target)),
        temp_(std::move(temp)),
        handle_(std::move(handle)),
        target_identity_(target_identity) {}

  ~Win32ReplacementFile() override {
    if (!committed_) {
      { UniqueHandle discard(std::move(handle_)); }  // closed first, or it cannot be deleted
      ::DeleteFileA(temp_.c_str());
    }
  }

  void Append(std::string_view bytes) override {
    WriteAll(handle_.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
             std::nullopt);
  }

  void Commit() override {
    handle_.Close();
    if (!::MoveFileExA(temp_.c_str(), target_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      RaiseLastError();
    }
    committed_ = true;
  }

  std::optional<FileIdentity> TargetIdentity() const override { return target_identity_; }

 private:
  std::string target_;
  std::string temp_;
  UniqueHandle handle_;
  std::optional<FileIdentity> target_identity_;
  bool committed_ = false;
};

// The folder part of a path, with its last separator or drive colon: "" for a bare name.
std::string FolderPrefix(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return path.substr(0, separator + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return "";
}

class Win32Env final : public Env {
 public:
  std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) override {
    UniqueHandle handle = OpenHandle(path, GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    const BY_HANDLE_FILE_INFORMATION info = InfoOf(handle);
    if (IsReadOnly(info)) RaiseIoError(kCodeAccessDenied);
    return std::make_unique<Win32RandomAccessFile>(std::move(handle), IdentityOf(info));
  }

  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override {
    UniqueHandle handle = OpenHandle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    return std::make_unique<Win32SequentialFile>(std::move(handle), IdentityOf(InfoOf(handle)));
  }

  std::unique_ptr<ReplacementFile> CreateReplacement(const std::string& path) override {
    std::optional<FileIdentity> target_identity;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        RaiseIoError(kCodeAccessDenied);
      }
      // Asks the system too, for a file that is barred to this user or locked by another.
      UniqueHandle probe =
          OpenHandle(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
      // Only a file on disk is replaced: a device name such as NUL or CON is refused.
      if (::GetFileType(probe.get()) != FILE_TYPE_DISK) RaiseIoError(kCodeAccessDenied);
      target_identity = IdentityOf(InfoOf(probe));
      probe.Close();
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
      RaiseLastError();
    }
    const std::string prefix = FolderPrefix(path);
    for (int attempt = 0;; ++attempt) {
      std::string temp = prefix + ".quorvel-" + std::to_string(::GetCurrentProcessId()) + "-" +
                         std::to_string(attempt) + ".tmp";
      const HANDLE handle = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS &&
          attempt < 100) {
        continue;
      }
      if (handle == INVALID_HANDLE_VALUE) RaiseLastError();
      return std::make_unique<Win32ReplacementFile>(path, std::move(temp), UniqueHandle(handle),
                                                    target_identity);
    }
  }

  void WriteConsole(std::string_view bytes) override {
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), reinterpret_cast<const std::uint8_t*>(bytes.data()),
             bytes.size(), std::nullopt);
  }
};

}  // namespace

Env& DefaultEnv() {
  static Win32Env env;
  return env;
}

}  // namespace quorvel
