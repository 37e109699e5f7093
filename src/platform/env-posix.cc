// POSIX backend of Env: file descriptors, pread/pwrite for the game file, and errno converted
// to I/O result codes in one place (RaiseErrno). Every call that a signal can interrupt is
// made again after EINTR, except close, which has released the descriptor by then.

#include <dirent.h>
#include <fcntl.h>
#ifdef __linux__
#include <linux/fs.h>
#endif
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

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
    case EEXIST:
      RaiseIoError(kCodeNamesTaken);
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
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) CloseFd(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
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

// The copies of an open file (RandomAccessFile::CopyToFreeName, SequentialFile::CopyOver), defined
// with the other ways of making files below; `from` names the file for its failures.
bool CopyFileToFreeName(const UniqueFd& source, const std::string& from, const std::string& to);
void CopyFileOver(const UniqueFd& source, const std::string& from, const std::string& to);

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

  void Reserve(std::uint64_t offset, std::size_t size) override {
#ifdef FALLOC_FL_KEEP_SIZE
    const int reserved = Retried([&] {
      return ::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                         static_cast<off_t>(size));
    });
    if (reserved != 0 && (errno == ENOSPC || errno == EDQUOT)) RaiseErrno(errno, path_);
#else
    (void)offset;
    (void)size;
#endif
  }

  std::uint64_t Size() const override {
    return static_cast<std::uint64_t>(StatFd(fd_, path_).st_size);
  }
  FileIdentity Identity() const override { return identity_; }
  bool CopyToFreeName(const std::string& to) override { return CopyFileToFreeName(fd_, path_, to); }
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
  void CopyOver(const std::string& to) override { CopyFileOver(fd_, path_, to); }
  void Close() override { fd_.Close(path_); }

 private:
  UniqueFd fd_;
  std::string path_;
  FileIdentity identity_;
};

// The one name this run has given a file it has not finished (a new layout file made through a
// dangling link, the temporary name of the new text just before the swap), removed by a signal
// that ends the process (SIGINT, SIGTERM, SIGHUP) before the signal takes its usual course; but
// only while the name still leads to the file this run made, since another run may have put its
// own file there since. Then the line that says what the run leaves (SetInterruptedLine) is
// written. The handler only reads fixed fields and calls lstat, unlink and write, all safe in a
// signal handler.
class SignalCleanup {
 public:
  // Keeps `line` to take over from the current one at TakeLineOnceWritten.
  static void SetLineOnceWritten(std::string_view line) { staged_ = line; }
  // Makes the line kept by SetLineOnceWritten the current one, where there is one.
  static void TakeLineOnceWritten() {
    if (staged_.empty()) return;
    SetLine(staged_, line_fd_);
    staged_.clear();
  }

  // Makes the handler write the line to `fd` from now on.
  static void MoveLineTo(int fd) { line_fd_ = fd; }

  // Makes `line` and its line end what the handler writes to `fd` from now on. It goes into the
  // buffer the handler does not read, which then takes over in one step: a signal meanwhile
  // meets the line before it whole.
  static void SetLine(std::string_view line, int fd) {
    InstallOnce();
    const int next = line_in_use_ == 0 ? 1 : 0;
    std::array<char, kLineRoom>& buffer = lines_[next];
    const std::size_t size = std::min(line.size(), kLineRoom - 2);  // names are far shorter
    std::memcpy(buffer.data(), line.data(), size);
    std::memcpy(buffer.data() + size, "\r\n", 2);
    line_sizes_[next] = size + 2;
    line_fd_ = fd;
    std::atomic_signal_fence(std::memory_order_release);
    line_in_use_ = next;
  }

  static void Arm(const std::string& path, const struct stat& made) {
    InstallOnce();
    if (path.size() >= path_.size()) return;  // too long to keep: left to the user, rare
    armed_ = 0;
    std::memcpy(path_.data(), path.c_str(), path.size() + 1);
    device_ = made.st_dev;
    inode_ = made.st_ino;
    armed_ = 1;
  }
  static void Disarm() { armed_ = 0; }

  // Holds those signals back while it lives: a file is made and armed in one step, as far as a
  // signal can tell, and a write of several steps ends whole; one that came meanwhile is
  // delivered when the hold goes (to the handler, once a file was armed, or else to its own
  // action). Two system calls, nothing installed.
  class Hold {
   public:
    Hold() {
      sigset_t held;
      sigemptyset(&held);
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
      ::sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~Hold() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    sigset_t previous_;
  };

 private:
  static void InstallOnce() {
    static const bool installed = [] {
      // Held meanwhile, so that a signal ignored at start meets no handler in between.
      const Hold hold;
      struct sigaction action {};
      action.sa_handler = Handle;
      action.sa_flags = SA_RESETHAND;  // the signal's own action on the way out
      sigemptyset(&action.sa_mask);
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        // Installed and asked in one call; a signal ignored at start (nohup and the like) gets
        // its ignoring back and stays ignored.
        struct sigaction previous;
        if (::sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
          ::sigaction(signal_number, &previous, nullptr);
        }
      }
      return true;
    }();
    (void)installed;
  }

