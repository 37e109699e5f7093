// POSIX backend of Env: the game file by pread/pwrite, the layout file read front to back, and
// the services of Env, from parts of their own: descriptors (files-posix), the one error
// converter (errors-posix), signals (interrupts-posix), the layout file's output roads
// (output-posix) and the copies (copies-posix).

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "platform/copies-posix.h"
#include "platform/env.h"
#include "platform/files-posix.h"
#include "platform/interrupts-posix.h"
#include "platform/names.h"
#include "platform/output-posix.h"
#include "platform/temp_names.h"

namespace quorvel {
namespace {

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
  void Truncate(std::uint64_t length) override {
    if (CutTo(fd_.get(), static_cast<off_t>(length)) != 0) RaiseErrno(errno, path_);
  }
  void Sync() override { SyncFd(fd_.get(), path_); }
  Locked Lock(LockKind kind, std::chrono::milliseconds wait) override {
    return LockFd(fd_.get(), kind, wait, path_);
  }
  std::optional<unsigned> LockHolder() const override { return LockHolderOf(identity_); }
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

}  // namespace

std::unique_ptr<SequentialFile> OpenToRead(const std::string& path) {
  UniqueFd fd = OpenFd(path, O_RDONLY);
  const struct stat info = StatFd(fd, path);
  if (S_ISDIR(info.st_mode)) RaiseErrno(EISDIR, path);
  // Shared with other readers; an export writing the file in place holds it exclusively, so
  // that the text read is the old one or the new one, never half of each. Advisory: a failure
  // to lock reads all the same.
  Retried([&] { return ::flock(fd.get(), LOCK_SH); });
  return std::make_unique<PosixSequentialFile>(std::move(fd), path, IdentityOf(info));
}

namespace {

// The game file must be a regular file: a device or a FIFO under its name (a link planted in the
// game's folder, say) would take the patch's bytes, or hold the export waiting. O_NONBLOCK lets
// the open of a FIFO return at once, to be refused; a regular file does not heed it.
class PosixEnv final : public Env {
 public:
  std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) override {
    UniqueFd fd = OpenFd(path, O_RDWR | O_NONBLOCK);
    const struct stat info = StatFd(fd, path);
    if (!S_ISREG(info.st_mode) || HasNoWriteBit(info)) RaiseIoError(kCodeAccessDenied, path);
    return std::make_unique<PosixRandomAccessFile>(std::move(fd), path, IdentityOf(info));
  }

  std::unique_ptr<RandomAccessFile> OpenReadOnly(const std::string& path) override {
    UniqueFd fd = OpenFd(path, O_RDONLY | O_NONBLOCK);
    const struct stat info = StatFd(fd, path);
    if (!S_ISREG(info.st_mode)) RaiseIoError(kCodeAccessDenied, path);
    return std::make_unique<PosixRandomAccessFile>(std::move(fd), path, IdentityOf(info));
  }

  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override {
    return OpenToRead(path);
  }

  std::unique_ptr<OutputFile> OpenOutput(const std::string& path) override {
    return OpenOutputFile(path);
  }

  void MakeFileOnDisk(const std::string& path, std::string_view bytes) override {
    if (const int error = MakeFileOnDiskOrError(path, bytes); error != 0) RaiseErrno(error, path);
  }

  void RemoveFileOnDisk(const std::string& path) override { RemoveFileOnDiskOf(path); }

  // Linux keeps no name for a device in a folder, and takes every name as it is typed.
  UnfitName WhyNoFileName(const std::string&) override { return UnfitName::kFits; }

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
      if (SameInAnyCase(other, name)) found.emplace_back(other);
    }
    ::closedir(folder);
    std::sort(found.begin(), found.end());
    return found;
  }

  std::vector<std::string> NamesEndingIn(const std::string& folder,
                                         std::string_view ending) override {
    std::vector<std::string> found;
    DIR* const listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return found;
    while (const struct dirent* entry = ::readdir(listing)) {
      const std::string_view name(entry->d_name);
      if (name.size() > ending.size() &&
          SameInAnyCase(name.substr(name.size() - ending.size()), ending)) {
        found.push_back(folder + entry->d_name);
      }
    }
    ::closedir(listing);
    std::sort(found.begin(), found.end());
    return found;
  }

  // The folder's exclusive lock, taken at once, proves that no run that may make temporary
  // names there lives: each holds the shared one from its own call here to its end (the
  // descriptor is kept), whatever its process number says, in this namespace or another. The
  // exclusive lock is turned shared once the names are listed: a run that comes meanwhile waits
  // only for that. Process numbers decide nothing: another user's live run gives EPERM, another
  // namespace's any answer at all.
  std::vector<std::string> TemporaryNamesLeftIn(const std::string& folder) override {
    std::vector<std::string> left;
    const std::string opened = folder.empty() ? "." : folder;
    if (folder_locks_.contains(opened)) return left;  // looked at once a run
    UniqueFd lock(OpenRaw(opened, O_RDONLY | O_DIRECTORY));
    if (lock.get() < 0) return left;
    // A failure of the lock call other than a lock held is no proof either way.
    const auto locked = [&](LockKind kind, std::chrono::milliseconds wait) {
      try {
        return LockFd(lock.get(), kind, wait, opened) == Locked::kTaken;
      } catch (const Exception&) {
        return false;
      }
    };
    if (locked(LockKind::kExclusive, {})) {
      if (DIR* const listing = ::opendir(opened.c_str())) {
        // This run's own number's names are made by this run alone from now on; one left by
        // an earlier run of that number stays for a later run to remove.
        const unsigned long own = static_cast<unsigned long>(::getpid());
        while (const struct dirent* entry = ::readdir(listing)) {
          const std::optional<unsigned long> process = TempNameProcess(entry->d_name);
          if (!process || *process == own) continue;
          const std::string path = folder + entry->d_name;
          struct stat info;
          if (Retried([&] { return ::lstat(path.c_str(), &info); }) == 0 && S_ISREG(info.st_mode)) {
            left.push_back(path);
          }
        }
        ::closedir(listing);
      }
    }
    // Held shared from now on, as every run that may make names there holds it (a run that
    // holds the exclusive one lists the folder, a moment); a folder that keeps no locks has its
    // names left alone.
    locked(LockKind::kShared, std::chrono::seconds(5));
    folder_locks_.emplace(opened, std::move(lock));
    std::sort(left.begin(), left.end());
    return left;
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
  int message_fd_ = STDOUT_FILENO;                // where WriteMessageBytes writes
  std::map<std::string, UniqueFd> folder_locks_;  // by folder, each held shared to the run's end
};

}  // namespace

Env& DefaultEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace quorvel
