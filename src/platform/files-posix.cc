/*
 * Wraps the system calls that open, lock, write, flush, name and remove files. Some functions
 * return an errno or -1 and leave the decision to the caller; the others raise through RaiseErrno
 * with the path. A file made on disk is created exclusively, written, flushed and closed before
 * its folder is flushed, and is taken away again if a step fails. Unnamed files go another way:
 * OpenUnnamedIn makes one and NameUnnamed links it into a folder.
 */
#include "platform/files-posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "platform/temp_names.h"

namespace quorvel {

// Works on the text alone: "a/b/c.txt" gives "a/b", and so does "a/b/" with its trailing slash.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// One write bit, whether of owner, group or others, is enough for false: 0464 & 0222 leaves 0020.
bool HasNoWriteBit(const struct stat& info) { return (info.st_mode & 0222) == 0; }

// Inode numbers repeat from one file system to another, so the device is needed as well.
FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

int CloseFd(int fd) {
  const int result = ::close(fd);
  return result != 0 && errno == EINTR ? 0 : result;
}

Locked LockFd(int fd, LockKind kind, std::chrono::milliseconds wait, const std::string& path) {
  using Clock = std::chrono::steady_clock;
  const int operation = (kind == LockKind::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  // A steady clock keeps the bound even if the system time is set during the wait.
  const Clock::time_point until = Clock::now() + wait;
  for (;;) {
    if (Retried([&] { return ::flock(fd, operation); }) == 0) return Locked::kTaken;
    // No locks here: a file system that keeps none, or NFS, which takes a flock as a record
    // lock and so refuses an exclusive one on a file open for reading only.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EBADF) {
      return Locked::kNoLocks;
    }
    if (errno != EWOULDBLOCK) RaiseErrno(errno, path);
    // The time is looked at after a try, so a `wait` of 0 still makes one attempt. With 25 ms,
    // tries fall at about 0, 10, 20 and 25 ms.
    const Clock::duration left = until - Clock::now();
    if (left <= Clock::duration::zero()) return Locked::kHeld;
    // Asked again every 10 ms: a blocking flock could not be given up at the bound.
    const auto nap = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::min<Clock::duration>(left, std::chrono::milliseconds(10)));
    // The nap is at most 10,000,000 ns, so it fits the nanosecond field with zero seconds. A
    // signal that cuts it short just brings the next try forward.
    const struct timespec pause = {0, static_cast<long>(nap.count())};
    ::nanosleep(&pause, nullptr);
  }
}

std::optional<unsigned> LockHolderOf(FileIdentity identity) {
  // "1: FLOCK  ADVISORY  WRITE 4242 08:01:131090 0 EOF"; a waiter's line has "->" after the
  // number, and is no holder.
  FILE* const locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return std::nullopt;
  const dev_t device = static_cast<dev_t>(identity.volume);
  const unsigned own = static_cast<unsigned>(::getpid());
  std::optional<unsigned> holder;
  char line[256];
  while (!holder && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16];
    unsigned process = 0;
    unsigned int high = 0;
    unsigned int low = 0;
    unsigned long long inode = 0;
    // Skipped fields do not count, so a full match gives 5. The device is printed in hexadecimal:
    // "08:01:131090" is major 8, minor 1, inode 131090. In a waiter's line "->" lands in `kind`
    // and the number is then sought at "WRITE", so the match stops at 1.
    if (std::sscanf(line, "%*d: %15s %*s %*s %u %x:%x:%llu", kind, &process, &high, &low, &inode) ==
            5 &&
        std::string_view(kind) == "FLOCK" && process != 0 && process != own &&
        high == major(device) && low == minor(device) && inode == identity.index) {
      holder = process;
    }
  }
  std::fclose(locks);
  return holder;
}

int OpenRaw(const std::string& path, int flags, mode_t mode) {
  return Retried([&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); });
}

UniqueFd OpenFd(const std::string& path, int flags, mode_t mode) {
  const int fd = OpenRaw(path, flags, mode);
  if (fd < 0) RaiseErrno(errno, path);
  return UniqueFd(fd);
}

struct stat StatFd(const UniqueFd& fd, const std::string& path) {
  struct stat info;
  if (Retried([&] { return ::fstat(fd.get(), &info); }) != 0) RaiseErrno(errno, path);
  return info;
}

// A partial write moves `done` on: after 4096 of 10000 bytes, the next call offers the remaining
// 5904. Empty `bytes` makes no call and gives 0.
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