  static void Handle(int signal_number) {
    const int saved = errno;
    struct stat now;
    if (armed_ != 0 && ::lstat(path_.data(), &now) == 0 && now.st_dev == device_ &&
        now.st_ino == inode_) {
      ::unlink(path_.data());
    }
    if (const int in_use = line_in_use_; in_use >= 0) {
      std::atomic_signal_fence(std::memory_order_acquire);
      const char* at = lines_[in_use].data();
      for (std::size_t left = line_sizes_[in_use]; left > 0;) {
        const ssize_t wrote = ::write(line_fd_, at, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;  // nowhere to say it: the end is the same
        at += wrote;
        left -= static_cast<std::size_t>(wrote);
      }
    }
    errno = saved;
    ::raise(signal_number);  // delivered as the handler returns, now with the default action
  }

  static inline std::array<char, PATH_MAX> path_{};
  static inline dev_t device_ = 0;
  static inline ino_t inode_ = 0;
  static inline volatile sig_atomic_t armed_ = 0;
  // Room for a line that names two files of the longest names, and the words between.
  static constexpr std::size_t kLineRoom = 3 * PATH_MAX;
  static inline std::array<std::array<char, kLineRoom>, 2> lines_{};
  static inline std::array<std::size_t, 2> line_sizes_{};
  static inline volatile sig_atomic_t line_in_use_ = -1;  // none yet
  static inline volatile sig_atomic_t line_fd_ = STDOUT_FILENO;
  static inline std::string staged_;  // never read by the handler
};

class PosixInterruptionHold final : public InterruptionHold {
  SignalCleanup::Hold hold_;
};

// Removes the file at `path` if the name still leads to `made`, the file this run made there.
void RemoveIfStillMade(const std::string& path, const struct stat& made) {
  struct stat now;
  if (Retried([&] { return ::lstat(path.c_str(), &now); }) == 0 &&
      IdentityOf(now) == IdentityOf(made)) {
    Retried([&] { return ::unlink(path.c_str()); });
  }
}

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

// Errors by which a file system says it makes no unnamed files (O_TMPFILE).
bool MakesNoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// An unnamed file in `folder`, open for writing, that disappears unless it is given a name: a
// text is made there and appears only whole. -1 with errno where the system refuses.
int OpenUnnamedIn(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
  return OpenRaw(folder, O_TMPFILE | O_WRONLY, mode);
#else
  (void)folder;
  (void)mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Gives the unnamed file `fd` the name `path`: 0, or -1 with errno (EEXIST: the name is taken).
int NameUnnamed(int fd, const std::string& path) {
  // Through /proc, as anyone may; AT_EMPTY_PATH needs a capability most users lack.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int linked = Retried(
      [&] { return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW); });
  if (linked == 0 || errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return linked;
  // No /proc mounted: the name that needs a capability.
  return Retried([&] { return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH); });
}

// The name for attempt `attempt` of a temporary file beside `path`'s.
std::string TempNameBeside(const std::string& path, int attempt) {
  return FolderOf(path) + "/.quorvel-" + std::to_string(::getpid()) + "-" +
         std::to_string(attempt) + ".tmp";
}
constexpr int kTempNameAttempts = 100;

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

// The inode flags a user sets with chattr that a new file must take over to be the old one
// again (nodump, noatime, sync, and the like). Immutable and append-only are not among them: a
// file with either is refused for writing at the open. What the kernel sets by itself (extents,
// inline data) is no one's choice.
#ifdef __linux__
constexpr int kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                           FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_DIRSYNC_FL |
                           FS_TOPDIR_FL | FS_NOCOW_FL | FS_PROJINHERIT_FL;
#endif

// The kept flags of the file at `fd`: 0 where the file system has none; nothing where they
// cannot be read, which counts as flags that cannot be passed on.
std::optional<int> KeptFlagsOf(int fd) {
#ifdef __linux__
  int flags = 0;
  if (Retried([&] { return ::ioctl(fd, FS_IOC_GETFLAGS, &flags); }) != 0) {
    if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL) return 0;
    return std::nullopt;
  }
  return flags & kKeptFlags;
#else
  (void)fd;
  return 0;
#endif
}

// Gives the new file at `fd` the kept flags `flags` too; false where the system refuses.
bool TakesFlags(int fd, int flags) {
#ifdef __linux__
  if (flags == 0) return true;
  int now = 0;
  if (Retried([&] { return ::ioctl(fd, FS_IOC_GETFLAGS, &now); }) != 0) return false;
  now |= flags;
  if (Retried([&] { return ::ioctl(fd, FS_IOC_SETFLAGS, &now); }) != 0) return false;
  return KeptFlagsOf(fd) == flags;
#else
  (void)fd;
  return flags == 0;
#endif
}

// Takes from a new file the ACL its folder's default ACL gave it: the new text must have
// exactly the old file's access. True when the file has no extended attribute left.
bool DropsInheritedAcl(int fd) {
  if (!HasExtendedAttributes(fd)) return true;  // as a new file nearly always is
#ifdef __linux__
  Retried([&] { return ::fremovexattr(fd, "system.posix_acl_access"); });
#endif
  return !HasExtendedAttributes(fd);
}

