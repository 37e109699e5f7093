// POSIX backend of Env: file descriptors, pread/pwrite for the game file, and errno converted
// to I/O result codes in one place (RaiseErrno). Every call that a signal can interrupt is
// made again after EINTR, except close, which has released the descriptor by then.

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/failure.h"
#include "platform/env.h"

namespace quorvel {
namespace {

// Calls `call` until it is not interrupted by a signal.
template <typename Call>
auto Retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return Retried([&] { return ::stat(path.c_str(), &info); }) == 0 && S_ISDIR(info.st_mode);
}

// The one converter from errno to an I/O result code. The conditions the message table names
// become the tool's own codes; every other number is passed on as a system error and reads
// "I/O error N" with errno's own N. `path` is the file the call named, so a missing file (2)
// can be told from a missing folder on the way to it (3).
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
    case ENOSPC:
    case EDQUOT:
      RaiseIoError(kCodeDiskFull);
    default:
      RaiseSystemError(error);
  }
}

// Write permission is judged by the mode bits as well, so that a read-only file is refused for
// writing even when the tool runs as root, as the read-only attribute is on Windows.
bool HasNoWriteBit(const struct stat& info) { return (info.st_mode & 0222) == 0; }

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Closes `fd`. EINTR means closed on Linux (and a retry could close a descriptor that another
// open has reused), so it is no failure.
int CloseFd(int fd) {
  const int result = ::close(fd);
  return result != 0 && errno == EINTR ? 0 : result;
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) CloseFd(fd_);
  }
  int get() const { return fd_; }
  // Gives up the descriptor, now the caller's to close.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and reports a failure of the close itself.
  void Close(const std::string& path) {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && CloseFd(fd) != 0) RaiseErrno(errno, path);
  }

 private:
  int fd_;
};

int OpenRaw(const std::string& path, int flags, mode_t mode = 0) {
  return Retried([&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); });
}

UniqueFd OpenFd(const std::string& path, int flags, mode_t mode = 0) {
  const int fd = OpenRaw(path, flags, mode);
  if (fd < 0) RaiseErrno(errno, path);
  return UniqueFd(fd);
}

struct stat StatFd(const UniqueFd& fd, const std::string& path) {
  struct stat info;
  if (Retried([&] { return ::fstat(fd.get(), &info); }) != 0) RaiseErrno(errno, path);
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

// Writes all of `bytes`: 0, or the errno that stopped it (ENOSPC for a write that took nothing).
int WriteAllOrError(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t moved = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return errno;
    if (moved == 0) return ENOSPC;
    done += static_cast<std::size_t>(moved);
  }
  return 0;
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  TransferAll(bytes.size(), kCodeShortWrite, path, [&](std::size_t done) {
    return ::write(fd, bytes.data() + done, bytes.size() - done);
  });
}

void WriteAllAt(int fd, std::string_view bytes, const std::string& path) {
  TransferAll(bytes.size(), kCodeShortWrite, path, [&](std::size_t done) {
    return ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
  });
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

// The one file this run has made and not yet finished (a new layout file, or the new text
// beside an old one), removed by a signal that ends the process (SIGINT, SIGTERM, SIGHUP)
// before the signal takes its usual course. The handler only reads a fixed buffer and calls
// unlink, both safe in a signal handler.
class SignalCleanup {
 public:
  static void Arm(const std::string& path) {
    InstallOnce();
    if (path.size() >= path_.size()) return;  // too long to keep: left to the user, rare
    armed_ = 0;
    std::memcpy(path_.data(), path.c_str(), path.size() + 1);
    armed_ = 1;
  }
  static void Disarm() { armed_ = 0; }

 private:
  static void InstallOnce() {
    static const bool installed = [] {
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
        if (previous.sa_handler == SIG_IGN) continue;  // nohup and the like: stays ignored
        struct sigaction action {};
        action.sa_handler = Handle;
        action.sa_flags = SA_RESETHAND;  // the signal's own action on the way out
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
      }
      return true;
    }();
    (void)installed;
  }

  static void Handle(int signal_number) {
    const int saved = errno;
    if (armed_ != 0) ::unlink(path_.data());
    errno = saved;
    ::raise(signal_number);  // delivered as the handler returns, now with the default action
  }

  static inline std::array<char, PATH_MAX> path_{};
  static inline volatile sig_atomic_t armed_ = 0;
};

// Errors at which the one-step replacement gives way to writing the file in place: the system
// lacks room, rights or a suitable mount for a second file beside the old one, or for the swap.
bool AllowsInPlace(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EACCES:
    case EPERM:
    case EROFS:
    case EXDEV:
    case EBUSY:
    case ENAMETOOLONG:
      return true;
    default:
      return false;
  }
}

