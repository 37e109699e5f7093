// The file and console services Quorvel needs, behind one small interface.
//
// One backend per platform implements Env (env-posix.cc, env-win32.cc); shared code never asks
// which one it runs on. Every operation either succeeds or raises EInOutError with the I/O
// result code that the backend's single error converter derived from the operating system's
// error. Handles are RAII: destroying an open handle releases it and never raises, which is
// how a failed operation lets go of its files.
#ifndef QUORVEL_PLATFORM_ENV_H_
#define QUORVEL_PLATFORM_ENV_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace quorvel {

// Names one file on one volume, whatever path leads to it.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What a look at a name finds under it, links followed.
struct NameFacts {
  enum class Kind {
    kFree,          // nothing has the name
    kFile,          // a plain file, or a link that leads to one
    kFolder,        // a folder, or a link that leads to one
    kDanglingLink,  // a link that leads to nothing
    kOther,         // a device, a pipe, a socket
  };
  Kind kind = Kind::kFree;
  std::uint64_t size = 0;  // a plain file's, in bytes
  FileIdentity identity;   // a plain file's or a folder's
};

// A run's lock on a file it has open, which tells other runs of Quorvel that it uses the file:
// any number of runs may hold it shared, one alone exclusive.
enum class LockKind { kShared, kExclusive };

// What an attempt to take a lock found (RandomAccessFile::Lock).
enum class Locked {
  kTaken,    // this run holds the lock now
  kHeld,     // another run still held one that keeps it out when the wait was over
  kNoLocks,  // the file system keeps no locks (ENOLCK, EOPNOTSUPP): nothing is held
};

// The game file, opened for reading (and, for the patch, writing) and used by absolute position;
// a layout file so too, where a write in place through its name was cut off and is put back.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  // The file's length in bytes now.
  virtual std::uint64_t Size() const = 0;
  // Reads exactly `size` bytes at `offset`; fewer because the file ends first raises code 100.
  virtual void ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) = 0;
  // Writes exactly `size` bytes at `offset`, straight to the system; a short write raises 101.
  virtual void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) = 0;
  // Makes the file hold room for `size` bytes at `offset`, without changing its bytes or length
  // (a sparse file has none there yet), so that a full disk is met before the first write.
  // Where the system cannot tell, nothing happens; no room raises "Disk full".
  virtual void Reserve(std::uint64_t offset, std::size_t size) = 0;
  virtual FileIdentity Identity() const = 0;
  // Copies the whole file, from its first byte whatever was read or written before, to the free
  // name `to`, with its mode and times: the copy gets its name only once every byte is written
  // and on the disk, so that after any failure, signal, console event or crash the name holds
  // the whole copy or nothing. Returns false, and makes nothing, where the name is taken by
  // anything at all (a file, a link, a dangling one too, a folder; on a file system that ignores
  // letter case, in any case): what stands there is never replaced. Failures raise EInOutError,
  // and nothing is left under either name. The file stays open.
  virtual bool CopyToFreeName(const std::string& to) = 0;
  // Cuts or extends the file to `length` bytes.
  virtual void Truncate(std::uint64_t length) = 0;
  // Puts every byte written so far on the disk, so that a crash or a power cut cannot take any
  // of them back.
  virtual void Sync() = 0;
  // Takes this run's lock of `kind` on the file, in place of the one this opening holds already
  // (shared to exclusive, or back: not in one step, so another run may take it in between),
  // waiting up to `wait` while another run holds one that keeps it out (zero: one try). The lock
  // binds only runs that ask for it too: reads and writes through any opening go on as before.
  // It lives until Close or the handle's end, or until the process ends, however it ends (the
  // system lets it go then), and is this opening's alone: another opening of the same file in
  // this very run is kept out by it as another run's would be. A failure of the lock call other
  // than the file system's lack of locks raises EInOutError.
  virtual Locked Lock(LockKind kind, std::chrono::milliseconds wait) = 0;
  // The process number of another process that holds a lock on the file now, where the system
  // tells it (Linux: /proc/locks, in this run's namespace); nothing where it cannot be told.
  virtual std::optional<unsigned> LockHolder() const { return std::nullopt; }
  virtual void Close() = 0;
};