// The file a link names, as a path from the working folder (relative links are relative to the
// link's own folder); "" when it cannot be read.
std::string LinkTarget(const std::string& link) {
  std::array<char, PATH_MAX> target;
  const ssize_t size = ::readlink(link.c_str(), target.data(), target.size() - 1);
  if (size <= 0) return "";
  const std::string text(target.data(), static_cast<std::size_t>(size));
  return text.front() == '/' ? text : FolderOf(link) + "/" + text;
}

// Where a chain of links that starts at `path` ends: the first name that is no link (a free
// name, for a dangling chain), each relative target taken from its own link's folder; "" when
// a link cannot be read or the chain is longer than the kernel follows.
std::string EndOfLinks(std::string path) {
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat link;
    if (Retried([&] { return ::lstat(path.c_str(), &link); }) != 0 || !S_ISLNK(link.st_mode)) {
      return path;
    }
    path = LinkTarget(path);
    if (path.empty()) return "";
  }
  return "";
}

std::unique_ptr<OutputFile> OpenOutputFile(const std::string& path);

// How the new text of a layout file is put in place. The road is chosen once, when the name is
// opened (OpenOutput), from what the name leads to; each road is one function of
// PosixOutputFile.
enum class Road {
  kStream,   // a device, a FIFO, a socket, or this process's own standard output: WriteStream
  kNewFile,  // a free name: the text made in an unnamed file, named when whole: NameNewFile
  kOneStep,  // a plain file, its only name, with no ACL or attribute: ReplaceInOneStep
  kInPlace,  // anything else: written over the old text, room reserved first: WriteInPlace
};

// Whether `info`, the file at `fd` that a name leads to, can be replaced by a new file under its
// name and keep everything: the name itself (`named`, its lstat, null where it could not be
// taken) is the file (not a link to it), its only name, and it has no ACL or other attribute to
// lose, nor chattr flags that could not be read.
bool SuitsOneStep(const struct stat* named, int fd, const struct stat& info,
                  const std::optional<int>& flags) {
  return named != nullptr && S_ISREG(named->st_mode) && IdentityOf(*named) == IdentityOf(info) &&
         info.st_nlink == 1 && flags.has_value() && !HasExtendedAttributes(fd);
}

// The descriptor number that `path` names as one of this process's own (/dev/fd/N,
// /proc/self/fd/N, /proc/PID/fd/N, /dev/stdin, /dev/stdout, /dev/stderr), or -1.
int DescriptorNamedBy(const std::string& path) {
  static constexpr std::pair<std::string_view, int> kStandard[] = {
      {"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
  for (const auto& [name, fd] : kStandard) {
    if (path == name) return fd;
  }
  if (!path.starts_with("/dev/fd/") && !path.starts_with("/proc/")) return -1;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string_view folder :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"), std::string_view(own)}) {
    if (!path.starts_with(folder)) continue;
    const std::string_view number = std::string_view(path).substr(folder.size());
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string_view::npos) {
      return -1;
    }
    return std::stoi(std::string(number));
  }
  return -1;
}

// The descriptor of this process, open for writing on the file `info`, that `path` leads to by
// name, following links on the way (`-c /dev/stderr`, `-c /dev/fd/3`, a link to either); or
// standard output when that writes to `info` (`-c out.txt >out.txt`); or -1. Written through
// that descriptor, the text goes where the descriptor stands, as the shell opened it (appending
// to a log, say), instead of over the file from its start. `named` is the name's own lstat,
// where the caller has it.
int OwnDescriptorFor(std::string path, const struct stat& info, const struct stat* named) {
  const auto writes_to_info = [&info](int fd) {
    struct stat open;
    if (Retried([&] { return ::fstat(fd, &open); }) != 0 || IdentityOf(open) != IdentityOf(info)) {
      return false;
    }
    const int flags = Retried([&] { return ::fcntl(fd, F_GETFL); });
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
  };
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own bound on links in a row
    if (const int fd = DescriptorNamedBy(path); fd >= 0) return writes_to_info(fd) ? fd : -1;
    struct stat link;
    if (hop == 0 && named != nullptr) {
      link = *named;
    } else if (Retried([&] { return ::lstat(path.c_str(), &link); }) != 0) {
      break;
    }
    if (!S_ISLNK(link.st_mode)) break;
    path = LinkTarget(path);
  }
  return writes_to_info(STDOUT_FILENO) ? STDOUT_FILENO : -1;
}

class PosixOutputFile final : public OutputFile {
 public:
  // `fd` is open on the file `path` leads to, or, for kNewFile, on the file this run made:
  // unnamed, or under `made_path` (a dangling link's target, or the name itself where the file
  // system makes no unnamed files), which is removed again if the text does not get there whole.
  PosixOutputFile(std::string path, UniqueFd fd, const struct stat& info, Road road,
                  std::string made_path = "", int own_fd = -1, int flags = 0)
      : path_(std::move(path)),
        fd_(std::move(fd)),
        info_(info),
        road_(road),
        made_path_(std::move(made_path)),
        own_fd_(own_fd),
        flags_(flags) {
    if (!made_path_.empty()) SignalCleanup::Arm(made_path_, info_);
  }

