// An export onto an existing layout file keeps everything the file was besides its text: owner,
// group, mode, links, ACL and attributes; it writes where the user may write the file but not
// its folder, through links, into devices and FIFOs, over a file mounted on another, and on a
// disk without room or inodes for a second copy. Most cases need root (to hand files to other
// users, to mount); without it they are skipped with a note, and in CI that is a failure.
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/e2e.h"

namespace quorvel::testing {
namespace {

constexpr uid_t kOwner = 1234;
constexpr gid_t kGroup = 1234;
constexpr uid_t kOther = 4321;
constexpr gid_t kShared = 5678;

const std::string kOldText = "a layout edited by hand\r\n";

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// Skips the test with a note, or fails it in CI, where every case must run.
#define NEED(condition, why)                               \
  do {                                                     \
    if (!(condition)) {                                    \
      if (InCi()) FAIL() << "CI cannot run this: " << why; \
      GTEST_SKIP() << why;                                 \
    }                                                      \
  } while (0)

struct stat StatOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// What `command` prints, or "" when it fails.
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[512];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, got);
  return ::pclose(pipe) == 0 ? text : "";
}

class ExportKeepsTest : public QuorvelTest {
 protected:
  void SetUp() override {
    game_ = PutGame();
    const ScratchDir reference;
    WriteBytes(reference / "gp2.exe", game_);
    ASSERT_EQ(RunProgram({QUORVEL_BINARY, "-c", "layout.txt"}, reference.path()).status, 0);
    expected_ = ReadFile(reference / "layout.txt");
  }

  // Runs the export of `name` (as `user`, when given) and expects it to succeed. Where `name`
  // led to a plain file holding another text than the export's, that text is kept byte for byte
  // in NAME.bak, and a line after the success line says so.
  void ExpectExported(const std::string& name, std::optional<RunAs> user = std::nullopt) {
    const std::filesystem::path path = dir_.path() / name;  // an absolute name stays itself
    std::optional<std::string> old;
    if (std::filesystem::is_regular_file(path)) old = ReadFile(path);
    const RunResult result =
        RunProgram({QUORVEL_BINARY, "-c", name}, dir_.path(), RunOptions{"", {}, std::move(user)});
    const bool kept = old && *old != expected_;
    EXPECT_EQ(result.out, ExportedOutput(name, kept));
    EXPECT_EQ(result.status, 0);
    if (kept) {
      EXPECT_EQ(ReadFile(dir_.path() / (name + ".bak")), *old);
    }
  }

  // Hands the scratch folder's game file to `uid`, so that a run as that user can open it.
  void GiveGameTo(uid_t uid, gid_t gid) {
    ASSERT_EQ(::chown(Path("gp2.exe").c_str(), uid, gid), 0);
  }

  std::vector<std::uint8_t> game_;
  std::string expected_;
};

TEST_F(ExportKeepsTest, ModeOfThePlainFile) {
  WriteFile(Path("layout.txt"), kOldText);
  ASSERT_EQ(::chmod(Path("layout.txt").c_str(), 0640), 0);
  ExpectExported("layout.txt");
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
  EXPECT_EQ(StatOf(Path("layout.txt")).st_mode & 07777, 0640u);
  EXPECT_EQ(StatOf(Path("layout.txt.bak")).st_mode & 07777, 0640u);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt", "layout.txt.bak"}));
}

