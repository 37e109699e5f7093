#include "platform/copies-posix.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "platform/files-posix.h"
#include "platform/interrupts-posix.h"
#include "platform/temp_files-posix.h"

namespace quorvel {
namespace {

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
  if (copied != static_cast<std::uint64_t>(info.st_size)) RaiseIoError(kCodeShortRead, from);
  // The owner only where the system allows it (root, or a group of the user's): a copy owned by
  // whoever made it is still the game as it was. Before the mode, which a change of owner may
  // clear bits of.
  // A file system that holds no modes of a file's own (FAT) gives every file the same one: the
  // copy has what it can hold, as the game has.
  Retried([&] { return ::fchown(fd, info.st_uid, info.st_gid); });
  if (Retried([&] { return ::fchmod(fd, info.st_mode & 07777); }) != 0 && !HoldsNoModes(errno)) {
    RaiseErrno(errno, to);
  }
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (Retried([&] { return ::futimens(fd, times); }) != 0) RaiseErrno(errno, to);
  if (Retried([&] { return ::fsync(fd); }) != 0) RaiseErrno(errno, to);
}

// How a finished copy gets its name: only where the name is free (CopyToFreeName), or in
// place of whatever stands there (CopyOver).
enum class Naming { kFreeNameOnly, kOver };

// Puts the finished copy's new name `to` on the disk (its folder flushed), so that a power cut
// cannot take the copy back once it is told as made. Where that fails, a copy under a name that
// was free (`made`, its status) is removed again, so that the copy is told as not made and is
// not there; a copy over an older one stays, whole, and the failure is raised all the same.
void NamedOnDisk(const std::string& to, const struct stat& made, Naming naming) {
  try {
    SyncFolder(FolderOf(to));
  } catch (const Exception&) {
    if (naming == Naming::kFreeNameOnly) RemoveIfStillMade(to, made);
    throw;
  }
}

// Gives the finished copy at the unnamed file `fd` the name `to` in place of whatever stands
// there: linked under a temporary name beside it (removed by a signal meanwhile), then renamed
// over it in one step, which replaces a link rather than what it leads to.
void NameUnnamedOver(int fd, const std::string& to) {
  struct stat made;
  if (Retried([&] { return ::fstat(fd, &made); }) != 0) RaiseErrno(errno, to);
  TemporaryFile temp;
  if (!NameTemporaryBeside(to, fd, made, temp)) RaiseErrno(errno, to);
  if (Retried([&] { return ::rename(temp.name.c_str(), to.c_str()); }) != 0) {
    const int error = errno;
    RemoveIfStillMade(temp.name, made);
    SignalCleanup::Disarm();
    RaiseErrno(error, to);
  }
  SignalCleanup::Disarm();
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
  const struct stat made_info = StatFd(fd, to);
  if (naming == Naming::kOver) {
    NameUnnamedOver(fd.get(), to);
  } else if (NameUnnamed(fd.get(), to) != 0) {
    if (errno == EEXIST) return false;  // taken meanwhile: the copy goes with the descriptor
    RaiseErrno(errno, to);
  }
  NamedOnDisk(to, made_info, naming);
  // Named, and on the disk since the flushes: a failing close now would report a copy that is
  // whole as not made. The descriptor goes with `fd`.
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
  TemporaryFile temp;
  const int made = MakeTemporaryBeside(to, temp);
  if (made < 0) RaiseErrno(errno, to);
  const struct stat& made_info = temp.made;
  UniqueFd fd(made);
  bool named = false;
  try {
    FillCopy(fd.get(), source, info, from, to);
    fd.Close(to);
    named = naming == Naming::kOver ? RenamedOver(temp.name, to) : RenameToFreeName(temp.name, to);
  } catch (const Exception&) {
    SignalCleanup::Disarm();
    RemoveIfStillMade(temp.name, made_info);
    throw;
  }
  SignalCleanup::Disarm();
  if (!named) {
    RemoveIfStillMade(temp.name, made_info);
    return false;
  }
  NamedOnDisk(to, made_info, naming);
  return true;
}

}  // namespace

void CopyFileOver(const UniqueFd& source, const std::string& from, const std::string& to) {
  const struct stat info = StatFd(source, from);
  // Only a plain file: the bytes of any other are gone once read.
  if (!S_ISREG(info.st_mode)) RaiseIoError(kCodeAccessDenied, from);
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

}  // namespace quorvel
