#include "platform/output-posix.h"

#include <fcntl.h>  // FALLOC_FL_KEEP_SIZE
#ifdef __linux__
#include <linux/fs.h>  // RENAME_EXCHANGE, where the C library does not give it
#endif
#include <stdio.h>  // RENAME_EXCHANGE
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "base/in_place_journal.h"
#include "platform/attributes-posix.h"
#include "platform/files-posix.h"
#include "platform/interrupts-posix.h"
#include "platform/links-posix.h"
#include "platform/output_roads.h"
#include "platform/temp_files-posix.h"

namespace quorvel {
namespace {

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

// How the new text of a layout file is put in place (output_roads.h) is chosen once, when the
// name is opened (OpenOutput), from what the name leads to; each road is one function of
// PosixOutputFile: WriteStream, NameNewFile (an unnamed file named when whole),
// ReplaceInOneStep, WriteInPlace (room reserved first).

// Whether `info`, the file at `fd` that a name leads to, can be replaced by a new file under its
// name and keep everything: the name itself (`named`, its lstat, null where it could not be
// taken) is the file (not a link to it), its only name, and it has no ACL or other attribute to
// lose, nor chattr flags that could not be read.
bool SuitsOneStep(const struct stat* named, int fd, const struct stat& info,
                  const std::optional<int>& flags) {
  return named != nullptr && S_ISREG(named->st_mode) && IdentityOf(*named) == IdentityOf(info) &&
         info.st_nlink == 1 && flags.has_value() && !HasExtendedAttributes(fd);
}

class PosixOutputFile final : public OutputFile {
 public:
  // `fd` is open on the file `path` leads to, or, for kNewFile, on the file this run made:
  // unnamed, or under `made_path` (a dangling link's target, or, where the file system makes no
  // unnamed files, a temporary name beside the name: `renamed` then), which is removed again if
  // the text does not get there whole.
  PosixOutputFile(std::string path, UniqueFd fd, const struct stat& info, Road road,
                  std::string made_path = "", int own_fd = -1, int flags = 0, bool renamed = false)
      : path_(std::move(path)),
        fd_(std::move(fd)),
        info_(info),
        road_(road),
        made_path_(std::move(made_path)),
        own_fd_(own_fd),
        flags_(flags),
        renamed_(renamed) {
    if (!made_path_.empty()) SignalCleanup::Arm(made_path_, info_);
  }

  ~PosixOutputFile() override {
    if (made_path_.empty()) return;
    { UniqueFd discard(std::move(fd_)); }
    RemoveIfStillMade(made_path_, info_);
    SignalCleanup::Disarm();
  }

  FileIdentity Identity() const override { return IdentityOf(info_); }
  OutputKind Kind() const override { return KindOf(road_); }
  std::unique_ptr<SequentialFile> OldText() override { return OpenToRead(path_); }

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

  // The text is written whole into the file this run made and put on the disk, which then gets
  // its name, its folder flushed after: a kill or a power cut on the way leaves no half-written
  // layout file. Should the name have been taken meanwhile, it is an existing file now, and the
  // text takes that file's road.
  void NameNewFile(std::string_view content) {
    WriteAllAt(fd_.get(), content, path_);
    // On the disk before it has a name: a power cut never leaves the name on an empty file.
    SyncFd(fd_.get(), path_);
    // The folder the file is named in: a dangling link's target's, or the name's own.
    const std::string folder = FolderOf(made_path_.empty() ? path_ : made_path_);
    {
      // Named, kept and told in one step, as far as a signal can tell.
      const SignalCleanup::Hold hold;
      if (!GetsItsName()) {
        fd_.Close(path_);
        if (renamed_) RemoveIfStillMade(made_path_, info_);
        made_path_.clear();
        SignalCleanup::Disarm();
        OpenOutputFile(path_)->Replace(content);
        return;
      }
      fd_.Close(path_);
      made_path_.clear();  // whole: it stays
      SignalCleanup::Disarm();
      SignalCleanup::TakeLineOnceWritten();
    }
    SyncFolder(folder);
  }

  // Gives the whole new file its name, where that is still free: false where it was taken
  // meanwhile. A dangling link's target has it already.
  bool GetsItsName() const {
    if (renamed_) return RenameToFreeName(made_path_, path_);
    if (!made_path_.empty()) return true;
    if (NameUnnamed(fd_.get(), path_) == 0) return true;
    if (errno != EEXIST) RaiseErrno(errno, path_);
    return false;
  }