TEST_F(ExportKeepsTest, OwnerGroupAndModeWhenRootExportsOntoAUsersFile) {
  NEED(::geteuid() == 0, "needs root to hand the file to another user");
  WriteFile(Path("layout.txt"), kOldText);
  ASSERT_EQ(::chown(Path("layout.txt").c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(::chmod(Path("layout.txt").c_str(), 0600), 0);
  ExpectExported("layout.txt");
  const struct stat info = StatOf(Path("layout.txt"));
  EXPECT_EQ(info.st_uid, kOwner);
  EXPECT_EQ(info.st_gid, kGroup);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
}

TEST_F(ExportKeepsTest, AclAndExtendedAttribute) {
  WriteFile(Path("layout.txt"), kOldText);
  const std::string path = Path("layout.txt").string();
  NEED(::setxattr(path.c_str(), "user.note", "mine", 4, 0) == 0,
       "the scratch folder's file system takes no user attributes");
  NEED(std::system(("setfacl -m u:1234:rw '" + path + "' 2>/dev/null").c_str()) == 0,
       "setfacl (Debian's acl) is missing or the file system takes no ACLs");
  const std::string acl = Output("getfacl -p '" + path + "'");
  ASSERT_NE(acl.find("user:1234:rw-"), std::string::npos) << acl;
  const mode_t mode = StatOf(path).st_mode;

  ExpectExported("layout.txt");
  EXPECT_EQ(ReadFile(path), expected_);
  EXPECT_EQ(Output("getfacl -p '" + path + "'"), acl);
  EXPECT_EQ(StatOf(path).st_mode, mode) << "the ACL mask must not leak into the group bits";
  char note[16] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.note", note, sizeof note), 4);
  EXPECT_STREQ(note, "mine");
}

// A text that is only the start of the export's (an empty file, an export cut short) or runs on
// past its end is another text, and is kept.
TEST_F(ExportKeepsTest, ATextThatDiffersOnlyInLengthIsKept) {
  const std::string starts = expected_.substr(0, expected_.size() / 2);
  for (const std::string& old : {std::string(), starts, expected_ + "\r\n"}) {
    WriteFile(Path("layout.txt"), old);
    std::filesystem::remove(Path("layout.txt.bak"));
    ExpectExported("layout.txt");
    EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
    EXPECT_EQ(ReadFile(Path("layout.txt.bak")), old) << old.size() << " bytes";
  }
}

TEST_F(ExportKeepsTest, BothNamesOfAHardLinkSeeTheNewText) {
  WriteFile(Path("layout.txt"), kOldText);
  std::filesystem::create_hard_link(Path("layout.txt"), Path("other-name.txt"));
  ExpectExported("layout.txt");
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
  EXPECT_EQ(ReadFile(Path("other-name.txt")), expected_);
  EXPECT_EQ(StatOf(Path("layout.txt")).st_nlink, 2u);
}

// The user may write the file but not its folder: a text of the user's own cannot be kept beside
// it, so the export stops, names the folder and changes nothing; a text that is the export's own
// already is written in place.
TEST_F(ExportKeepsTest, UsersOwnFileInAFolderTheUserCannotWrite) {
  NEED(::geteuid() == 0, "needs root to run the tool as another user");
  WriteFile(Path("layout.txt"), kOldText);
  ASSERT_EQ(::chown(Path("layout.txt").c_str(), kOwner, kGroup), 0);
  GiveGameTo(kOwner, kGroup);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);  // root's folder, not writable for the user
  const RunResult refused = RunProgram({QUORVEL_BINARY, "-c", "layout.txt"}, dir_.path(),
                                       RunOptions{"", {}, RunAs{kOwner, kGroup, {}}});
  EXPECT_EQ(refused.out, KeptTextFolderFailure("layout.txt", ToolFolder()));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(ReadFile(Path("layout.txt")), kOldText);

  WriteFile(Path("layout.txt"), expected_);
  const ino_t inode = StatOf(Path("layout.txt")).st_ino;
  ExpectExported("layout.txt", RunAs{kOwner, kGroup, {}});
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
  EXPECT_EQ(StatOf(Path("layout.txt")).st_uid, kOwner);
  EXPECT_EQ(StatOf(Path("layout.txt")).st_ino, inode) << "written in place";
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
}

TEST_F(ExportKeepsTest, GroupMemberExportsOntoAnotherUsersGroupFile) {
  NEED(::geteuid() == 0, "needs root to run the tool as another user");
  WriteFile(Path("layout.txt"), kOldText);
  ASSERT_EQ(::chown(Path("layout.txt").c_str(), kOwner, kShared), 0);
  ASSERT_EQ(::chmod(Path("layout.txt").c_str(), 0664), 0);
  GiveGameTo(kOther, kOther);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);  // a new file beside it can be made
  ExpectExported("layout.txt", RunAs{kOther, kOther, {kShared}});
  const struct stat info = StatOf(Path("layout.txt"));
  EXPECT_EQ(info.st_uid, kOwner);
  EXPECT_EQ(info.st_gid, kShared);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt", "layout.txt.bak"}));
}