// A text file read front to back.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;
  // Reads up to `size` bytes; returns 0 only at the end of the input.
  virtual std::size_t Read(std::uint8_t* data, std::size_t size) = 0;
  virtual FileIdentity Identity() const = 0;
  // Copies the whole file, from its first byte whatever was read before, to `to`, with its mode
  // and times, in place of whatever file or link stands under `to` (a link is replaced, never
  // followed): the copy is made under a temporary name beside `to` and then renamed over it in
  // one step, so that after any failure, signal, console event or crash `to` holds what it held
  // or the whole copy. A folder under `to` is refused (code 5), and so is a copy of what is no
  // plain file (a pipe, a device: what it gave is gone). Failures raise EInOutError, and leave
  // no temporary name behind. The file stays open.
  virtual void CopyOver(const std::string& to) = 0;
  virtual void Close() = 0;
};

// What a name opened for new content led to.
enum class OutputKind {
  kNewFile,       // a free name: the open made the file
  kExistingFile,  // a file on disk, whose text Replace replaces
  // A device, a pipe or another stream (standard output's own file too), which takes the text
  // as it comes: such a write may wait on its reader without end, so no hold may cover it.
  kStream,
};

// A layout file opened by name for new content: the export opens it before gp2.exe, so that a
// problem with the name is the one reported, and gives it its whole text at the end.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // The file the name led to when it was opened (a new one when the name was free).
  virtual FileIdentity Identity() const = 0;
  virtual OutputKind Kind() const = 0;
  // The text a kExistingFile holds now, to read front to back: through this very opening where
  // it may be read (Windows, which then opens the name no second time to read it), else through
  // the name opened for reading as Env::OpenForReading does, failing as that does. Let go before
  // Replace.
  virtual std::unique_ptr<SequentialFile> OldText() = 0;
  // Makes `content` the file's whole content and closes it. Until this is called the file is as
  // it was; a file the open created for a free name is removed again if the handle goes before
  // Replace succeeded (or a signal ends the process first). How the content is put in place is
  // the backend's: it keeps what the old file was (owner, mode, links, ACLs, attributes) and, where
  // the system allows it, replaces it in one step, so that a failure leaves the old text whole.
  // A file on disk holds the text on the disk, its name in its folder too, before this returns;
  // one written in place keeps a journal beside its name meanwhile (base/in_place_journal.h), so
  // that a write ended by force is put back by the next run.
  virtual void Replace(std::string_view content) = 0;
};

// While it lives, the requests from outside to end the process (Ctrl-C, SIGTERM, SIGHUP; on
// Windows Ctrl-C, Ctrl-Break and the closing of the console window) wait: a write of several
// steps ends whole, and the request is acted on when the hold goes. A request ignored at start
// (nohup) stays ignored.
class InterruptionHold {
 public:
  virtual ~InterruptionHold() = default;
};