  ~PosixOutputFile() override {
    if (made_path_.empty()) return;
    { UniqueFd discard(std::move(fd_)); }
    RemoveIfStillMade(made_path_, info_);
    SignalCleanup::Disarm();
  }

  FileIdentity Identity() const override { return IdentityOf(info_); }
  bool ReplacesAFile() const override { return road_ == Road::kOneStep || road_ == Road::kInPlace; }
  bool WritesAStream() const override { return road_ == Road::kStream; }

  void Replace(std::string_view content) override {
    switch (road_) {
      case Road::kStream:
        WriteStream(content);
        break;
      case Road::kNewFile:
        NameNewFile(content);
        break;
      case Road::kOneStep:
        if (!ReplaceInOneStep(content)) WriteInPlace(content);
        break;
      case Road::kInPlace:
        WriteInPlace(content);
        break;
    }
    SignalCleanup::TakeLineOnceWritten();
  }

 private:
  // A stream takes the text where it stands. A descriptor of the program's own (`-c
  // /dev/stdout`, `-c /dev/stderr`) is written through itself, at its position and in its mode
  // (appending to a log, say); standard output gets the text after the banner that went there
  // first.
  void WriteStream(std::string_view content) {
    WriteAll(own_fd_ >= 0 ? own_fd_ : fd_.get(), content, path_);
    fd_.Close(path_);
  }

  // The text is written whole into the file this run made, which then gets its name: a kill on
  // the way leaves no half-written layout file. Should the name have been taken meanwhile, it
  // is an existing file now, and the text takes that file's road.
  void NameNewFile(std::string_view content) {
    WriteAllAt(fd_.get(), content, path_);
    // Named, kept and told in one step, as far as a signal can tell.
    const SignalCleanup::Hold hold;
    if (made_path_.empty() && NameUnnamed(fd_.get(), path_) != 0) {
      if (errno != EEXIST) RaiseErrno(errno, path_);
      fd_.Close(path_);
      OpenOutputFile(path_)->Replace(content);
      return;
    }
    fd_.Close(path_);
    made_path_.clear();  // whole: it stays
    SignalCleanup::Disarm();
    SignalCleanup::TakeLineOnceWritten();
  }

  // Writes the new text beside the old file with its owner, group and mode, and puts it in the
  // old one's place in one step. Returns false, with nothing changed, where that cannot keep
  // everything or the system refuses it for lack of room, rights or a mount.
  bool ReplaceInOneStep(std::string_view content) {
    std::string temp;  // the new text's name while it is beside the old file
    UniqueFd fd(OpenUnnamedIn(FolderOf(path_), 0600));
    if (fd.get() < 0 && MakesNoUnnamedFiles(errno)) fd = CreateTempBeside(temp);
    if (fd.get() < 0) return GivenUp(errno, temp);
    struct stat made;
    if (!DropsInheritedAcl(fd.get()) || !HasOwnerAndMode(fd.get(), made) ||
        !TakesFlags(fd.get(), flags_)) {
      return GivenUp(EPERM, temp);
    }
    if (const int error = WriteAllOrError(fd.get(), content); error != 0) {
      return GivenUp(error, temp);
    }
    if (temp.empty() && !NamedBeside(fd.get(), made, temp)) return GivenUp(errno, temp);
    if (CloseFd(fd.Release()) != 0) return GivenUp(errno, temp);
    // The old file is let go before the swap, so that nothing can fail once the new text is in.
    if (CloseFd(fd_.Release()) != 0) return GivenUp(errno, temp);
    if (!StillTheOldFile()) return GivenUp(EBUSY, temp);
    // Swapping leaves the old text under the temporary name to be removed: the same one step
    // as a rename over it, without the write-back ext4 starts for a file renamed over another.
    if (SwapFiles(temp, path_) == 0) {
      SignalCleanup::Arm(temp, info_);  // the old file is under the temporary name now
      Retried([&] { return ::unlink(temp.c_str()); });  // a failure here undoes nothing
    } else if ((errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) ||
               Retried([&] { return ::rename(temp.c_str(), path_.c_str()); }) != 0) {
      return GivenUp(errno, temp);
    }
    SignalCleanup::Disarm();
    return true;
  }