TEST_F(ExportKeepsTest, DanglingLinkGetsItsTargetMade) {
  std::filesystem::create_directory(Path("sub"));
  std::filesystem::create_symlink("sub/target.txt", Path("layout.txt"));
  ExpectExported("layout.txt");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("layout.txt")));
  EXPECT_EQ(ReadFile(Path("sub/target.txt")), expected_);
}

// The flags chattr sets (nodump, noatime, sync) stay with the layout file: the new text takes
// them over.
TEST_F(ExportKeepsTest, ChattrFlagsStay) {
  WriteFile(Path("layout.txt"), kOldText);
  const int fd = ::open(Path("layout.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const int wanted = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL;
  int flags = 0;
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= wanted, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  ::close(fd);
  NEED(set, "the scratch folder's file system takes no chattr flags");
  const ino_t before = StatOf(Path("layout.txt")).st_ino;
  ExpectExported("layout.txt");
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
  EXPECT_NE(StatOf(Path("layout.txt")).st_ino, before) << "replaced in one step";
  const int after = ::open(Path("layout.txt").c_str(), O_RDONLY);
  ASSERT_GE(after, 0);
  flags = 0;
  EXPECT_EQ(::ioctl(after, FS_IOC_GETFLAGS, &flags), 0);
  ::close(after);
  EXPECT_EQ(flags & wanted, wanted) << "flags lost";
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt", "layout.txt.bak"}));
}

// A link into a folder that does not exist names a path that cannot be made, as the same path
// given directly does.
TEST_F(ExportKeepsTest, LinkIntoAMissingFolderIsAnInvalidFilename) {
  std::filesystem::create_symlink("nodir/x.txt", Path("layout.txt"));
  for (const char* name : {"layout.txt", "nodir/x.txt"}) {
    const RunResult result = RunProgram({QUORVEL_BINARY, "-c", name}, dir_.path());
    EXPECT_EQ(result.out, FailureOutput("Invalid filename", hint::BadPath(name))) << name;
    EXPECT_EQ(result.status, 1) << name;
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
}

TEST_F(ExportKeepsTest, LinkPlantedInAStickyFolderIsNotFollowed) {
  NEED(::geteuid() == 0, "needs root to plant a link as another user");
  NEED(Output("cat /proc/sys/fs/protected_symlinks") == "1\n",
       "fs.protected_symlinks is off (sysctl -w fs.protected_symlinks=1)");
  const ScratchDir victim_dir;
  WriteFile(victim_dir / "victim.txt", kOldText);
  const std::filesystem::path sticky = Path("sticky");
  std::filesystem::create_directory(sticky);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  const std::filesystem::path link = sticky / "layout.txt";
  std::filesystem::create_symlink(victim_dir / "victim.txt", link);
  ASSERT_EQ(::lchown(link.c_str(), kOwner, kGroup), 0);  // planted by another user

  const RunResult result = RunProgram({QUORVEL_BINARY, "-c", "sticky/layout.txt"}, dir_.path());
  EXPECT_EQ(result.out,
            FailureOutput("File access denied", hint::LayoutNotWritable("sticky/layout.txt")));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(victim_dir / "victim.txt"), kOldText);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(ExportKeepsTest, DevicesAndFifosTakeTheTextAsAStream) {
  ExpectExported("/dev/null");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe"}));

  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFile(Path("fifo")); });
  ExpectExported("fifo");
  reader.join();
  EXPECT_EQ(received, expected_);
  EXPECT_EQ(std::filesystem::status(Path("fifo")).type(), std::filesystem::file_type::fifo);
}

// A private mount namespace for this test's process and the programs it starts, so that the
// mounts vanish with it.
bool PrivateMounts() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST_F(ExportKeepsTest, FileMountedOverAnother) {
  NEED(::geteuid() == 0 && PrivateMounts(), "needs root and a mount namespace of its own");
  WriteFile(Path("layout.txt"), kOldText);
  const ScratchDir elsewhere;
  WriteFile(elsewhere / "source.txt", "the mounted file\r\n");
  ASSERT_EQ(::mount((elsewhere / "source.txt").c_str(), Path("layout.txt").c_str(), nullptr,
                    MS_BIND, nullptr),
            0);
  ExpectExported("layout.txt");
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
  ::umount2(Path("layout.txt").c_str(), MNT_DETACH);
  EXPECT_EQ(ReadFile(elsewhere / "source.txt"), expected_) << "written through the mount";
  EXPECT_EQ(ReadFile(Path("layout.txt")), kOldText);
  EXPECT_EQ(ReadFile(Path("layout.txt.bak")), "the mounted file\r\n");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt", "layout.txt.bak"}));
}

// A small tmpfs at `folder`, of `kib` KiB and `inodes` inodes.
bool MountSmallDisk(const std::filesystem::path& folder, int kib, int inodes) {
  std::filesystem::create_directory(folder);
  const std::string options =
      "size=" + std::to_string(kib) + "k,nr_inodes=" + std::to_string(inodes);
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TEST_F(ExportKeepsTest, DiskWithRoomForOneCopy) {
  NEED(::geteuid() == 0 && PrivateMounts(), "needs root and a mount namespace of its own");
  const std::filesystem::path disk = Path("disk");
  ASSERT_TRUE(MountSmallDisk(disk, 64, 100));
  const std::string old_layout(expected_.size(), 'o');  // as long as the new text
  WriteFile(disk / "layout.txt", old_layout);
  // Room for one copy, which the old text takes in layout.txt.bak; the new text goes in place.
  FillLeaving(disk, old_layout.size());
  ExpectExported("disk/layout.txt");
  EXPECT_EQ(ReadFile(disk / "layout.txt"), expected_);
  EXPECT_EQ(FolderNames(disk),
            (std::vector<std::string>{"filler", "layout.txt", "layout.txt.bak"}));
  ::umount2(disk.c_str(), MNT_DETACH);
}

TEST_F(ExportKeepsTest, DiskWithoutAFreeInode) {
  NEED(::geteuid() == 0 && PrivateMounts(), "needs root and a mount namespace of its own");
  const std::filesystem::path disk = Path("disk");
  ASSERT_TRUE(MountSmallDisk(disk, 1024, 4));
  WriteFile(disk / "layout.txt", kOldText);
  for (int i = 0;; ++i) {  // the folder and the layout file hold two; the rest go here
    const int fd = ::open((disk / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0) break;
    ::close(fd);
  }
  // One inode free, which layout.txt.bak takes; the new text goes in place.
  std::filesystem::remove(disk / "f0");
  const ino_t inode = StatOf(disk / "layout.txt").st_ino;
  ExpectExported("disk/layout.txt");
  EXPECT_EQ(ReadFile(disk / "layout.txt"), expected_);
  EXPECT_EQ(StatOf(disk / "layout.txt").st_ino, inode) << "written in place";
  ::umount2(disk.c_str(), MNT_DETACH);
}

// The roads beside the main one: each case names the road its file takes.

// In place (a second hard link sends it there): an old text longer than the new one is cut to
// the new length, under both names.
TEST_F(ExportKeepsTest, InPlaceOverALongerOldTextCutsItToLength) {
  WriteFile(Path("layout.txt"), std::string(3 * expected_.size(), 'o'));
  std::filesystem::create_hard_link(Path("layout.txt"), Path("other-name.txt"));
  const ino_t inode = StatOf(Path("layout.txt")).st_ino;
  ExpectExported("layout.txt");
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
  EXPECT_EQ(ReadFile(Path("other-name.txt")), expected_);
  EXPECT_EQ(StatOf(Path("layout.txt")).st_ino, inode) << "written in place";
}

// In place on a disk without room for the longer new text: refused before the first byte.
TEST_F(ExportKeepsTest, InPlaceOnAFullDiskChangesNothing) {
  NEED(::geteuid() == 0 && PrivateMounts(), "needs root and a mount namespace of its own");
  const std::filesystem::path disk = Path("disk");
  ASSERT_TRUE(MountSmallDisk(disk, 64, 100));
  WriteFile(disk / "layout.txt", kOldText);
  std::filesystem::create_hard_link(disk / "layout.txt", disk / "other-name.txt");
  FillLeaving(disk, kOldText.size());  // room for layout.txt.bak alone
  const RunResult result = RunProgram({QUORVEL_BINARY, "-c", "disk/layout.txt"}, dir_.path());
  EXPECT_EQ(result.out, FailureOutput("Disk full", hint::DiskFull("disk/layout.txt")));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(disk / "layout.txt"), kOldText);
  EXPECT_EQ(ReadFile(disk / "layout.txt.bak"), kOldText);
  EXPECT_EQ(FolderNames(disk),
            (std::vector<std::string>{"filler", "layout.txt", "layout.txt.bak", "other-name.txt"}));
  ::umount2(disk.c_str(), MNT_DETACH);
}

// One step, in a folder whose default ACL would give a new file access the old one never had:
// the new text gets exactly the old file's access.
TEST_F(ExportKeepsTest, FolderDefaultAclIsNotGivenToTheNewText) {
  WriteFile(Path("layout.txt"), kOldText);
  ASSERT_EQ(::chmod(Path("layout.txt").c_str(), 0600), 0);
  const std::string folder = dir_.path().string();
  NEED(std::system(("setfacl -d -m u:1234:rw '" + folder + "' 2>/dev/null").c_str()) == 0,
       "setfacl (Debian's acl) is missing or the file system takes no ACLs");
  const std::string path = Path("layout.txt").string();
  const std::string acl = Output("getfacl -p '" + path + "'");
  ASSERT_EQ(acl.find("user:1234"), std::string::npos) << acl;
  const ino_t inode = StatOf(path).st_ino;
  ExpectExported("layout.txt");
  EXPECT_EQ(ReadFile(path), expected_);
  EXPECT_NE(StatOf(path).st_ino, inode) << "replaced in one step";
  EXPECT_EQ(Output("getfacl -p '" + path + "'"), acl);
  EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
}

// A path that leaves no room for the temporary name beside it: in place, where the file holds
// the export's own text already (an unedited layout exported again); a text of the player's,
// which would need a temporary name to be kept in layout.txt.bak, stops the export unchanged.
TEST_F(ExportKeepsTest, NoRoomForTheTemporaryNameWritesInPlace) {
  // A folder path of 4,080 characters: "/layout.txt" fits below PATH_MAX, "/.quorvel-PID-0.tmp"
  // does not.
  std::filesystem::path folder = dir_.path();
  while (folder.string().size() < 4080) {
    const std::size_t left = 4080 - folder.string().size() - 1;
    folder /= std::string(std::min<std::size_t>(left, 200), 'd');
    std::filesystem::create_directory(folder);
  }
  ASSERT_EQ(folder.string().size(), 4080u);
  const std::filesystem::path layout = folder / "layout.txt";
  WriteFile(layout, kOldText);
  const RunResult refused = RunProgram({QUORVEL_BINARY, "-c", layout.string()}, dir_.path());
  EXPECT_EQ(refused.out, KeptTextFailure("I/O error 36", layout.string()));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(ReadFile(layout), kOldText);

  WriteFile(layout, expected_);
  const ino_t inode = StatOf(layout).st_ino;
  ExpectExported(layout.string());
  EXPECT_EQ(ReadFile(layout), expected_);
  EXPECT_EQ(StatOf(layout).st_ino, inode) << "written in place";
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"layout.txt"});
}

