// Every road of Quorvel where old games live: on FAT, exFAT and NTFS disks, made as images and
// mounted through Debian's FUSE drivers where this machine allows it (root, /dev/fuse, a loop
// device for exFAT), and, on any machine, in a folder whose calls fail as those file systems
// fail them (support/syscall_faults.cc, QUORVEL_FAULT_LACKS). On each: an export to a new name,
// over its own text and over an edited one (kept in .bak), the first and a later patch (the game
// kept in .orig), -d; and, natively, a kill at every call of a first and a later patch, after
// which the next run must find the game old or new, its copy whole, and nothing else left.
// The game is GP2.EXE, in capitals, as a folder copied from DOS holds it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

#include "support/e2e.h"

namespace quorvel::testing {
namespace {

// A disk the game can live on.
struct Disk {
  const char* name;
  // How its image is made and mounted; kNone: a folder of the scratch disk, whose calls fail as
  // `lacks` says.
  enum class Mount { kNone, kFat, kExfat, kNtfs } mount;
  std::string lacks;  // QUORVEL_FAULT_LACKS for every run there; "" on a mounted disk
};

// The errnos, as each file system answers the calls it lacks (measured on these machines for the
// FUSE drivers; the kernel's vfat driver answers a change of mode or owner with EPERM).
const std::string kExfatLacks = "open_tmpfile=" + std::to_string(EOPNOTSUPP) +
                                ",renameat2=" + std::to_string(EINVAL) +
                                ",linkat=" + std::to_string(EPERM);
const std::string kFusefatLacks =
    kExfatLacks + ",fchmod=" + std::to_string(ENOSYS) + ",fchown=" + std::to_string(ENOSYS) +
    ",cut_nothing=" + std::to_string(EPERM) + ",flistxattr=" + std::to_string(EOPNOTSUPP) +
    ",fallocate=" + std::to_string(EOPNOTSUPP) + ",ioctl=" + std::to_string(ENOTTY);
const std::string kVfatLacks =
    kExfatLacks + ",fchmod=" + std::to_string(EPERM) + ",fchown=" + std::to_string(EPERM);

void PrintTo(const Disk& disk, std::ostream* out) { *out << disk.name; }

// A Windows program's calls are Wine's, which the faults' library does not meet: under Wine the
// mounted disks alone.
const Disk kDisks[] = {
    {"fat", Disk::Mount::kFat, ""},
    {"exfat", Disk::Mount::kExfat, ""},
    {"ntfs", Disk::Mount::kNtfs, ""},
#ifndef QUORVEL_WINE
    {"calls_of_fusefat", Disk::Mount::kNone, kFusefatLacks},
    {"calls_of_vfat", Disk::Mount::kNone, kVfatLacks},
    {"calls_of_exfat", Disk::Mount::kNone, kExfatLacks},
#endif
};

// The output of a command run to make or mount a disk, or "" where it ran and succeeded.
std::string Failed(const std::vector<std::string>& argv) {
  RunOptions options;
  options.time_limit_seconds = 60;
  const RunResult result = RunProgram(argv, "/", options);
  if (result.status == 0) return "";
  return argv[0] + " gave status " + std::to_string(result.status) + ": " + result.out + result.err;
}

// The folder an image is mounted at: "mount-PID" in a scratch folder, PID the test's process.
constexpr std::string_view kMountPrefix = "mount-";

// Whether `folder` is a mount folder of a test process that is gone (killed at its time limit,
// say, before it could unmount).
bool IsLeftOver(const std::filesystem::path& folder) {
  const std::string name = folder.filename().string();
  if (!name.starts_with(kMountPrefix) ||
      !folder.parent_path().filename().string().starts_with("quorvel-test-") ||
      name.size() == kMountPrefix.size() ||
      name.find_first_not_of("0123456789", kMountPrefix.size()) != std::string::npos) {
    return false;
  }
  const pid_t pid = static_cast<pid_t>(std::stol(name.substr(kMountPrefix.size())));
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Unmounts what test processes that are gone left mounted, removes their scratch folders, and
// lets their loop devices go: a test killed from outside runs no destructor.
void RemoveLeftOverMounts() {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (!IsLeftOver(point)) continue;
    // Then its scratch folder, image and all; the loop device below holds the image until let go.
    if (Failed({"/usr/bin/env", "fusermount", "-u", "-z", point}).empty()) {
      std::error_code error;
      std::filesystem::remove_all(std::filesystem::path(point).parent_path(), error);
    }
  }
  const ScratchDir out;
  RunOptions options;
  options.stdout_path = (out / "loops").string();
  RunProgram({"/usr/bin/env", "losetup", "-a"}, "/", options);
  std::ifstream loops(options.stdout_path);
  for (std::string line; std::getline(loops, line);) {
    // "/dev/loop0: [65024]:123 (/tmp/quorvel-test-N/disk.img)", and " (deleted)" inside the
    // brackets once the image is removed.
    const std::size_t open = line.find(" (");
    const std::size_t end = line.find("/disk.img", open);
    if (open == std::string::npos || end == std::string::npos ||
        line.find("/quorvel-test-", open) == std::string::npos) {
      continue;
    }
    const std::filesystem::path image = line.substr(open + 2, end + 9 - open - 2);
    std::error_code error;
    bool gone = line.ends_with(" (deleted))") || !std::filesystem::exists(image, error);
    for (const auto& entry : std::filesystem::directory_iterator(image.parent_path(), error)) {
      gone = gone || IsLeftOver(entry.path());
    }
    if (gone) Failed({"/usr/bin/env", "losetup", "-d", line.substr(0, line.find(':'))});
  }
}

// An image of the disk's file system, mounted at a folder while the object lives, and unmounted
// (its loop device let go) when it goes; what a test killed from outside left mounted is
// unmounted by the next one.
class MountedImage {
 public:
  explicit MountedImage(Disk::Mount mount) {
    if (::geteuid() != 0) {
      why_not_ = "needs root";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_not_ = "no /dev/fuse";
      return;
    }
    RemoveLeftOverMounts();
    const std::string image = (place_ / "disk.img").string();
    std::filesystem::create_directory(folder_);
    {
      const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::ftruncate(fd, 64 << 20) != 0) why_not_ = "no room for an image";
      if (fd >= 0) ::close(fd);
      if (!why_not_.empty()) return;
    }
    const std::string at = folder_.string();
    switch (mount) {
      case Disk::Mount::kFat:
        why_not_ = Run({"mkfs.vfat", image}, {"fusefat", "-o", "rw+", image, at});
        break;
      case Disk::Mount::kExfat: {
        why_not_ = Failed({"/usr/bin/env", "mkfs.exfat", image});
        if (!why_not_.empty()) break;
        const ScratchDir out;
        RunOptions options;
        options.stdout_path = (out / "loop").string();
        const RunResult loop =
            RunProgram({"/usr/bin/env", "losetup", "-f", "--show", image}, "/", options);
        loop_ = ReadFile(out / "loop");
        if (!loop_.empty() && loop_.back() == '\n') loop_.pop_back();
        if (loop.status != 0 || loop_.empty()) {
          why_not_ = "no loop device: " + loop.err;
          loop_.clear();
          break;
        }
        why_not_ = Failed({"/usr/bin/env", "mount.exfat-fuse", loop_, at});
        break;
      }
      case Disk::Mount::kNtfs:
        why_not_ = Run({"mkntfs", "-F", "-Q", image}, {"ntfs-3g", image, at});
        break;
      case Disk::Mount::kNone:
        break;
    }
    mounted_ = why_not_.empty();
  }

