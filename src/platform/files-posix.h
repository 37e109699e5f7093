// The POSIX backend's file descriptors and its one error converter, shared by its parts: the
// files it opens (env-posix.cc), the layout file's output roads (output-posix.cc), the copies
// (copies-posix.cc) and the signal hold (interrupts-posix.h). Every call that a signal can
// interrupt is made again after EINTR, except close, which has released the descriptor by then.
#ifndef QUORVEL_PLATFORM_FILES_POSIX_H_
#define QUORVEL_PLATFORM_FILES_POSIX_H_

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "platform/env.h"
#include "platform/errors-posix.h"

namespace quorvel {

// Calls `call` until it is not interrupted by a signal.
template <typename Call>
auto Retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// The folder part of `path`: "." for a name without one, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// Write permission is judged by the mode bits as well, so that a read-only file is refused for
// writing even when the tool runs as root, as the read-only attribute is on Windows.
bool HasNoWriteBit(const struct stat& info);

FileIdentity IdentityOf(const struct stat& info);

// Closes `fd`. EINTR means closed on Linux (and a retry could close a descriptor that another
// open has reused), so it is no failure.
int CloseFd(int fd);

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

// Takes the lock of `kind` on the file open at `fd` (RandomAccessFile::Lock), waiting up to
// `wait`. flock, not fcntl's record locks: a flock belongs to the opening, so that closing
// another descriptor of the same file in this run (the look at a journal, a second opening to
// put a game back) never lets it go, as it would a record lock.
Locked LockFd(int fd, LockKind kind, std::chrono::milliseconds wait, const std::string& path);

// The process number, other than this run's, of a holder of a flock on the file `identity` names
// (RandomAccessFile::LockHolder), from /proc/locks; nothing where none is listed, or the number
// is not seen from this namespace (0).
std::optional<unsigned> LockHolderOf(FileIdentity identity);

// Opens the existing file `path` for reading front to back (Env::OpenForReading), a folder
// refused; it is locked shared meanwhile. Made in env-posix.cc, with the other files it opens.
std::unique_ptr<SequentialFile> OpenToRead(const std::string& path);

// open(2) with close-on-exec and never a controlling terminal: the descriptor, or -1 with errno.
int OpenRaw(const std::string& path, int flags, mode_t mode = 0);
// The same, raising the failure.
UniqueFd OpenFd(const std::string& path, int flags, mode_t mode = 0);
struct stat StatFd(const UniqueFd& fd, const std::string& path);

// Moves `size` bytes by calling `step(done)` for the rest until all are through, again after a
// signal or a partial transfer; a transfer of nothing raises `short_code`.
template <typename Step>
void TransferAll(std::size_t size, int short_code, const std::string& path, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t moved = step(done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) RaiseErrno(errno, path);
    if (moved == 0) RaiseIoError(short_code, path);
    done += static_cast<std::size_t>(moved);
  }
}

// Writes all of `bytes`: 0, or the errno that stopped it (ENOSPC for a write that took nothing).
int WriteAllOrError(int fd, std::string_view bytes);
// Writes all of `bytes` where the descriptor stands, or from the file's start; raises the
// failure.
void WriteAll(int fd, std::string_view bytes, const std::string& path);
void WriteAllAt(int fd, std::string_view bytes, const std::string& path);

// Puts the bytes written to `fd` on the disk (fsync); raises the failure, told as `path`'s.
void SyncFd(int fd, const std::string& path);

// Puts the names in `folder` on the disk (fsync of the folder), so that a file named or
// removed there stays named or removed after a power cut. A file system that cannot flush a
// folder (it refuses the call as unknown to it), or a folder this user may not open, is no
// failure: nothing more can be done there.
void SyncFolder(const std::string& folder);
// The same: 0, or the errno that stopped it.
int SyncFolderOrError(const std::string& folder);

// Makes the file `path`, whose name must be free, with `bytes` as its whole content, flushed,
// and its folder flushed after (Env::MakeFileOnDisk): 0, or the errno that stopped it, with
// nothing left under the name. Made under its own name at once: a file cut short by a crash is
// told by what it holds (a journal carries a check of its own), so no temporary name is needed.
int MakeFileOnDiskOrError(const std::string& path, std::string_view bytes);

// Removes the file `path` (a name already free is no failure) and flushes its folder; raises
// the failure (Env::RemoveFileOnDisk).
void RemoveFileOnDiskOf(const std::string& path);

// Removes the file at `path` if the name still leads to `made`, the file this run made there.
void RemoveIfStillMade(const std::string& path, const struct stat& made);

// Errors by which a file system says it makes no unnamed files (O_TMPFILE).
bool MakesNoUnnamedFiles(int error);

// Errors by which a file system says it holds no hard links (linkat: FAT, exFAT).
bool MakesNoHardLinks(int error);

// Errors by which a file system says it holds no modes or owners of a file's own to set
// (fchmod, fchown: ENOSYS from FAT's FUSE driver, EPERM from the kernel's vfat).
bool HoldsNoModes(int error);

// Cuts the file at `fd` to `size` bytes: 0, or -1 with errno. A file of that size already is
// left as it is: FAT's FUSE driver refuses any cut that shortens nothing.
int CutTo(int fd, off_t size);

// An unnamed file in `folder`, open for writing, that disappears unless it is given a name: a
// text is made there and appears only whole. -1 with errno where the system refuses.
int OpenUnnamedIn(const std::string& folder, mode_t mode);

// Gives the unnamed file `fd` the name `path`: 0, or -1 with errno (EEXIST: the name is taken).
int NameUnnamed(int fd, const std::string& path);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_FILES_POSIX_H_
