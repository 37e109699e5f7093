// What a run of quorvel costs besides its own work: the system calls of the export's one-step road
// (over an existing layout file) and of the patch, made in the same order on the same files (the
// flushes and the patch's journal among them), with a text made once by copying instead of
// formatting, and nothing parsed. Linked as quorvel is.
//   same_calls export LAYOUT    (LAYOUT exists; it is replaced by a text as long as an export)
//   same_calls patch LAYOUT     (LAYOUT is read to its end; gp2.exe's stretches written back)
// The stretches are those of the sample game's map (src/patchmap/patch_map.cc).

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

namespace {

struct Stretch {
  off_t offset;
  size_t size;
};
constexpr Stretch kStretches[] = {
    {0xE4CD6, 2104}, {0xE92AB, 104}, {0xEA3A2, 1}, {0x1394B8, 2499}, {0x15D380, 1454}};
constexpr size_t kStretchBytes = 2104 + 104 + 1 + 2499 + 1454;
constexpr size_t kTextSize = 20151;  // an export of the sample game

char g_stretches[kStretchBytes];
char g_text[kTextSize];

void Say(const char* text) { (void)!::write(1, text, strlen(text)); }

void HoldSignals(bool hold, sigset_t* previous) {
  sigset_t held;
  sigemptyset(&held);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, number);
  ::sigprocmask(hold ? SIG_BLOCK : SIG_SETMASK, hold ? &held : previous, hold ? previous : nullptr);
}

void Handle(int) {}

// The look for a cut-off patch's journal, and for leftovers in `folder`.
void LookForLeftovers(const char* folder) {
  struct stat journal;
  ::stat("gp2.exe.journal", &journal);
  DIR* const listing = ::opendir(folder);
  while (listing != nullptr && ::readdir(listing) != nullptr) {
  }
  if (listing != nullptr) ::closedir(listing);
}

// A folder's names on the disk.
void SyncFolder(const char* folder) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  ::fsync(fd);
  ::close(fd);
}

// Reads the stretches into g_stretches, or writes them back from there, one transfer each.
int MoveStretches(int game, bool write) {
  size_t at = 0;
  for (const Stretch& stretch : kStretches) {
    const ssize_t moved = write ? ::pwrite(game, g_stretches + at, stretch.size, stretch.offset)
                                : ::pread(game, g_stretches + at, stretch.size, stretch.offset);
    if (moved != static_cast<ssize_t>(stretch.size)) return 1;
    at += stretch.size;
  }
  return 0;
}

int Export(const char* name) {
  Say("\r\nQuorvel 1.04\r\n\r\n");
  const int layout = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat info, named, output;
  ::fstat(layout, &info);
  ::lstat(name, &named);
  ::fstat(1, &output);
  int flags = 0;
  ::ioctl(layout, FS_IOC_GETFLAGS, &flags);
  ::flistxattr(layout, nullptr, 0);
  const int game = ::open("gp2.exe", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat game_info;
  ::fstat(game, &game_info);
  LookForLeftovers(".");
  if (MoveStretches(game, false) != 0) return 1;
  ::close(game);
  const int fresh = ::open(".", O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0600);
  ::flistxattr(fresh, nullptr, 0);
  struct stat made;
  ::fstat(fresh, &made);
  ::fchmod(fresh, info.st_mode & 07777);
  ::fstat(fresh, &made);
  memset(g_text, 'q', sizeof g_text);  // the text, made without formatting
  if (::write(fresh, g_text, sizeof g_text) != static_cast<ssize_t>(sizeof g_text)) return 1;
  ::fsync(fresh);
  const std::string temp = "./.same-calls-" + std::to_string(::getpid()) + ".tmp";
  sigset_t previous;
  HoldSignals(true, &previous);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) ::signal(number, Handle);
  HoldSignals(false, &previous);
  const std::string self = "/proc/self/fd/" + std::to_string(fresh);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) return 1;
  ::close(fresh);
  ::close(layout);
  ::lstat(name, &named);
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name, RENAME_EXCHANGE) != 0) return 1;
  ::unlink(temp.c_str());
  SyncFolder(".");
  Say("File \"layout\" created succesfully.\r\n");
  return 0;
}

int Patch(const char* name) {
  Say("\r\nQuorvel 1.04\r\n\r\n");
  const int layout = ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  ::fstat(layout, &info);
  ::flock(layout, LOCK_SH);
  const int game = ::open("gp2.exe", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat game_info;
  ::fstat(game, &game_info);
  LookForLeftovers(".");
  char chunk[8 * 1024];
  while (::read(layout, chunk, sizeof chunk) > 0) {
  }
  ::close(layout);
  if (MoveStretches(game, false) != 0) return 1;
  for (const Stretch& stretch : kStretches) {
    ::fallocate(game, FALLOC_FL_KEEP_SIZE, stretch.offset, static_cast<off_t>(stretch.size));
  }
  sigset_t previous;
  HoldSignals(true, &previous);
  // The journal: the old and new stretches, on the disk before the first write.
  const int journal =
      ::open("gp2.exe.journal", O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
  struct stat journal_info;
  ::fstat(journal, &journal_info);
  static char journal_bytes[2 * kStretchBytes + 60];
  if (::write(journal, journal_bytes, sizeof journal_bytes) != sizeof journal_bytes) return 1;
  ::fsync(journal);
  ::close(journal);
  SyncFolder(".");
  if (MoveStretches(game, true) != 0) return 1;
  ::fsync(game);
  ::unlink("gp2.exe.journal");
  SyncFolder(".");
  HoldSignals(false, &previous);
  ::close(game);
  Say("GP2.EXE patched succesfully.\r\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);  // as quorvel's main does
  if (argc != 3) return 2;
  const std::string road = argv[1];
  if (road == "export") return Export(argv[2]);
  if (road == "patch") return Patch(argv[2]);
  return 2;
}
