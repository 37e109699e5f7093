// POSIX backend of Env: file descriptors, pread/pwrite for the game file, and errno converted
// to I/O result codes in one place (RaiseErrno).

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "cli/failure.h"
#include "platform/env.h"

namespace quorvel {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The one converter from errno to an I/O result code. `path` is the file the call named, so a
// missing file (2) can be told from a missing folder on the way to it (3).
[[noreturn]] void RaiseErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      RaiseIoError(path.empty() || IsFolder(FolderOf(path)) ? kCodeFileNotFound
                                                            : kCodePathNotFound);
    case ENOTDIR:
      RaiseIoError(kCodePathNotFound);
    case EMFILE:
    case ENFILE:
      RaiseIoError(kCodeTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      RaiseIoError(kCodeAccessDenied);
    default:
      RaiseIoError(error);
  }
}

// Write permission is judged by the mode bits as well, so that a read-only file is refused for
// writing even when the tool runs as root, as the read-only attribute is on Windows.
bool HasNoWriteBit(const struct stat& info) { return (info.st_mode & 0222) == 0; }

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports a failure of the close itself.
  void Close(const std::string& path) {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) RaiseErrno(errno, path);
  }

 private:
  int fd_;
};

UniqueFd OpenFd(const std::string& path, int flags, mode_t mode = 0) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) RaiseErrno(errno, path);
  return UniqueFd(fd);
}

struct stat StatFd(const UniqueFd& fd, const std::string& path) {
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) RaiseErrno(errno, path);
  return info;
}

// Moves `size` bytes by calling `step(done)` for the rest until all are through, again after a
// signal or a partial transfer; a transfer of nothing raises `short_code`.
template <typename Step>
void TransferAll(std::size_t size, int short_code, const std::string& path, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t moved = step(done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) RaiseErrno(errno, path);
    if (moved == 0) RaiseIoError(short_code);
    done += static_cast<std::size_t>(moved);
  }
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& path) {
  TransferAll(size, kCodeShortWrite, path,
              [&](std::size_t done) { return ::write(fd, data + done, size - done); });
}

class PosixRandomAccessFile final : public RandomAccessFile {
 public:
  PosixRandomAccessFile(UniqueFd fd, std::string path, FileIdentity identity)
      : fd_(std::move(fd)), path_(std::move(path)), identity_(identity) {}

  void ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) override {
    TransferAll(size, kCodeShortRead, path_, [&](std::size_t done) {
      return ::pread(fd_.get(), data + done, size - done, static_cast<off_t>(offset + done));
    });
  }

  void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    TransferAll(size, kCodeShortWrite, path_, [&](std::size_t done) {
      return ::pwrite(fd_.get(), data + done, size - done, static_cast<off_t>(offset + done));
    });
  }

  FileIdentity Identity() const override { return identity_; }
  void Close() override { fd_.Close(path_); }

 private:
  UniqueFd fd_;
  std::string path_;
  FileIdentity identity_;
};

class PosixSequentialFile final : public SequentialFile {
 public:
  PosixSequentialFile(UniqueFd fd, std::string path, FileIdentity identity)
      : fd_(std::move(fd)), path_(std::move(path)), identity_(identity) {}

  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), data, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      if (errno == EPIPE) return 0;  // a closed pipe is the end of the input
      RaiseErrno(errno, path_);
    }
  }

  FileIdentity Identity() const override { return identity_; }
  void Close() override { fd_.Close(path_); }

 private:
  UniqueFd fd_;
  std::string path_;
  FileIdentity identity_;
};

// Swaps the files under two names in one atomic step, where the system can (Linux).
bool SwapFiles(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
  (void)a;
  (void)b;
  return false;
#endif
}

class PosixReplacementFile final : public ReplacementFile {
 public:
  PosixReplacementFile(std::string target, std::string temp, UniqueFd fd,
                       std::optional<FileIdentity> target_identity)
      : target_(std::move(target)),
        temp_(std::move(temp)),
        fd_(std::move(fd)),
        target_identity_(target_identity) {}

  ~PosixReplacementFile() override {
    if (!committed_) {
      { UniqueFd discard(std::move(fd_)); }
      ::unlink(temp_.c_str());
    }
  }

  void Append(std::string_view bytes) override {
    WriteAll(fd_.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), target_);
  }

  void Commit() override {
    fd_.Close(target_);
    // An existing file is swapped with the new one and then removed: one atomic step like a
    // rename over it, but without the writeback that ext4 starts on every rename that replaces
    // a file, which costs more than all the rest of an export. Where swapping is not supported,
    // a plain rename does the same job.
    if (target_identity_ && SwapFiles(temp_, target_)) {
      committed_ = true;
      ::unlink(temp_.c_str());  // the old content, now under the temporary name
      return;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) RaiseErrno(errno, target_);
    committed_ = true;
  }

  std::optional<FileIdentity> TargetIdentity() const override { return target_identity_; }

 private:
  std::string target_;
  std::string temp_;
  UniqueFd fd_;
  std::optional<FileIdentity> target_identity_;
  bool committed_ = false;
};

// A link is followed, so that the file it points to gets the new content and the link stays.
std::string ResolvedTarget(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

class PosixEnv final : public Env {
 public:
  std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) override {
    UniqueFd fd = OpenFd(path, O_RDWR);
    const struct stat info = StatFd(fd, path);
    if (HasNoWriteBit(info)) RaiseIoError(kCodeAccessDenied);
    return std::make_unique<PosixRandomAccessFile>(std::move(fd), path, IdentityOf(info));
  }

  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override {
    UniqueFd fd = OpenFd(path, O_RDONLY);
    const struct stat info = StatFd(fd, path);
    if (S_ISDIR(info.st_mode)) RaiseErrno(EISDIR, path);
    return std::make_unique<PosixSequentialFile>(std::move(fd), path, IdentityOf(info));
  }

  std::unique_ptr<ReplacementFile> CreateReplacement(const std::string& path) override {
    const std::string target = ResolvedTarget(path);
    std::optional<FileIdentity> target_identity;
    mode_t mode = 0666;
    struct stat info;
    if (::stat(target.c_str(), &info) == 0) {
      // Only a plain file is replaced: renaming over a device or a folder would destroy it.
      if (!S_ISREG(info.st_mode) || HasNoWriteBit(info)) RaiseIoError(kCodeAccessDenied);
      // Asks the system too, for a file that is barred to this user.
      OpenFd(target, O_WRONLY | O_NONBLOCK).Close(target);
      target_identity = IdentityOf(info);
      mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
      RaiseErrno(errno, target);
    }
    const std::string folder = FolderOf(target);
    for (int attempt = 0;; ++attempt) {
      std::string temp = folder + "/.quorvel-" + std::to_string(::getpid()) + "-" +
                         std::to_string(attempt) + ".tmp";
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST && attempt < 100) continue;
      if (fd < 0) RaiseErrno(errno, target);
      UniqueFd owned(fd);
      if (target_identity) ::fchmod(fd, mode);  // the new content keeps the old permissions
      return std::make_unique<PosixReplacementFile>(target, std::move(temp), std::move(owned),
                                                    target_identity);
    }
  }

  void WriteConsole(std::string_view bytes) override {
    WriteAll(STDOUT_FILENO, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "");
  }
};

}  // namespace

Env& DefaultEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace quorvel