  // A new file beside the old one under a temporary name, where the file system makes no
  // unnamed files; -1 with errno EEXIST when every name tried is taken.
  UniqueFd CreateTempBeside(std::string& temp) const {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
      temp = TempNameBeside(path_, attempt);
      const SignalCleanup::Hold hold;
      const int fd = OpenRaw(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        struct stat made;
        if (Retried([&] { return ::fstat(fd, &made); }) != 0) {
          const int error = errno;
          CloseFd(fd);
          Retried([&] { return ::unlink(temp.c_str()); });  // just made: no one else's yet
          errno = error;
          break;
        }
        SignalCleanup::Arm(temp, made);
        return UniqueFd(fd);
      }
      if (errno != EEXIST) break;
    }
    temp.clear();
    return UniqueFd();
  }

  // Gives the unnamed file `fd` (whose status is `made`) a temporary name beside the old file,
  // just before the swap.
  bool NamedBeside(int fd, const struct stat& made, std::string& temp) const {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
      const std::string name = TempNameBeside(path_, attempt);
      SignalCleanup::Arm(name, made);
      if (NameUnnamed(fd, name) == 0) {
        temp = name;
        return true;
      }
      SignalCleanup::Disarm();
      if (errno != EEXIST) return false;
    }
    return false;  // errno is EEXIST: written in place
  }

  // The one-step replacement ends without a change: the new text beside the old file is
  // removed; false (the text goes in place) where `error` says the system lacks room, rights
  // or a mount for it, or every temporary name was taken; otherwise the failure is reported.
  bool GivenUp(int error, const std::string& temp) {
    if (!temp.empty()) Retried([&] { return ::unlink(temp.c_str()); });
    SignalCleanup::Disarm();
    if (!AllowsInPlace(error) && error != EEXIST) RaiseErrno(error, path_);
    return false;
  }

  // Whether the name still leads to the old file, as a plain file: the swap must not move a
  // link or another file that was put there meanwhile.
  bool StillTheOldFile() const {
    struct stat named;
    return Retried([&] { return ::lstat(path_.c_str(), &named); }) == 0 && S_ISREG(named.st_mode) &&
           IdentityOf(named) == IdentityOf(info_);
  }

  // Gives the new file at `fd` the old file's owner, group and mode, leaving `fresh` its
  // status; false where this process may not (only root can give a file to someone else).
  bool HasOwnerAndMode(int fd, struct stat& fresh) const {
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
  // first where the file system can, so that a full disk is met before the first byte changes;
  // an exclusive lock keeps a patch that reads the file (under a shared lock) from seeing half
  // of each text. From the first byte to the cut, signals wait; a write or cut that fails puts
  // the old bytes back.
  void WriteInPlace(std::string_view content) {
    if (fd_.get() < 0) ReopenOldFile();
    Retried([&] { return ::flock(fd_.get(), LOCK_EX); });  // advisory: no failure of its own
#ifdef FALLOC_FL_KEEP_SIZE
    const int reserved = Retried([&] {
      return ::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size()));
    });
    // Only a lack of room stops the export here; a file system that can't reserve is written
    // all the same.
    if (reserved != 0 && (errno == ENOSPC || errno == EDQUOT)) RaiseErrno(errno, path_);
#endif
    const std::optional<OldStart> old = ReadOldStart(content.size());
    const SignalCleanup::Hold hold;
    try {
      WriteAllAt(fd_.get(), content, path_);
      if (Retried([&] { return ::ftruncate(fd_.get(), static_cast<off_t>(content.size())); }) !=
          0) {
        RaiseErrno(errno, path_);
      }
    } catch (const Exception& failure) {
      if (!old || !PutBack(*old)) throw Exception(failure.Message() + std::string(kPartlyWritten));
      throw;
    }
    fd_.Close(path_);
  }

  // What writing in place overwrites: the old file's first bytes, as many as the new text has
  // (so no more memory than the text itself), and its length.
  struct OldStart {
    std::string bytes;
    off_t size;
  };

  // The old file's start, read through a descriptor of its own (the name's is for writing
  // only); nothing where it cannot be read, and then a failure cannot be undone.
  std::optional<OldStart> ReadOldStart(std::size_t count) const {
    const UniqueFd fd(OpenRaw("/proc/self/fd/" + std::to_string(fd_.get()), O_RDONLY));
    struct stat info;
    if (fd.get() < 0 || Retried([&] { return ::fstat(fd.get(), &info); }) != 0 ||
        IdentityOf(info) != IdentityOf(info_)) {
      return std::nullopt;
    }
    OldStart old{
        std::string(std::min<std::size_t>(count, static_cast<std::size_t>(info.st_size)), '\0'),
        info.st_size};
    for (std::size_t done = 0; done < old.bytes.size();) {
      const ssize_t got = ::pread(fd.get(), old.bytes.data() + done, old.bytes.size() - done,
                                  static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      done += static_cast<std::size_t>(got);
    }
    return old;
  }

  // Writes the old start back and cuts the file to its old length: true when it is the old
  // file again.
  bool PutBack(const OldStart& old) {
    try {
      WriteAllAt(fd_.get(), old.bytes, path_);
    } catch (const Exception&) {
      return false;
    }
    return Retried([&] { return ::ftruncate(fd_.get(), old.size); }) == 0;
  }

  // Opens the old file again after a one-step replacement let it go and then gave up.
  void ReopenOldFile() {
    UniqueFd fd = OpenFd(path_, O_WRONLY);
    if (IdentityOf(StatFd(fd, path_)) != IdentityOf(info_)) RaiseIoError(kCodeAccessDenied);
    fd_ = std::move(fd);
  }

  std::string path_;
  UniqueFd fd_;
  struct stat info_;
  Road road_;
  std::string made_path_;  // the name of this run's unfinished file, to remove on failure
  int own_fd_;             // for kStream: this process's descriptor the name led to, or -1
  int flags_;              // for kOneStep: the old file's kept flags, for the new one
};