  // Writes the new text beside the old file with its owner, group and mode, puts it on the disk,
  // and puts it in the old one's place in one step, the folder flushed after. Returns false,
  // with nothing changed, where that cannot keep everything or the system refuses it for lack
  // of room, rights or a mount.
  bool ReplaceInOneStep(std::string_view content) {
    // The new text's name while it is beside the old file: none yet for an unnamed file.
    TemporaryFile temp;
    UniqueFd fd(OpenUnnamedIn(FolderOf(path_), 0600));
    if (fd.get() < 0 && MakesNoUnnamedFiles(errno)) fd = UniqueFd(MakeTemporaryBeside(path_, temp));
    if (fd.get() < 0) return GivenUp(errno, temp.name);
    struct stat made;
    if (!DropsInheritedAcl(fd.get()) || !HasOwnerAndMode(fd.get(), made) ||
        !TakesFlags(fd.get(), flags_)) {
      return GivenUp(EPERM, temp.name);
    }
    if (const int error = WriteAllOrError(fd.get(), content); error != 0) {
      return GivenUp(error, temp.name);
    }
    // On the disk before it takes the old one's place: a power cut leaves the old text or
    // the whole new one.
    if (Retried([&] { return ::fsync(fd.get()); }) != 0) return GivenUp(errno, temp.name);
    if (temp.name.empty() && !NameTemporaryBeside(path_, fd.get(), made, temp)) {
      return GivenUp(errno, std::string());  // named nowhere: nothing to remove
    }
    const std::string& name = temp.name;
    if (CloseFd(fd.Release()) != 0) return GivenUp(errno, name);
    // The old file is let go before the swap, so that nothing can fail once the new text is in.
    if (CloseFd(fd_.Release()) != 0) return GivenUp(errno, name);
    if (!StillTheOldFile()) return GivenUp(EBUSY, name);
    // Swapping leaves the old text under the temporary name to be removed: the same one step
    // as a rename over it, without the write-back ext4 starts for a file renamed over another.
    if (SwapFiles(name, path_) == 0) {
      SignalCleanup::Arm(name, info_);  // the old file is under the temporary name now
      Retried([&] { return ::unlink(name.c_str()); });  // a failure here undoes nothing
    } else if ((errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) ||
               Retried([&] { return ::rename(name.c_str(), path_.c_str()); }) != 0) {
      return GivenUp(errno, name);
    }
    SignalCleanup::Disarm();
    // The swap on the disk before the success line.
    SyncFolder(FolderOf(path_));
    return true;
  }

  // The one-step replacement ends without a change: the new text beside the old file is
  // removed; false (the text goes in place) where `error` says the system lacks room, rights
  // or a mount for it, or every temporary name was taken; otherwise the failure is reported.
  bool GivenUp(int error, const std::string& temp) {
    if (!temp.empty()) Retried([&] { return ::unlink(temp.c_str()); });
    SignalCleanup::Disarm();
    if (!SendsInPlace(error) && error != EEXIST) RaiseErrno(error, path_);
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
    // After the owner: a change of owner clears the set-user-ID and set-group-ID bits. Only
    // where the mode differs: a file system that holds none of its own (FAT) refuses the call,
    // and gives every file the mode the old one has.
    if (fresh.st_uid == info_.st_uid && fresh.st_gid == info_.st_gid &&
        (fresh.st_mode & 07777) == (info_.st_mode & 07777)) {
      return true;
    }
    if (Retried([&] { return ::fchmod(fd, info_.st_mode & 07777); }) != 0) return false;
    return Retried([&] { return ::fstat(fd, &fresh); }) == 0 && fresh.st_uid == info_.st_uid &&
           fresh.st_gid == info_.st_gid && (fresh.st_mode & 07777) == (info_.st_mode & 07777);
  }