// Every temporary name the run would try is taken (planted for its process number, which the
// shell keeps across exec): in place where the file holds the export's own text already; a text
// of the player's, which would need a temporary name to be kept in layout.txt.bak, stops the
// export unchanged. The planted files stay untouched.
TEST_F(ExportKeepsTest, TakenTemporaryNamesWriteInPlace) {
  const auto run_with_names_taken = [this] {
    return RunProgram(
        {"/bin/sh", "-c",
         "i=0; while [ $i -le 100 ]; do echo planted >.quorvel-$$-$i.tmp; i=$((i+1)); done; "
         "exec \"$0\" -c layout.txt",
         QUORVEL_BINARY},
        dir_.path());
  };
  WriteFile(Path("layout.txt"), kOldText);
  const RunResult refused = run_with_names_taken();
  EXPECT_EQ(refused.out, KeptTextFailure("Every temporary name is taken", "layout.txt"));
  EXPECT_EQ(ReadFile(Path("layout.txt")), kOldText);

  WriteFile(Path("layout.txt"), expected_);
  const ino_t inode = StatOf(Path("layout.txt")).st_ino;
  // The first run's process is gone: the names planted for it are removed, a line each, and
  // this run's own stay.
  const RunResult result = run_with_names_taken();
  const std::string created = "File \"layout.txt\" created succesfully.\r\n";
  EXPECT_TRUE(result.out.starts_with(kBannerBlock + "Removed .quorvel-") &&
              result.out.ends_with(", left by a run of Quorvel that was cut off.\r\n" + created))
      << result.out;
  std::size_t removed = 0;
  for (std::size_t at = 0; (at = result.out.find("\nRemoved .quorvel-", at)) != std::string::npos;
       ++at) {
    ++removed;
  }
  EXPECT_EQ(removed, 101u);
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
  EXPECT_EQ(StatOf(Path("layout.txt")).st_ino, inode) << "written in place";
  const std::vector<std::string> names = Listing();
  EXPECT_EQ(names.size(), 2u + 101u);
  for (const std::string& name : names) {
    if (name.starts_with(".quorvel-")) {
      EXPECT_EQ(ReadFile(Path(name)), "planted\n") << name;
    }
  }
}