  ~MountedImage() {
    if (mounted_) Failed({"/usr/bin/env", "fusermount", "-u", folder_.string()});
    if (!loop_.empty()) Failed({"/usr/bin/env", "losetup", "-d", loop_});
  }

  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  // Why it is not mounted, or "".
  const std::string& WhyNot() const { return why_not_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  // Makes the image with `make`, then mounts it with `mount`: "", or what failed.
  static std::string Run(std::vector<std::string> make, std::vector<std::string> mount) {
    make.insert(make.begin(), "/usr/bin/env");
    mount.insert(mount.begin(), "/usr/bin/env");
    std::string failed = Failed(make);
    return failed.empty() ? Failed(mount) : failed;
  }

  ScratchDir place_;
  std::filesystem::path folder_ = place_ / (std::string(kMountPrefix) + std::to_string(::getpid()));
  std::string loop_;
  bool mounted_ = false;
  std::string why_not_;
};

// A run on these disks takes well under a second; one that hangs fails the test this soon.
constexpr int kRunLimit = 30;

const std::string kGame = "GP2.EXE";
const std::string kCopy = "GP2.EXE.orig";
const std::string kCopyKept = "A copy of GP2.EXE as it was is kept in GP2.EXE.orig.\r\n";

// The sample game's layout text with one value edited by hand (F1's x, line 168).
std::string EditedLayout() {
  std::string text = GoldenLayout();
  const std::size_t at = text.find("x=25972 y=16232");
  if (at != std::string::npos) text.replace(at, 7, "x=300");
  return text;
}

class FileSystemTest : public ::testing::TestWithParam<Disk> {
 public:
  void SetUp() override {
    const Disk& disk = GetParam();
    if (disk.mount == Disk::Mount::kNone) {
      folder_ = scratch_.path();
      return;
    }
#ifdef QUORVEL_WINE
    if (std::string(QUORVEL_WINE_PREFIX) != "") {
      GTEST_SKIP() << "SKIPPED: the 32-bit Wine runs in its own root, slowly: 64-bit only";
    }
#endif
    image_.emplace(disk.mount);
    if (!image_->WhyNot().empty()) {
      GTEST_SKIP() << "SKIPPED: cannot mount a " << disk.name << " disk here (" << image_->WhyNot()
                   << ")";
    }
    folder_ = image_->Folder();
    // A disk of its own, not the folder under it.
    struct stat disk_info {};
    struct stat under {};
    ASSERT_EQ(::stat(folder_.c_str(), &disk_info), 0);
    ASSERT_EQ(::stat(folder_.parent_path().c_str(), &under), 0);
    ASSERT_NE(disk_info.st_dev, under.st_dev) << "not mounted";
  }