// pwrite takes its own offset, so the descriptor's position neither matters nor moves.
void WriteAllAt(int fd, std::string_view bytes, const std::string& path) {
  TransferAll(bytes.size(), kCodeShortWrite, path, [&](std::size_t done) {
    return ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
  });
}

void SyncFd(int fd, const std::string& path) {
  if (Retried([&] { return ::fsync(fd); }) != 0) RaiseErrno(errno, path);
}

int SyncFolderOrError(const std::string& folder) {
  // A folder this user may write but not read (mode -wx) cannot be opened to be flushed: the
  // system's own flush is all there is for it.
  const int fd = OpenRaw(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : errno;
  const int synced = Retried([&] { return ::fsync(fd); });
  // Saved before the close, which can set errno itself.
  const int error = errno;
  CloseFd(fd);
  if (synced != 0 && error != EINVAL && error != ENOTSUP && error != EROFS && error != EBADF) {
    return error;
  }
  return 0;
}

void SyncFolder(const std::string& folder) {
  if (const int error = SyncFolderOrError(folder); error != 0) RaiseErrno(error, folder);
}

int MakeFileOnDiskOrError(const std::string& path, std::string_view bytes) {
  // O_EXCL makes a name that is taken fail with EEXIST. That return comes before any cleanup, so a
  // file that stood there is neither overwritten nor removed.
  const int fd = OpenRaw(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return errno;
  // Identifies the new file for the cleanup below, which must not remove another file that has
  // since taken the name.
  struct stat made;
  if (Retried([&] { return ::fstat(fd, &made); }) != 0) {
    const int error = errno;
    CloseFd(fd);
    Retried([&] { return ::unlink(path.c_str()); });  // just made: no one else's yet
    return error;
  }
  int error = WriteAllOrError(fd, bytes);
  if (error == 0 && Retried([&] { return ::fsync(fd); }) != 0) error = errno;
  // The close stands first in the condition so that it also runs after a failed write or flush;
  // the earlier error is the one kept.
  if (CloseFd(fd) != 0 && error == 0) error = errno;
  if (error == 0) error = SyncFolderOrError(FolderOf(path));
  if (error != 0) RemoveIfStillMade(path, made);
  return error;
}

void RemoveFileOnDiskOf(const std::string& path) {
  if (Retried([&] { return ::unlink(path.c_str()); }) != 0 && errno != ENOENT) {
    RaiseErrno(errno, path);
  }
  // Runs also when the name was already free, as an earlier removal may not have reached the disk
  // yet.
  SyncFolder(FolderOf(path));
}

void RemoveIfStillMade(const std::string& path, const struct stat& made) {
  struct stat now;
  // lstat does not follow a symbolic link, so a link now under the name is compared as itself, not
  // as the file it leads to.
  if (Retried([&] { return ::lstat(path.c_str(), &now); }) == 0 &&
      IdentityOf(now) == IdentityOf(made)) {
    Retried([&] { return ::unlink(path.c_str()); });
  }
}

// EISDIR comes from kernels that do not know O_TMPFILE and see just a folder opened for writing.
bool MakesNoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool MakesNoHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

bool HoldsNoModes(int error) { return error == ENOSYS || error == EPERM || error == EOPNOTSUPP; }

int CutTo(int fd, off_t size) {
  struct stat info;
  // If fstat fails, the cut is still tried, and its result is what the caller gets.
  if (Retried([&] { return ::fstat(fd, &info); }) == 0 && info.st_size == size) return 0;
  return Retried([&] { return ::ftruncate(fd, size); });
}

int OpenUnnamedIn(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
  return OpenRaw(folder, O_TMPFILE | O_WRONLY, mode);
#else
  (void)folder;
  (void)mode;
  // One of the errors MakesNoUnnamedFiles accepts, so a build without O_TMPFILE looks to callers
  // like a file system that lacks it.
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int NameUnnamed(int fd, const std::string& path) {
  // Through /proc, as anyone may; AT_EMPTY_PATH needs a capability most users lack.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The entry under /proc is itself a symbolic link; without AT_SYMLINK_FOLLOW, linkat would try
  // to link that entry instead of the open file.
  const int linked = Retried(
      [&] { return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW); });
  // ENOENT can also mean that the folder of `path` is gone. If /proc/self/fd is there, that is the
  // real answer and it is returned as it stands.
  if (linked == 0 || errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return linked;
  // No /proc mounted: the name that needs a capability.
  return Retried([&] { return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH); });
}

}  // namespace quorvel