// A stream: the program's own standard output as the layout file gets the layout text alone,
// through standard output (appended to a log where it appends), and the banner and the success
// line go to standard error; so does the same file named as standard output writes to it. What
// it holds is a layout file -d takes.
TEST_F(ExportKeepsTest, StandardOutputAsTheLayoutFile) {
  const auto success = [](const std::string& name) {
    return kBannerBlock + "File \"" + name + "\" created succesfully.\r\n";
  };
  RunResult result =
      RunProgram({QUORVEL_BINARY, "-c", "/dev/stdout"}, dir_.path(), (dir_ / "out.txt").string());
  EXPECT_EQ(ReadFile(Path("out.txt")), expected_);
  EXPECT_EQ(result.err, success("/dev/stdout"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(RunProgram({QUORVEL_BINARY, "-d", "out.txt"}, dir_.path()).status, 0);

  WriteFile(Path("log.txt"), "earlier lines\r\n");
  RunOptions append;
  append.stdout_path = (dir_ / "log.txt").string();
  append.append_stdout = true;
  result = RunProgram({QUORVEL_BINARY, "-c", "/dev/stdout"}, dir_.path(), append);
  EXPECT_EQ(ReadFile(Path("log.txt")), "earlier lines\r\n" + expected_);
  EXPECT_EQ(result.err, success("/dev/stdout"));

  WriteFile(Path("same.txt"), "");
  result =
      RunProgram({QUORVEL_BINARY, "-c", "same.txt"}, dir_.path(), (dir_ / "same.txt").string());
  EXPECT_EQ(ReadFile(Path("same.txt")), expected_);
  EXPECT_EQ(result.err, success("same.txt"));

  // A pipe, as a shell's | makes it.
  result =
      RunProgram({"/bin/sh", "-c", "\"$0\" -c /dev/stdout | cat", QUORVEL_BINARY}, dir_.path());
  EXPECT_EQ(result.out, expected_);
  EXPECT_EQ(result.err, success("/dev/stdout"));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "log.txt", "out.txt", "same.txt"}));
}