// A free name: the text is made in an unnamed file in the folder, which reports a missing or
// unwritable folder now. A dangling link gets its target made through it, as the system follows
// links with its protections (a link planted in a sticky folder is refused); that file is
// removed again on failure while the link's target still is it.
std::unique_ptr<OutputFile> OpenFreeName(const std::string& path) {
  struct stat link;
  const bool dangling =
      Retried([&] { return ::lstat(path.c_str(), &link); }) == 0 && S_ISLNK(link.st_mode);
  int made = -1;
  std::string made_path;
  const SignalCleanup::Hold hold;  // until the file this run makes is armed for removal
  if (dangling) {
    // The file is made at the chain's end (through every link), and removed from there.
    made_path = EndOfLinks(path);
    if (made_path.empty()) made_path = LinkTarget(path);
    made = OpenRaw(path, O_WRONLY | O_CREAT, 0666);
  } else {
    made = OpenUnnamedIn(FolderOf(path), 0666);
    if (made < 0 && MakesNoUnnamedFiles(errno)) {
      made = OpenRaw(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
      made_path = path;
      if (made < 0 && errno == EEXIST) return OpenOutputFile(path);  // made meanwhile
    }
  }
  // A missing folder on the way is told by the name the file was to be made under.
  if (made < 0) RaiseErrno(errno, made_path.empty() ? path : made_path);
  UniqueFd fd(made);
  struct stat info;
  if (Retried([&] { return ::fstat(fd.get(), &info); }) != 0) {
    const int error = errno;
    // Just made, and held from signals since: no one else's file yet.
    if (!made_path.empty()) Retried([&] { return ::unlink(made_path.c_str()); });
    RaiseErrno(error, path);
  }
  return std::make_unique<PosixOutputFile>(path, std::move(fd), info, Road::kNewFile, made_path);
}

// The name is opened as given and the kernel follows any link, with its protections; nothing is
// changed yet. The road is chosen here, once.
std::unique_ptr<OutputFile> OpenOutputFile(const std::string& path) {
  const int opened = OpenRaw(path, O_WRONLY);
  if (opened < 0 && errno == ENOENT) return OpenFreeName(path);
  if (opened < 0) RaiseErrno(errno, path);
  UniqueFd fd(opened);
  const struct stat info = StatFd(fd, path);
  if (S_ISREG(info.st_mode) && HasNoWriteBit(info)) RaiseIoError(kCodeAccessDenied);
  // The name's own lstat, taken once for both questions below.
  struct stat named_info;
  const struct stat* const named =
      Retried([&] { return ::lstat(path.c_str(), &named_info); }) == 0 ? &named_info : nullptr;
  const int own_fd = OwnDescriptorFor(path, info, named);
  Road road = Road::kInPlace;
  std::optional<int> flags;
  if (!S_ISREG(info.st_mode) || own_fd >= 0) {
    road = Road::kStream;
  } else if (flags = KeptFlagsOf(fd.get()); SuitsOneStep(named, fd.get(), info, flags)) {
    road = Road::kOneStep;
  }
  return std::make_unique<PosixOutputFile>(path, std::move(fd), info, road, "", own_fd,
                                           flags.value_or(0));
}

// The copy behind RandomAccessFile::CopyToFreeName and SequentialFile::CopyOver: `from`'s bytes
// from its first on (whatever the descriptor read before), owner (where the system lets it),
// mode and times into the new file at `fd`, then onto the disk, all before the copy gets its name.
// A chunk at a time, so memory stays bounded whatever the file's size; a file that changes size
// meanwhile is no whole copy (code 100).
void FillCopy(int fd, const UniqueFd& source, const struct stat& info, const std::string& from,
              const std::string& to) {
  constexpr std::size_t kChunk = 256 * 1024;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  // From the first byte, wherever the descriptor's reads left it.
  if (Retried([&] { return ::lseek(source.get(), 0, SEEK_SET); }) != 0) RaiseErrno(errno, from);
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t got = Retried([&] { return ::read(source.get(), buffer.get(), kChunk); });
    if (got < 0) RaiseErrno(errno, from);
    if (got == 0) break;
    WriteAll(fd, std::string_view(buffer.get(), static_cast<std::size_t>(got)), to);
    copied += static_cast<std::uint64_t>(got);
  }
  if (copied != static_cast<std::uint64_t>(info.st_size)) RaiseIoError(kCodeShortRead);
  // The owner only where the system allows it (root, or a group of the user's): a copy owned by
  // whoever made it is still the game as it was. Before the mode, which a change of owner may
  // clear bits of.
  Retried([&] { return ::fchown(fd, info.st_uid, info.st_gid); });
  if (Retried([&] { return ::fchmod(fd, info.st_mode & 07777); }) != 0) RaiseErrno(errno, to);
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (Retried([&] { return ::futimens(fd, times); }) != 0) RaiseErrno(errno, to);
  if (Retried([&] { return ::fsync(fd); }) != 0) RaiseErrno(errno, to);
}

