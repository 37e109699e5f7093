#include "platform/temp_files-posix.h"

#include <fcntl.h>
#include <stdio.h>  // RENAME_NOREPLACE
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files-posix.h"
#include "platform/interrupts-posix.h"
#include "platform/temp_names.h"

namespace quorvel {
namespace {

// The name for attempt `attempt` of a temporary file beside `path`'s.
std::string TempNameBeside(const std::string& path, int attempt) {
  return FolderOf(path) + "/" + TempNameLastPart(static_cast<unsigned long>(::getpid()), attempt);
}

// Tries the temporary names beside `path` in turn with `put`, which puts the file under the
// name it is given or fails with errno, until one is free: false (errno EEXIST when every one
// is taken) where none is.
template <typename Put>
bool UnderFirstFreeName(const std::string& path, TemporaryFile& temp, Put put) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::string name = TempNameBeside(path, attempt);
    if (put(name)) {
      temp.name = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

int MakeTemporaryBeside(const std::string& path, TemporaryFile& temp, mode_t mode) {
  int fd = -1;
  UnderFirstFreeName(path, temp, [&](const std::string& name) {
    const SignalCleanup::Hold hold;  // made and armed in one step, as a signal tells
    fd = OpenRaw(name, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) return false;
    if (Retried([&] { return ::fstat(fd, &temp.made); }) != 0) {
      const int error = errno;
      CloseFd(fd);
      fd = -1;
      Retried([&] { return ::unlink(name.c_str()); });  // just made: no one else's yet
      errno = error;
      return false;
    }
    SignalCleanup::Arm(name, temp.made);
    return true;
  });
  return fd;
}

bool NameTemporaryBeside(const std::string& path, int fd, const struct stat& made,
                         TemporaryFile& temp) {
  temp.made = made;
  return UnderFirstFreeName(path, temp, [&](const std::string& name) {
    SignalCleanup::Arm(name, made);  // before the name stands
    if (NameUnnamed(fd, name) == 0) return true;
    const int error = errno;
    SignalCleanup::Disarm();
    errno = error;
    return false;
  });
}

namespace {

// The last of the roads to a free name, for a file system that can neither refuse a taken name
// in the rename nor link (FAT, exFAT): a plain rename after a look that finds the name free.
// What another program makes under that very name in the moment between the two is replaced;
// the moment is one call long, and a name of Quorvel's own (NAME.orig, a new layout file) is
// nothing another program makes. False where the name is taken.
bool RenamedAfterALook(const std::string& temp, const std::string& to) {
  struct stat named;
  if (Retried([&] { return ::lstat(to.c_str(), &named); }) == 0) return false;
  if (errno != ENOENT) RaiseErrno(errno, to);
  if (Retried([&] { return ::rename(temp.c_str(), to.c_str()); }) != 0) RaiseErrno(errno, to);
  return true;
}

}  // namespace

bool RenameToFreeName(const std::string& temp, const std::string& to) {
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
    if (!MakesNoHardLinks(errno)) RaiseErrno(errno, to);
    return RenamedAfterALook(temp, to);
  }
  Retried([&] { return ::unlink(temp.c_str()); });
  return true;
}

}  // namespace quorvel