  // The environment of every run on this disk.
  std::vector<std::string> Environment() const {
#ifdef QUORVEL_WINE
    return {};
#else
    if (GetParam().lacks.empty()) return {};
    return {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
            "QUORVEL_FAULT_LACKS=" + GetParam().lacks};
#endif
  }

  // Runs quorvel there: the shipped build on a mounted disk, the same sources linked dynamically
  // where the calls are made to fail.
  RunResult Run(const std::vector<std::string>& arguments,
                std::vector<std::string> more_environment = {}) const {
    RunOptions options;
    options.time_limit_seconds = kRunLimit;
    options.environment = Environment();
    options.environment.insert(options.environment.end(), more_environment.begin(),
                               more_environment.end());
    std::vector<std::string> argv = kToolCommand;
#ifndef QUORVEL_WINE
    if (!options.environment.empty()) argv = {QUORVEL_DYNAMIC_BINARY};
#endif
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunTool(argv, folder_, options);
  }

  std::filesystem::path Path(const std::string& name) const { return folder_ / name; }
  std::vector<std::string> Listing() const { return FolderNames(folder_); }

  // Empties the folder; files are made anew, never cut down (FAT's FUSE driver writes no byte
  // into a file cut to nothing).
  void Clear() const {
    for (const std::string& name : Listing()) std::filesystem::remove_all(Path(name));
  }

  RunResult RunHere(const std::vector<std::string>& argv, const RunOptions& options) const {
    return RunProgram(argv, folder_, options);
  }