// How a finished copy gets its name: only where the name is free (CopyToFreeName), or in
// place of whatever stands there (CopyOver).
enum class Naming { kFreeNameOnly, kOver };

// Gives the finished copy at the unnamed file `fd` the name `to` in place of whatever stands
// there: linked under a temporary name beside it (removed by a signal meanwhile), then renamed
// over it in one step, which replaces a link rather than what it leads to.
void NameUnnamedOver(int fd, const std::string& to) {
  struct stat made;
  if (Retried([&] { return ::fstat(fd, &made); }) != 0) RaiseErrno(errno, to);
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string temp = TempNameBeside(to, attempt);
    SignalCleanup::Arm(temp, made);
    if (NameUnnamed(fd, temp) != 0) {
      const int error = errno;
      SignalCleanup::Disarm();
      if (error == EEXIST) continue;
      RaiseErrno(error, to);
    }
    if (Retried([&] { return ::rename(temp.c_str(), to.c_str()); }) != 0) {
      const int error = errno;
      RemoveIfStillMade(temp, made);
      SignalCleanup::Disarm();
      RaiseErrno(error, to);
    }
    SignalCleanup::Disarm();
    return;
  }
  RaiseErrno(EEXIST, to);
}

// The copy made in an unnamed file in `to`'s folder and named by one link, which the system
// refuses where the name is taken (or, to go over it, by a link to a temporary name and a
// rename): nothing of it ever stands under a name unfinished, whatever ends the process.
// Nothing (and errno set) where the file system makes no unnamed files.
std::optional<bool> CopyIntoUnnamedFile(const UniqueFd& source, const struct stat& info,
                                        const std::string& from, const std::string& to,
                                        Naming naming) {
  const int made = OpenUnnamedIn(FolderOf(to), 0600);
  if (made < 0 && MakesNoUnnamedFiles(errno)) return std::nullopt;
  if (made < 0) RaiseErrno(errno, to);
  UniqueFd fd(made);
  FillCopy(fd.get(), source, info, from, to);
  if (naming == Naming::kOver) {
    NameUnnamedOver(fd.get(), to);
  } else if (NameUnnamed(fd.get(), to) != 0) {
    if (errno == EEXIST) return false;  // taken meanwhile: the copy goes with the descriptor
    RaiseErrno(errno, to);
  }
  // Named, and on the disk since the fsync: a failing close now would report a copy that is
  // whole as not made. The descriptor goes with `fd`.
  return true;
}

// Gives the finished copy at `temp` the name `to` without replacing anything there: renamed,
// or where the system cannot rename so, linked and the temporary name removed. False where
// the name is taken.
bool NameWithoutReplacing(const std::string& temp, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (Retried([&] {
        return ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
      }) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) RaiseErrno(errno, to);
#endif
  if (Retried([&] { return ::linkat(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), 0); }) != 0) {
    if (errno == EEXIST) return false;
    RaiseErrno(errno, to);
  }
  Retried([&] { return ::unlink(temp.c_str()); });
  return true;
}

// Gives the finished copy at `temp` the name `to` in place of whatever stands there.
bool RenamedOver(const std::string& temp, const std::string& to) {
  if (Retried([&] { return ::rename(temp.c_str(), to.c_str()); }) != 0) RaiseErrno(errno, to);
  return true;
}