  // Writes over the old file from its start and cuts it to the new length. The room is reserved
  // first where the file system can, so that a full disk is met before the first byte changes;
  // an exclusive lock keeps a patch that reads the file (under a shared lock) from seeing half
  // of each text. From the first byte to the flush that puts the text on the disk, signals
  // wait; a write, flush or cut that fails before the cut is made puts the old bytes back.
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
    const bool journalled = old && MadeJournal(*old, content);
    try {
      WriteAllAt(fd_.get(), content, path_);
      // The new start on the disk while the old file's rest is still behind it: until the cut,
      // a failure can put the old start back and have the old text whole.
      SyncFd(fd_.get(), path_);
      if (CutTo(fd_.get(), static_cast<off_t>(content.size())) != 0) RaiseErrno(errno, path_);
    } catch (const Exception& failure) {
      // Where the old text cannot be put back, the journal stays for the next run to do it.
      if (!old || !PutBack(*old)) throw LeftPartlyWritten(failure);
      if (journalled) RemoveJournal();
      throw;
    }
    // Cut: the file holds the whole new text, which a failure to flush the cut leaves there
    // (and the journal too, which the next run then removes).
    SyncFd(fd_.get(), path_);
    if (journalled) RemoveJournal();
    fd_.Close(path_);
  }

  // What writing in place overwrites: the old file's first bytes, as many as the new text has
  // (so no more memory than the text itself), and its length.
  struct OldStart {
    std::string bytes;
    off_t size;
  };

  // Puts the journal of this write (base/in_place_journal.h) on the disk beside the name, before
  // the first byte changes, so that a kill or a power cut in the middle of the write is put back
  // by the next run. Where the text is the old one already, nothing can be left mixed, and no
  // journal is needed. Where the folder has no room or rights for it (the roads that end here
  // often come of such a folder), the write goes on without, as before: the old text is whole in
  // its .bak. Any other failure is raised, the file unchanged.
  bool MadeJournal(const OldStart& old, std::string_view content) const {
    if (static_cast<std::size_t>(old.size) == content.size() && old.bytes == content) return false;
    const int error = MakeFileOnDiskOrError(
        InPlaceJournalName(path_),
        InPlaceJournalBytes(static_cast<std::uint64_t>(old.size), old.bytes, content));
    if (error == 0) return true;
    if (SendsInPlace(error) || error == EEXIST) return false;
    RaiseErrno(error, path_);
  }

  // Removes this write's journal once the file is whole again, old or new; a failure to is no
  // failure of the export's: the next run finds the file whole, and removes the journal.
  void RemoveJournal() const {
    try {
      RemoveFileOnDiskOf(InPlaceJournalName(path_));
    } catch (const Exception&) {
    }
  }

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
    return CutTo(fd_.get(), old.size) == 0;
  }

  // Opens the old file again after a one-step replacement let it go and then gave up.
  void ReopenOldFile() {
    UniqueFd fd = OpenFd(path_, O_WRONLY);
    if (IdentityOf(StatFd(fd, path_)) != IdentityOf(info_)) RaiseIoError(kCodeAccessDenied, path_);
    fd_ = std::move(fd);
  }

  std::string path_;
  UniqueFd fd_;
  struct stat info_;
  Road road_;
  std::string made_path_;  // the name of this run's unfinished file, to remove on failure
  int own_fd_;             // for kStream: this process's descriptor the name led to, or -1
  int flags_;              // for kOneStep: the old file's kept flags, for the new one
  bool renamed_;           // for kNewFile: made under a temporary name, renamed when whole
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
      // Made under a temporary name and renamed when whole, so that the name never holds half
      // a text, whatever ends the run; with the mode an unnamed file would have had (0666 less
      // the umask).
      TemporaryFile temp;
      made = MakeTemporaryBeside(path, temp, 0666);
      if (made < 0) RaiseErrno(errno, path);
      return std::make_unique<PosixOutputFile>(path, UniqueFd(made), temp.made, Road::kNewFile,
                                               temp.name, -1, 0, true);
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

}  // namespace

// The name is opened as given and the kernel follows any link, with its protections; nothing is
// changed yet. The road is chosen here, once.
std::unique_ptr<OutputFile> OpenOutputFile(const std::string& path) {
  const int opened = OpenRaw(path, O_WRONLY);
  if (opened < 0 && errno == ENOENT) return OpenFreeName(path);
  if (opened < 0) RaiseErrno(errno, path);
  UniqueFd fd(opened);
  const struct stat info = StatFd(fd, path);
  if (S_ISREG(info.st_mode) && HasNoWriteBit(info)) RaiseIoError(kCodeAccessDenied, path);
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

}  // namespace quorvel