// Swaps the files under two names in one atomic step: 0, or -1 with errno. EINVAL where the
// file system or kernel cannot.
int SwapFiles(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  return Retried(
      [&] { return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE); });
#else
  (void)a;
  (void)b;
  errno = EINVAL;
  return -1;
#endif
}

// Whether the file has any extended attribute (an ACL is one) that a new file would not get.
bool HasExtendedAttributes(int fd) {
#ifdef __linux__
  const ssize_t size = Retried([&] { return ::flistxattr(fd, nullptr, 0); });
  if (size < 0) return errno != ENOTSUP;  // unknown counts as present: the safe side
  return size > 0;
#else
  (void)fd;
  return true;  // not looked for here: the file is written in place
#endif
}

class PosixOutputFile final : public OutputFile {
 public:
  PosixOutputFile(std::string path, UniqueFd fd, const struct stat& info, bool created)
      : path_(std::move(path)), fd_(std::move(fd)), info_(info), created_(created) {}

  ~PosixOutputFile() override {
    if (!created_ || done_) return;
    { UniqueFd discard(std::move(fd_)); }
    // Removed only while the name still leads to the file this run made.
    struct stat now;
    if (Retried([&] { return ::lstat(path_.c_str(), &now); }) == 0 &&
        IdentityOf(now) == IdentityOf(info_)) {
      Retried([&] { return ::unlink(path_.c_str()); });
    }
    SignalCleanup::Disarm();
  }

  FileIdentity Identity() const override { return IdentityOf(info_); }

  void Replace(std::string_view content) override {
    if (!S_ISREG(info_.st_mode)) {
      // A device, a FIFO or a socket takes the text as a stream: nothing to empty or rename.
      WriteAll(fd_.get(), content, path_);
    } else if (created_) {
      WriteAllAt(fd_.get(), content, path_);
    } else if (!ReplacedInOneStep(content)) {
      ReplaceInPlace(content);
    }
    fd_.Close(path_);
    done_ = true;
    SignalCleanup::Disarm();
  }

 private:
  // A new file renamed over the old one keeps everything only when the name is the file itself
  // (not a link to it), the only name of it, and it has no ACL or other attribute to lose.
  bool SuitsOneStep() const {
    struct stat named;
    if (Retried([&] { return ::lstat(path_.c_str(), &named); }) != 0) return false;
    return S_ISREG(named.st_mode) && IdentityOf(named) == IdentityOf(info_) &&
           info_.st_nlink == 1 && !HasExtendedAttributes(fd_.get());
  }

  // Writes the new text beside the old file with its owner, group and mode, and puts it in the
  // old one's place in one step. Returns false, with nothing changed, where that cannot keep
  // everything or the system refuses it for lack of room, rights or a mount.
  bool ReplacedInOneStep(std::string_view content) {
    if (!SuitsOneStep()) return false;
    const std::string folder = FolderOf(path_);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      temp = folder + "/.quorvel-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) +
             ".tmp";
      fd = OpenRaw(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0 && errno == EEXIST && attempt < 100) continue;
      if (fd < 0 && AllowsInPlace(errno)) return false;
      if (fd < 0) RaiseErrno(errno, path_);
    }
    SignalCleanup::Arm(temp);
    UniqueFd temp_fd(fd);
    const auto give_up = [&](int error) {
      { UniqueFd discard(std::move(temp_fd)); }
      Retried([&] { return ::unlink(temp.c_str()); });
      SignalCleanup::Disarm();
      if (!AllowsInPlace(error)) RaiseErrno(error, path_);
      return false;
    };
    if (!HasOwnerAndMode(temp_fd.get())) return give_up(EPERM);
    if (const int error = WriteAllOrError(temp_fd.get(), content); error != 0) {
      return give_up(error);
    }
    if (CloseFd(temp_fd.Release()) != 0) return give_up(errno);
    // Swapping leaves the old text under the temporary name to be removed: the same one step
    // as a rename over it, without the write-back ext4 starts for a file renamed over another.
    int swapped = SwapFiles(temp, path_);
    if (swapped != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
      swapped = Retried([&] { return ::rename(temp.c_str(), path_.c_str()); });
      if (swapped == 0) {
        SignalCleanup::Disarm();
        return true;
      }
    }
    if (swapped != 0) return give_up(errno);
    // The old text, now under the temporary name. A failure to remove it does not undo the
    // export: the new text is in place.
    Retried([&] { return ::unlink(temp.c_str()); });
    SignalCleanup::Disarm();
    return true;
  }

  // Gives the new file at `fd` the old file's owner, group and mode; false where this process
  // may not (only root can give a file to someone else).
  bool HasOwnerAndMode(int fd) const {
    struct stat fresh;
    if (Retried([&] { return ::fstat(fd, &fresh); }) != 0) return false;
    if ((fresh.st_uid != info_.st_uid || fresh.st_gid != info_.st_gid) &&
        Retried([&] { return ::fchown(fd, info_.st_uid, info_.st_gid); }) != 0) {
      return false;
    }
    // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
    if (Retried([&] { return ::fchmod(fd, info_.st_mode & 07777); }) != 0) return false;
    return Retried([&] { return ::fstat(fd, &fresh); }) == 0 && fresh.st_uid == info_.st_uid &&
           fresh.st_gid == info_.st_gid && (fresh.st_mode & 07777) == (info_.st_mode & 07777);
  }

  // Writes over the old file from its start and cuts it to the new length. The room is reserved
  // first where the file system can, so that a full disk is met before the first byte changes.
  void ReplaceInPlace(std::string_view content) {
#ifdef FALLOC_FL_KEEP_SIZE
    const int reserved = Retried([&] {
      return ::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size()));
    });
    // Only a lack of room stops the export here; a file system that can't reserve is written
    // all the same.
    if (reserved != 0 && (errno == ENOSPC || errno == EDQUOT)) RaiseErrno(errno, path_);