// The copy made under a temporary name beside `to`, for a file system without unnamed files:
// the name is removed again on failure, and by a signal that ends the process (SignalCleanup),
// and the finished copy renamed to `to` as `naming` says.
bool CopyUnderTemporaryName(const UniqueFd& source, const struct stat& info,
                            const std::string& from, const std::string& to, Naming naming) {
  std::string temp;
  int made = -1;
  struct stat made_info {};
  {
    const SignalCleanup::Hold hold;  // until the file is armed for removal
    for (int attempt = 0; made < 0 && attempt < kTempNameAttempts; ++attempt) {
      temp = TempNameBeside(to, attempt);
      made = OpenRaw(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (made < 0 && errno != EEXIST) RaiseErrno(errno, to);
    }
    if (made < 0) RaiseErrno(EEXIST, to);
    if (Retried([&] { return ::fstat(made, &made_info); }) != 0) {
      const int error = errno;
      Retried([&] { return ::unlink(temp.c_str()); });
      CloseFd(made);
      RaiseErrno(error, to);
    }
    SignalCleanup::Arm(temp, made_info);
  }
  UniqueFd fd(made);
  bool named = false;
  try {
    FillCopy(fd.get(), source, info, from, to);
    fd.Close(to);
    named = naming == Naming::kOver ? RenamedOver(temp, to) : NameWithoutReplacing(temp, to);
  } catch (const Exception&) {
    SignalCleanup::Disarm();
    RemoveIfStillMade(temp, made_info);
    throw;
  }
  SignalCleanup::Disarm();
  if (!named) RemoveIfStillMade(temp, made_info);
  return named;
}

void CopyFileOver(const UniqueFd& source, const std::string& from, const std::string& to) {
  const struct stat info = StatFd(source, from);
  if (!S_ISREG(info.st_mode)) RaiseIoError(kCodeAccessDenied);  // its bytes are gone once read
  if (!CopyIntoUnnamedFile(source, info, from, to, Naming::kOver).has_value()) {
    CopyUnderTemporaryName(source, info, from, to, Naming::kOver);
  }
}

bool CopyFileToFreeName(const UniqueFd& source, const std::string& from, const std::string& to) {
  // Taken by anything, a dangling link included: left as it is, and nothing is read.
  struct stat named;
  if (Retried([&] { return ::lstat(to.c_str(), &named); }) == 0) return false;
  if (errno != ENOENT) RaiseErrno(errno, to);
  const struct stat info = StatFd(source, from);
  if (const std::optional<bool> copied =
          CopyIntoUnnamedFile(source, info, from, to, Naming::kFreeNameOnly)) {
    return *copied;
  }
  return CopyUnderTemporaryName(source, info, from, to, Naming::kFreeNameOnly);
}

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
    // Shared with other readers; an export writing the file in place holds it exclusively, so
    // that the text read is the old one or the new one, never half of each. Advisory: a
    // failure to lock reads all the same.
    Retried([&] { return ::flock(fd.get(), LOCK_SH); });
    return std::make_unique<PosixSequentialFile>(std::move(fd), path, IdentityOf(info));
  }

  std::unique_ptr<OutputFile> OpenOutput(const std::string& path) override {
    return OpenOutputFile(path);
  }

  std::string CurrentFolder() override {
    std::array<char, PATH_MAX> folder;
    return ::getcwd(folder.data(), folder.size()) != nullptr ? std::string(folder.data()) : ".";
  }

  NameFacts LookAt(const std::string& path) override {
    struct stat info;
    if (Retried([&] { return ::stat(path.c_str(), &info); }) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) RaiseErrno(errno, path);
      // Nothing at the end of the name, or a link that leads nowhere.
      const bool linked = Retried([&] { return ::lstat(path.c_str(), &info); }) == 0;
      return {linked ? NameFacts::Kind::kDanglingLink : NameFacts::Kind::kFree, 0, {}};
    }
    if (S_ISREG(info.st_mode)) {
      return {NameFacts::Kind::kFile, static_cast<std::uint64_t>(info.st_size), IdentityOf(info)};
    }
    if (S_ISDIR(info.st_mode)) return {NameFacts::Kind::kFolder, 0, IdentityOf(info)};
    return {NameFacts::Kind::kOther, 0, {}};
  }

  // The system's own judgement for this user (rights, ACLs, a read-only mount): the one a new
  // file there meets.
  bool MayMakeFilesIn(const std::string& folder) override {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    return errno != EACCES && errno != EPERM && errno != EROFS;
  }

  // A folder that cannot be listed has no names to offer: the name is used as given.
  std::vector<std::string> NamesInAnyCase(const std::string& name) override {
    std::vector<std::string> found;
    DIR* const folder = ::opendir(".");
    if (folder == nullptr) return found;
    while (const struct dirent* entry = ::readdir(folder)) {
      const std::string_view other(entry->d_name);
      if (other.size() == name.size() &&
          std::equal(other.begin(), other.end(), name.begin(),
                     [](char a, char b) { return AsciiLower(a) == AsciiLower(b); })) {
        found.emplace_back(other);
      }
    }
    ::closedir(folder);
    std::sort(found.begin(), found.end());
    return found;
  }

  // The name's file (links followed) against standard output's: the same file, or the same
  // pipe, takes the text alone.
  void KeepStandardOutputFor(const std::string& path) override {
    struct stat named;
    struct stat output;
    if (Retried([&] { return ::stat(path.c_str(), &named); }) == 0 &&
        Retried([&] { return ::fstat(STDOUT_FILENO, &output); }) == 0 &&
        IdentityOf(named) == IdentityOf(output)) {
      message_fd_ = STDERR_FILENO;
      SignalCleanup::MoveLineTo(message_fd_);
    }
  }

  void WriteMessageBytes(std::string_view bytes) override { WriteAll(message_fd_, bytes, ""); }

  std::unique_ptr<InterruptionHold> HoldInterruptions() override {
    return std::make_unique<PosixInterruptionHold>();
  }

  void SetInterruptedLine(std::string_view line) override {
    SignalCleanup::SetLine(line, message_fd_);
  }
  void SetInterruptedLineOnceWritten(std::string_view line) override {
    SignalCleanup::SetLineOnceWritten(line);
  }

 private:
  int message_fd_ = STDOUT_FILENO;  // where WriteMessageBytes writes
};

}  // namespace

Env& DefaultEnv() {
  static PosixEnv env;
  return env;
}

std::size_t LastPartStart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace quorvel
