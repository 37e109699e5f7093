// An export onto an existing layout file keeps everything the file was besides its text: owner,
// group, mode, links, ACL and attributes; it writes where the user may write the file but not
// its folder, through links, into devices and FIFOs, over a file mounted on another, and on a
// disk without room or inodes for a second copy. Most cases need root (to hand files to other
// users, to mount); without it they are skipped with a note, and in CI that is a failure.
#include <fcntl.h>
#include <sched.h>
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

  // Runs the export of `name` (as `user`, when given) and expects it to succeed.
  void ExpectExported(const std::string& name, std::optional<RunAs> user = std::nullopt) {
    const RunResult result =
        RunProgram({QUORVEL_BINARY, "-c", name}, dir_.path(), RunOptions{"", {}, std::move(user)});
    EXPECT_EQ(result.out, kBannerBlock + "File \"" + name + "\" created succesfully.\r\n");
    EXPECT_EQ(result.status, 0);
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
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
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

TEST_F(ExportKeepsTest, BothNamesOfAHardLinkSeeTheNewText) {
  WriteFile(Path("layout.txt"), kOldText);
  std::filesystem::create_hard_link(Path("layout.txt"), Path("other-name.txt"));
  ExpectExported("layout.txt");
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
  EXPECT_EQ(ReadFile(Path("other-name.txt")), expected_);
  EXPECT_EQ(StatOf(Path("layout.txt")).st_nlink, 2u);
}

TEST_F(ExportKeepsTest, UsersOwnFileInAFolderTheUserCannotWrite) {
  NEED(::geteuid() == 0, "needs root to run the tool as another user");
  WriteFile(Path("layout.txt"), kOldText);
  ASSERT_EQ(::chown(Path("layout.txt").c_str(), kOwner, kGroup), 0);
  GiveGameTo(kOwner, kGroup);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);  // root's folder, not writable for the user
  ExpectExported("layout.txt", RunAs{kOwner, kGroup, {}});
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected_);
  EXPECT_EQ(StatOf(Path("layout.txt")).st_uid, kOwner);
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
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
}

TEST_F(ExportKeepsTest, DanglingLinkGetsItsTargetMade) {
  std::filesystem::create_directory(Path("sub"));
  std::filesystem::create_symlink("sub/target.txt", Path("layout.txt"));
  ExpectExported("layout.txt");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("layout.txt")));
  EXPECT_EQ(ReadFile(Path("sub/target.txt")), expected_);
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
  EXPECT_EQ(result.out, kBannerBlock + "File access denied\r\n");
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
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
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
  const std::string old_layout(expected_.size(), 'o');  // as long as the new text: room for one
  WriteFile(disk / "layout.txt", old_layout);
  // Fill the rest to the last byte.
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  ExpectExported("disk/layout.txt");
  EXPECT_EQ(ReadFile(disk / "layout.txt"), expected_);
  EXPECT_EQ(FolderNames(disk), (std::vector<std::string>{"filler", "layout.txt"}));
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
  ExpectExported("disk/layout.txt");
  EXPECT_EQ(ReadFile(disk / "layout.txt"), expected_);
  ::umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace quorvel::testing