class Env {
 public:
  virtual ~Env() = default;
  // Holds the requests to end the process for as long as the result lives. Each platform's
  // backend holds them; a test double that runs no process of its own may hold nothing (null).
  virtual std::unique_ptr<InterruptionHold> HoldInterruptions() = 0;
  // From now on, when a request from outside ends the run (those an InterruptionHold holds),
  // `line` is written where messages go, with its line end, before the process ends as the
  // request asks: what the run leaves, as it stands now. A request held back meets the line set
  // before the hold went. A test double that runs no process of its own writes nothing.
  virtual void SetInterruptedLine(std::string_view line) = 0;
  // The line that takes the place of the one above at the moment the next OutputFile::Replace
  // has put its text in place: in one step with the naming of a new file, so that a request
  // from outside meets the file there and this line, or neither. (A file that stands already
  // is replaced by the operation under an InterruptionHold, with the same effect.)
  virtual void SetInterruptedLineOnceWritten(std::string_view line) = 0;
  // Opens an existing file for reading and writing, shared with other programs; never creates
  // or truncates it. A file without any write permission counts as write-protected (code 5), and
  // so does anything but a regular file (a device, a FIFO): it must not take the patch's bytes.
  virtual std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) = 0;
  // Opens an existing file for reading only, shared with other programs (a running game
  // included), so that a write-protected file can be read too; the system refuses WriteAt on it.
  // Like OpenReadWrite, it refuses anything but a regular file with code 5.
  virtual std::unique_ptr<RandomAccessFile> OpenReadOnly(const std::string& path) = 0;
  // Opens an existing file for reading.
  virtual std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) = 0;
  // Makes the file `path`, whose name must be free, with `bytes` as its whole content, and puts
  // it on the disk: its bytes, then its name in its folder, are flushed before this returns, so
  // that a power cut afterwards leaves it whole. A failure removes what was made, and raises.
  virtual void MakeFileOnDisk(const std::string& path, std::string_view bytes) = 0;
  // Removes the file `path` (a name already free is no failure) and puts the removal on the
  // disk, its folder flushed, so that a power cut afterwards cannot bring it back.
  virtual void RemoveFileOnDisk(const std::string& path) = 0;
  // The plain files under a temporary name of Quorvel's (temp_names.h) in the folder that
  // `folder` begins the names of ("" the working folder, "saves/", "/"; on Windows "saves\\",
  // "C:") whose run is sure to be gone, each as `folder` and its name, in byte order; none
  // where the folder cannot be listed. From this call to its end, this run counts as one that
  // may make such names in that folder. Linux: every run that may make them holds a shared lock
  // on the folder; the names are a gone run's only when this call takes the folder's exclusive
  // lock at once (no run holds it, whatever its process number or namespace), and none are
  // where a live run holds it, or where the folder takes no locks. Windows: no process of that
  // number runs now (one that runs may be that run, or a stranger, and its files stay).
  virtual std::vector<std::string> TemporaryNamesLeftIn(const std::string& folder) = 0;
  // The names in the folder that `folder` begins the names of (as TemporaryNamesLeftIn takes
  // it) that end in `ending` in any case of ASCII letters and are longer than it, whatever
  // stands under them, each as `folder` and its name, in byte order; none where the folder
  // cannot be listed.
  virtual std::vector<std::string> NamesEndingIn(const std::string& folder,
                                                 std::string_view ending) = 0;
  // Opens `path` for new content, following links as the system does, and creates it when the
  // name is free. Fails as opening `path` for writing would: code 3 when its folder does not
  // exist or the name can name no file (WhyNoFileName: a device's, a blank one), code 5 when it
  // is a folder or a write-protected file (also for root). A name that KeepStandardOutputFor
  // found to be standard output's own file is written through standard output, as a stream.
  virtual std::unique_ptr<OutputFile> OpenOutput(const std::string& path) = 0;
  // What stands under `path` now, links followed (a link to nothing is told as one). A failure
  // to look, other than a missing name or folder, raises EInOutError.
  virtual NameFacts LookAt(const std::string& path) = 0;
  // Whether this user may make a new file in the folder `folder` now: false where the folder
  // bars it (its rights, a read-only disk), so that a failure there can name the folder as its
  // cause. True where it cannot be told.
  virtual bool MayMakeFilesIn(const std::string& folder) = 0;
  // Why `path` names no file on this system, where it cannot name one: a name the system keeps
  // for a device (Windows: "aux.txt", "COM1", "nul.txt"), or a name that is blank (Windows drops
  // the blanks and full stops that end a name, and leaves nothing). Operations refuse such a
  // name with code 3, and the line after the failure's message tells which it is.
  enum class UnfitName { kFits, kDevice, kBlank };
  virtual UnfitName WhyNoFileName(const std::string& path) = 0;
  // The working folder, for a person to read (failures name it); "." where it cannot be told.
  virtual std::string CurrentFolder() = 0;
  // Every name in the working folder that equals `name` but for the case of ASCII letters,
  // `name` itself among them ("GP2.EXE" for "gp2.exe", a game folder copied from DOS), as the
  // folder spells them, in byte order. On Windows too, where the system finds `name` in any case
  // by itself: the copy of the game is named as the folder spells it, and a folder may keep case
  // apart there as well. Empty where the folder cannot be listed: `name` is then used as it is
  // given.
  virtual std::vector<std::string> NamesInAnyCase(const std::string& name) = 0;
  // Where `path` leads to the very file standard output writes to (`-c /dev/stdout`, `-c out.txt
  // >out.txt`; Windows tells a file on disk only, not a pipe), WriteMessageBytes writes to standard
  // error from now on, so that the file or pipe gets the layout text alone. Called before
  // anything is written. Where it cannot be told, nothing changes.
  virtual void KeepStandardOutputFor(const std::string& path) = 0;
  // Writes bytes to standard output (or standard error, after KeepStandardOutputFor), unbuffered,
  // as they are (no line-end translation); a Windows console window gets the same text in UTF-16.
  virtual void WriteMessageBytes(std::string_view bytes) = 0;
};

// The backend of the platform the program was built for.
Env& DefaultEnv();

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_ENV_H_