 private:
  ScratchDir scratch_;
  std::optional<MountedImage> image_;
  std::filesystem::path folder_;
};

ino_t InodeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

std::string Exported(const std::string& name, bool kept = false) {
  std::string text = kBannerBlock + "File \"" + name + "\" created succesfully.\r\n";
  if (kept) text += "The text " + name + " held before is kept in " + name + ".bak.\r\n";
  return text;
}

TEST_P(FileSystemTest, EveryRoad) {
  const std::vector<std::uint8_t> game = SampleGameBytes();
  WriteBytes(Path(kGame), game);

  // A new name, then over its own text: nothing to keep.
  RunResult result = Run({"-c", "layout.txt"});
  EXPECT_EQ(result.out, Exported("layout.txt"));
  EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
  if (GetParam().mount == Disk::Mount::kNone) {
    // A disk with modes of its own: the new file has a new file's, as the umask makes it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(Path("layout.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
  result = Run({"-c", "layout.txt"});
  EXPECT_EQ(result.out, Exported("layout.txt"));
  EXPECT_EQ(Listing(), (std::vector<std::string>{kGame, "layout.txt"}));

  // Over an edited text, which is kept in layout.txt.bak. On a disk that gives every file the
  // same mode and owner, a new file can be all the old one was: it takes its place in one step.
  std::filesystem::remove(Path("layout.txt"));
  WriteFile(Path("layout.txt"), EditedLayout());
  const ino_t edited = InodeOf(Path("layout.txt"));
  result = Run({"-c", "layout.txt"});
  EXPECT_EQ(result.out, Exported("layout.txt", true));
  if (GetParam().mount != Disk::Mount::kNone) {
    EXPECT_NE(InodeOf(Path("layout.txt")), edited) << "written in place, not in one step";
  }
  EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
  EXPECT_EQ(ReadFile(Path("layout.txt.bak")), EditedLayout());

  // -d, then the first patch with the edited text, which keeps the game as it was.
  result = Run({"-d", "layout.txt.bak"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("\r\nLine 168 F1 x=: 25972 -> 300\r\n"), std::string::npos)
      << result.out;
  result = Run({"-p", "layout.txt.bak"});
  EXPECT_EQ(result.out, kBannerBlock + kPatchedLine + kCopyKept);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(ReadBytes(Path(kCopy)) == game);
  EXPECT_FALSE(ReadBytes(Path(kGame)) == game);
  // The patched game exports the edited text.
  result = Run({"-c", "check.txt"});
  EXPECT_EQ(result.out, Exported("check.txt"));
  EXPECT_EQ(ReadFile(Path("check.txt")), EditedLayout());

  // A later patch, back to the old values; the copy stays as it is.
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + kPatchedLine);
  EXPECT_TRUE(ReadBytes(Path(kCopy)) == game);
  result = Run({"-c", "check.txt"});
  EXPECT_EQ(result.out, Exported("check.txt", true));
  EXPECT_EQ(ReadFile(Path("check.txt")), GoldenLayout());
  result = Run({"-d", "layout.txt"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.ends_with("No value would change.\r\n")) << result.out;
  EXPECT_EQ(Listing(), (std::vector<std::string>{kGame, kCopy, "check.txt", "check.txt.bak",
                                                 "layout.txt", "layout.txt.bak"}));
}

#ifndef QUORVEL_WINE
// A patch killed at each of its calls in turn (`copy_before`: whether the game's copy stands
// already), then the next run, an export: the game is old or new, never mixed; once new, its
// copy holds the old game whole; and nothing but the files of the player and of those runs is
// left.
void KillAtEveryCall(FileSystemTest& test, bool copy_before,
                     const std::function<RunResult(long, long*)>& patch,
                     const std::function<RunResult()>& next) {
  const std::vector<std::uint8_t> game = SampleGameBytes();
  const auto setup = [&] {
    test.Clear();
    WriteBytes(test.Path(kGame), game);
    if (copy_before) WriteBytes(test.Path(kCopy), game);
    WriteFile(test.Path("layout.txt"), EditedLayout());
  };
  setup();
  long calls = 0;
  const RunResult clean = patch(0, &calls);
  ASSERT_EQ(clean.status, 0) << clean.out;
  ASSERT_GT(calls, 10);
  const std::vector<std::uint8_t> patched = ReadBytes(test.Path(kGame));
  ASSERT_FALSE(patched == game);
  int old_games = 0;
  int new_games = 0;
  for (long k = 1; k <= calls; ++k) {
    SCOPED_TRACE("killed at call " + std::to_string(k));
    setup();
    const RunResult killed = patch(k, nullptr);
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out;
    const RunResult after = next();
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_TRUE(after.out.ends_with("File \"next.txt\" created succesfully.\r\n")) << after.out;
    const std::vector<std::uint8_t> now = ReadBytes(test.Path(kGame));
    EXPECT_TRUE(now == game || now == patched) << "the game mixed";
    const bool copied = std::filesystem::exists(test.Path(kCopy));
    if (copied) {
      EXPECT_TRUE(ReadBytes(test.Path(kCopy)) == game) << "the copy not whole";
    }
    EXPECT_TRUE(copied || now == game) << "patched with no copy of the game as it was";
    std::vector<std::string> left = {kGame, "layout.txt", "next.txt"};
    if (copied) left.insert(left.begin() + 1, kCopy);
    EXPECT_EQ(test.Listing(), left);
    ++(now == game ? old_games : new_games);
  }
  std::printf("[file systems] %s, %s patch killed at each of %ld calls: %d old, %d new\n",
              test.GetParam().name, copy_before ? "a later" : "the first", calls, old_games,
              new_games);
  EXPECT_GT(old_games, 0);
  EXPECT_GT(new_games, 0);
}

// Runs the dynamically linked quorvel there with the faults' library: killed at call `kill_at`
// (0: never), with the count of calls left in `calls`.
RunResult RunKilledAt(FileSystemTest& test, const std::vector<std::string>& arguments, long kill_at,
                      long* calls) {
  const ScratchDir report_dir;
  const std::string report = (report_dir / "report").string();
  std::vector<std::string> environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                                          "QUORVEL_FAULT_AT=" + std::to_string(kill_at),
                                          "QUORVEL_FAULT_SIGNAL=9",
                                          "QUORVEL_FAULT_REPORT=" + report};
  if (!test.GetParam().lacks.empty()) {
    environment.push_back("QUORVEL_FAULT_LACKS=" + test.GetParam().lacks);
  }
  RunOptions options;
  options.time_limit_seconds = kRunLimit;
  options.environment = environment;
  std::vector<std::string> argv = {QUORVEL_DYNAMIC_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  RunResult result = test.RunHere(argv, options);
  if (calls != nullptr && std::filesystem::exists(report)) *calls = std::stol(ReadFile(report));
  return result;
}

TEST_P(FileSystemTest, AKillAtEveryCallOfAFirstPatch) {
  KillAtEveryCall(
      *this, false,
      [&](long k, long* calls) {
        return RunKilledAt(*this, {"-p", "layout.txt"}, k, calls);
      },
      [&] {
        return Run({"-c", "next.txt"});
      });
}

TEST_P(FileSystemTest, AKillAtEveryCallOfALaterPatch) {
  KillAtEveryCall(
      *this, true,
      [&](long k, long* calls) {
        return RunKilledAt(*this, {"-p", "layout.txt"}, k, calls);
      },
      [&] {
        return Run({"-c", "next.txt"});
      });
}

// An export killed at each of its calls in turn, to a new name and over an edited text, then the
// next run: the layout file is absent or whole (old or new), its .bak absent or the old text
// whole, and kept whenever the new text is in; nothing else is left.
TEST_P(FileSystemTest, AKillAtEveryCallOfAnExport) {
  for (const bool over_edited : {false, true}) {
    const auto setup = [&] {
      Clear();
      WriteBytes(Path(kGame), SampleGameBytes());
      if (over_edited) WriteFile(Path("layout.txt"), EditedLayout());
    };
    setup();
    long calls = 0;
    ASSERT_EQ(RunKilledAt(*this, {"-c", "layout.txt"}, 0, &calls).status, 0);
    ASSERT_GT(calls, 10);
    int new_texts = 0;
    int put_back = 0;
    for (long k = 1; k <= calls; ++k) {
      SCOPED_TRACE((over_edited ? "over an edited text, killed at call " : "killed at call ") +
                   std::to_string(k));
      setup();
      EXPECT_EQ(RunKilledAt(*this, {"-c", "layout.txt"}, k, nullptr).status, 128 + SIGKILL);
      const RunResult after = Run({"-c", "next.txt"});
      EXPECT_TRUE(after.out.ends_with("File \"next.txt\" created succesfully.\r\n")) << after.out;
      std::vector<std::string> left = {kGame, "next.txt"};
      // Cut off around a write in place (where a new file cannot take the old one's mode, say):
      // the next run that reads the file puts its old text back, or removes the journal.
      if (std::filesystem::exists(Path("layout.txt.journal"))) {
        const RunResult patch = Run({"-p", "layout.txt"});
        EXPECT_EQ(patch.status, 0) << patch.out;
        left.push_back(kCopy);
        ++put_back;
      }
      const bool named = std::filesystem::exists(Path("layout.txt"));
      const bool kept = std::filesystem::exists(Path("layout.txt.bak"));
      if (named) {
        const std::string text = ReadFile(Path("layout.txt"));
        EXPECT_TRUE(text == GoldenLayout() || (over_edited && text == EditedLayout()))
            << "a layout file not whole, " << text.size() << " bytes";
        if (text == GoldenLayout()) ++new_texts;
        EXPECT_TRUE(!over_edited || text == EditedLayout() || kept) << "the edits lost";
        left.push_back("layout.txt");
      }
      EXPECT_TRUE(named || !over_edited) << "the edited text gone";
      if (kept) {
        EXPECT_EQ(ReadFile(Path("layout.txt.bak")), EditedLayout());
        left.push_back("layout.txt.bak");
      }
      std::sort(left.begin(), left.end());
      EXPECT_EQ(Listing(), left);
    }
    std::printf(
        "[file systems] %s, an export %s killed at each of %ld calls: %d new texts, %d left "
        "its write's journal, each cleared by the next run\n",
        GetParam().name, over_edited ? "over an edited text" : "to a new name", calls, new_texts,
        put_back);
    EXPECT_GT(new_texts, 0);
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Disks, FileSystemTest, ::testing::ValuesIn(kDisks),
                         [](const ::testing::TestParamInfo<Disk>& disk) {
                           return std::string(disk.param.name);
                         });

}  // namespace
}  // namespace quorvel::testing