#endif
    WriteAllAt(fd_.get(), content, path_);
    if (Retried([&] { return ::ftruncate(fd_.get(), static_cast<off_t>(content.size())); }) != 0) {
      RaiseErrno(errno, path_);
    }
  }

  std::string path_;
  UniqueFd fd_;
  struct stat info_;
  bool created_;
  bool done_ = false;
};

// The game file must be a regular file: a device or a FIFO under its name (a link planted in the
// game's folder, say) would take the patch's bytes, or hold the export waiting. O_NONBLOCK lets
// the open of a FIFO return at once, to be refused; a regular file does not heed it.
class PosixEnv final : public Env {
 public:
  std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) override {
    UniqueFd fd = OpenFd(path, O_RDWR | O_NONBLOCK);
    const struct stat info = StatFd(fd, path);
    if (!S_ISREG(info.st_mode) || HasNoWriteBit(info)) RaiseIoError(kCodeAccessDenied);
    return std::make_unique<PosixRandomAccessFile>(std::move(fd), path, IdentityOf(info));
  }

  std::unique_ptr<RandomAccessFile> OpenReadOnly(const std::string& path) override {
    UniqueFd fd = OpenFd(path, O_RDONLY | O_NONBLOCK);
    const struct stat info = StatFd(fd, path);
    if (!S_ISREG(info.st_mode)) RaiseIoError(kCodeAccessDenied);
    return std::make_unique<PosixRandomAccessFile>(std::move(fd), path, IdentityOf(info));
  }

  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override {
    UniqueFd fd = OpenFd(path, O_RDONLY);
    const struct stat info = StatFd(fd, path);
    if (S_ISDIR(info.st_mode)) RaiseErrno(EISDIR, path);
    return std::make_unique<PosixSequentialFile>(std::move(fd), path, IdentityOf(info));
  }

  std::unique_ptr<OutputFile> OpenOutput(const std::string& path) override {
    // The name is opened as given and the kernel follows any link, with its protections (a link
    // planted in a sticky folder is refused); nothing is truncated yet.
    int fd = OpenRaw(path, O_WRONLY);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
      // A free name is made here; a link that leads nowhere gets its target made through it.
      struct stat link;
      const bool dangling =
          Retried([&] { return ::lstat(path.c_str(), &link); }) == 0 && S_ISLNK(link.st_mode);
      fd = OpenRaw(path, O_WRONLY | O_CREAT | (dangling ? 0 : O_EXCL), 0666);
      created = fd >= 0 && !dangling;
    }
    if (fd < 0) RaiseErrno(errno, path);
    UniqueFd owned(fd);
    struct stat info;
    if (created) SignalCleanup::Arm(path);  // from here until the text is whole
    if (Retried([&] { return ::fstat(owned.get(), &info); }) != 0) {
      const int error = errno;
      if (created) {
        Retried([&] { return ::unlink(path.c_str()); });
        SignalCleanup::Disarm();
      }
      RaiseErrno(error, path);
    }
    if (S_ISREG(info.st_mode) && !created && HasNoWriteBit(info)) RaiseIoError(kCodeAccessDenied);
    return std::make_unique<PosixOutputFile>(path, std::move(owned), info, created);
  }

  void WriteConsole(std::string_view bytes) override { WriteAll(STDOUT_FILENO, bytes, ""); }
};

}  // namespace

Env& DefaultEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace quorvel