// Any name that leads to a descriptor the run was given is written through it, where it stands:
// a log appended to stays whole.
TEST_F(ExportKeepsTest, OwnDescriptorsAsTheLayoutFile) {
  std::filesystem::create_symlink("/dev/fd/3", Path("link.txt"));
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/stderr", "2>>log.txt"},
      {"/dev/fd/3", "3>>log.txt"},
      {"/proc/self/fd/3", "3>>log.txt"},
      {"link.txt", "3>>log.txt"},
  };
  for (const auto& [name, redirection] : cases) {
    WriteFile(Path("log.txt"), "earlier lines\r\n");
    const RunResult result =
        RunProgram({"/bin/sh", "-c", "exec \"$0\" -c " + name + " " + redirection, QUORVEL_BINARY},
                   dir_.path());
    EXPECT_EQ(result.out, kBannerBlock + "File \"" + name + "\" created succesfully.\r\n") << name;
    EXPECT_EQ(ReadFile(Path("log.txt")), "earlier lines\r\n" + expected_) << name;
  }
  // A descriptor open for reading only is no stream of the run's: the file is written as any
  // other, so its text would first be kept in /dev/fd/3.bak, where nothing can be made: the
  // export stops and the file stays as it was.
  WriteFile(Path("log.txt"), "earlier lines\r\n");
  const RunResult refused = RunProgram(
      {"/bin/sh", "-c", "exec \"$0\" -c /dev/fd/3 3<log.txt", QUORVEL_BINARY}, dir_.path());
  EXPECT_EQ(refused.out, KeptTextFailure("File not found", "/dev/fd/3"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(ReadFile(Path("log.txt")), "earlier lines\r\n");
}

// The patch of a sparse gp2.exe on a full disk: room for every stretch is reserved first, so
// the file stays as it was.
TEST_F(ExportKeepsTest, PatchOfASparseGameOnAFullDiskChangesNothing) {
  NEED(::geteuid() == 0 && PrivateMounts(), "needs root and a mount namespace of its own");
  const std::filesystem::path disk = Path("disk");
  ASSERT_TRUE(MountSmallDisk(disk, 256, 100));
  WriteFile(disk / "layout.txt", expected_);
  {
    std::ofstream game(disk / "gp2.exe", std::ios::binary);  // all a hole but its first byte
    game.put('M');
  }
  std::filesystem::resize_file(disk / "gp2.exe", game_.size());
  // The player's own copy is there already (a hole of the game's size, which takes no room):
  // what meets the full disk is the patch's own writes.
  WriteFile(disk / "gp2.exe.orig", "");
  std::filesystem::resize_file(disk / "gp2.exe.orig", game_.size());
  // Room for two pages: the first stretch, which spans two, would fit, the others not.
  FillLeaving(disk, 8192);
  const std::string before = ReadFile(disk / "gp2.exe");
  const RunResult result = RunProgram({QUORVEL_BINARY, "-p", "layout.txt"}, disk);
  EXPECT_EQ(result.out, FailureOutput("Disk full", hint::DiskFull("gp2.exe")));
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(ReadFile(disk / "gp2.exe") == before);
  ::umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace quorvel::testing
