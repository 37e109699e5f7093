// Makes each file call of a real, dynamically linked quorvel misbehave in turn, from outside
// the program (support/syscall_faults.cc, loaded with LD_PRELOAD): fail with EIO, ENOSPC or
// EACCES, be interrupted (EINTR), move only part of its bytes, or meet a signal that ends the
// process. Every run must end with the message of the errno that happened (or succeed
// byte-exact, where the call's failure can be worked around), and leave every file as the
// README promises, with no stray file.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "support/e2e.h"
#include "support/stopped_runs.h"

namespace quorvel::testing {
namespace {

struct Mode {
  const char* name;
  std::vector<std::string> environment;  // besides QUORVEL_FAULT_AT
  std::string message;                   // "" where the call's own failure is no failure
  bool ends_process = false;             // a signal that may end the run
  bool ignore_hangup = false;            // run as under nohup
};

const Mode kModes[] = {
    {"EIO", {"QUORVEL_FAULT_ERRNO=5"}, "I/O error 5"},
    {"ENOSPC", {"QUORVEL_FAULT_ERRNO=28"}, "Disk full"},
    {"EDQUOT", {"QUORVEL_FAULT_ERRNO=122"}, "Disk full"},
    {"EACCES", {"QUORVEL_FAULT_ERRNO=13"}, "File access denied"},
    {"EINTR", {"QUORVEL_FAULT_ERRNO=4"}, ""},
    {"short transfer", {"QUORVEL_FAULT_SHORT=1"}, ""},
    {"SIGINT", {"QUORVEL_FAULT_SIGNAL=2"}, "", true},
    {"SIGTERM", {"QUORVEL_FAULT_SIGNAL=15"}, "", true},
    {"SIGHUP", {"QUORVEL_FAULT_SIGNAL=1"}, "", true},
    {"SIGKILL", {"QUORVEL_FAULT_SIGNAL=9"}, "", true},
    {"SIGHUP under nohup", {"QUORVEL_FAULT_SIGNAL=1"}, "", false, true},
};

bool IsSignal(const Mode& mode) { return mode.ends_process; }
bool IsErrno(const Mode& mode) { return !mode.message.empty(); }
bool IsKill(const Mode& mode) { return std::string(mode.name) == "SIGKILL"; }

// What a run left: its output, status, and every file of the folder (links as "-> target").
struct Outcome {
  RunResult result;
  std::map<std::string, std::string> files;
  std::string fired;  // the call that was disturbed, from the library's report
};

// What the last line of an interrupted run says it left ("Interrupted: " and that), or "".
std::string Said(const Outcome& outcome) {
  const std::string& out = outcome.result.out;
  constexpr std::string_view kInterrupted = "Interrupted: ";
  const std::size_t at = out.rfind(kInterrupted);
  if (at == std::string::npos || (at != 0 && out[at - 1] != '\n') || !out.ends_with("\r\n") ||
      out.find('\n', at) != out.size() - 1) {
    return "";
  }
  return out.substr(at + kInterrupted.size(), out.size() - 2 - at - kInterrupted.size());
}

// The setting that fails the calls exFAT lacks (an unnamed file, RENAME_NOREPLACE), the link
// with `link_errno` (EPERM: no hard links there).
std::string LacksOfExfat(int link_errno) {
  return "QUORVEL_FAULT_LACKS=open_tmpfile=" + std::to_string(EOPNOTSUPP) +
         ",renameat2=" + std::to_string(EINVAL) + ",linkat=" + std::to_string(link_errno);
}

class SyscallFaultTest : public QuorvelTest {
 protected:
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : Listing()) {
      const std::filesystem::path path = Path(name);
      files[name] = std::filesystem::is_symlink(path)
                        ? "-> " + std::filesystem::read_symlink(path).string()
                        : ReadFile(path);
    }
    return files;
  }

  void Clear() const {
    for (const std::string& name : Listing()) std::filesystem::remove(Path(name));
  }

  Outcome RunWith(const std::vector<std::string>& arguments, long fault_at, const Mode& mode,
                  long* calls = nullptr) {
    const ScratchDir report_dir;
    const std::string report = (report_dir / "report").string();
    RunOptions options;
    options.environment = mode.environment;
    options.ignore_hangup = mode.ignore_hangup;
    options.environment.push_back("LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS));
    options.environment.push_back("QUORVEL_FAULT_AT=" + std::to_string(fault_at));
    options.environment.push_back("QUORVEL_FAULT_REPORT=" + report);
    std::vector<std::string> argv = {QUORVEL_DYNAMIC_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Outcome outcome{RunProgram(argv, dir_.path(), options), Files(), ""};
    if (std::filesystem::exists(report)) {
      const std::string text = ReadFile(report);
      if (calls != nullptr) *calls = std::stol(text);
      outcome.fired = text.substr(text.find(' ') + 1);
      if (!outcome.fired.empty() && outcome.fired.back() == '\n') outcome.fired.pop_back();
    }
    return outcome;
  }

  // Runs `arguments` with every call disturbed in turn by every mode, `setup` making the folder
  // anew before each run, and checks each outcome with `check(outcome, clean, mode)`.
  void EveryCall(const char* what, const std::vector<std::string>& arguments,
                 const std::function<void()>& setup,
                 const std::function<void(const Outcome&, const Outcome&, const Mode&)>& check) {
    Clear();
    setup();
    long calls = 0;
    const Outcome clean = RunWith(arguments, 0, kModes[0], &calls);
    ASSERT_EQ(clean.result.status, 0) << clean.result.out;
    ASSERT_GT(calls, 5);
    int runs = 0;
    int lost = 0;
    for (const Mode& mode : kModes) {
      for (long k = 1; k <= calls; ++k) {
        Clear();
        setup();
        const Outcome outcome = RunWith(arguments, k, mode);
        SCOPED_TRACE(std::string(what) + ", " + mode.name + " at call " + std::to_string(k) + " (" +
                     outcome.fired + ")");
        const int parts_before = FailedParts();
        ExpectEnding(outcome, clean, mode);
        check(outcome, clean, mode);
        ++runs;
        if (FailedParts() != parts_before) ++lost;
      }
    }
    std::printf(
        "[syscall faults] %s: %ld calls, %d runs, %d with a wrong ending or anything lost\n", what,
        calls, runs, lost);
  }

  // The next run in the folder, an export to another name, removes what a run that is gone left
  // under a temporary name `stray`, and says so; the file is no more.
  void ExpectNextRunRemoves(const std::string& stray) {
    const RunResult next = RunProgram({QUORVEL_BINARY, "-c", "next.txt"}, dir_.path());
    EXPECT_EQ(next.out, kBannerBlock + "Removed " + stray +
                            ", left by a run of Quorvel that was cut off.\r\n" +
                            "File \"next.txt\" created succesfully.\r\n");
    EXPECT_FALSE(std::filesystem::exists(Path(stray)));
  }

  static int FailedParts() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  // The output and status: success as in the clean run, or the message of the mode's cause,
  // as the operation's own line or inside the default report when the console itself failed.
  static void ExpectEnding(const Outcome& outcome, const Outcome& clean, const Mode& mode) {
    const RunResult& result = outcome.result;
    EXPECT_EQ(result.err, "");
    // A transfer that failed with EIO is a disk error: no road works around it.
    EXPECT_FALSE(mode.message == "I/O error 5" && result.status == 0 &&
                 (outcome.fired == "write" || outcome.fired == "pwrite"))
        << "EIO at a write ended in success";
    if (result.status == 0) {
      EXPECT_EQ(result.out, clean.result.out);
      return;
    }
    if (IsSignal(mode)) {
      EXPECT_GE(result.status, 128) << result.out;
      // The last line says what the run left; a kill leaves no word.
      EXPECT_EQ(Said(outcome).empty(), IsKill(mode)) << result.out;
      return;
    }
    ASSERT_FALSE(mode.message.empty()) << "must succeed, but: " << result.out;

    if (result.out.find("Exception EInOutError in module ") != std::string::npos) {
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(result.out.ends_with("\n" + mode.message + ".\r\n")) << result.out;
      return;
    }
    // Then one line: the one that names the file the failure concerns, or the copy's.
    const std::string head = kBannerBlock + mode.message + "\r\n";
    ASSERT_TRUE(result.out.starts_with(head)) << result.out;
    const std::string after = result.out.substr(head.size());
    EXPECT_TRUE(after.ends_with("\r\n") && after.find("\r\n") == after.size() - 2) << after;
    EXPECT_TRUE(after == kCopyFailedLine || after.find("gp2.exe") != std::string::npos ||
                after.find(".txt") != std::string::npos)
        << after;
    EXPECT_EQ(result.status, clean.result.out.find("patched") != std::string::npos ? 2 : 1);
  }
};

const std::string kOldText = "a layout edited by hand\r\n";
// Longer than an export: what is written in place over it must still be cut to its end.
const std::string kLongOldText = std::string(40000, 'o') + "\r\n";

TEST_F(SyscallFaultTest, ExportOverAnOldFile) {
  const std::vector<std::uint8_t> game = SampleGameBytes();
  const auto setup = [&] {
    PutGame(game);
    WriteFile(Path("layout.txt"), kOldText);
  };
  int killed_leaving_a_temp = 0;
  EveryCall("export over an old file", {"-c", "layout.txt"}, setup,
            [&](const Outcome& outcome, const Outcome& clean, const Mode& mode) {
              const std::string& fresh = clean.files.at("layout.txt");
              // The one file that may stay: the new or the old text under its temporary name,
              // when the removal of the old text after the swap really failed (the export
              // succeeds), or a kill, which no cleanup survives, came in the moment between
              // naming a text and renaming or removing it.
              std::map<std::string, std::string> files = outcome.files;
              const auto stray = files.begin();  // "." sorts first
              if (stray->first.starts_with(".quorvel-") &&
                  ((outcome.fired == "unlink" && IsErrno(mode)) || IsKill(mode))) {
                EXPECT_TRUE(stray->second == kOldText || stray->second == fresh);
                if (IsKill(mode)) ++killed_leaving_a_temp;
                ExpectNextRunRemoves(stray->first);
                files.erase(stray);
              }
              // The old text is kept whole in layout.txt.bak before the new one goes in, or not at
              // all.
              const bool kept = files.erase("layout.txt.bak") == 1;
              if (kept) {
                EXPECT_EQ(outcome.files.at("layout.txt.bak"), kOldText);
              }
              EXPECT_EQ(files.size(), 2u) << "a stray file";
              EXPECT_TRUE(kept || outcome.files.at("layout.txt") == kOldText)
                  << "the old text replaced without a copy kept";
              EXPECT_EQ(outcome.files.at("gp2.exe"), clean.files.at("gp2.exe"));
              const std::string& layout = outcome.files.at("layout.txt");
              // An interrupted run tells the truth about the file.
              const std::string said = Said(outcome);
              if (said == "nothing was changed." ||
                  said == "layout.txt is as it was; gp2.exe is unchanged.") {
                EXPECT_EQ(layout, kOldText);
                EXPECT_FALSE(kept && said == "nothing was changed.");
              } else if (!said.empty()) {
                // The edits are told to be in layout.txt.bak, which holds them.
                EXPECT_EQ(said,
                          "layout.txt holds the new layout text, whole, and the text it held "
                          "before is kept in layout.txt.bak; gp2.exe is unchanged.");
                EXPECT_EQ(layout, fresh);
                EXPECT_TRUE(kept);
              }
              if (outcome.result.status == 0) {
                EXPECT_EQ(layout, fresh);
              } else if (layout == fresh) {
                // Only the flush of the folder, the success line itself, or a signal, comes
                // after the new text is in.
                EXPECT_TRUE(IsSignal(mode) || outcome.fired == "write" ||
                            outcome.fired == "open_dir" || outcome.fired == "fsync_dir")
                    << "a failure reported with the new text in place";
              } else {
                EXPECT_EQ(layout, kOldText) << "half old, half new";
              }
            });
  std::printf(
      "[syscall faults] export over an old file: %d kills left a temporary file, each removed "
      "by the next run\n",
      killed_leaving_a_temp);
  EXPECT_GT(killed_leaving_a_temp, 0);
}

TEST_F(SyscallFaultTest, ExportThroughADanglingLink) {
  const auto setup = [&] {
    PutGame();
    std::filesystem::remove(Path("target.txt"));
    std::filesystem::remove(Path("link.txt"));
    std::filesystem::create_symlink("target.txt", Path("link.txt"));
  };
  EveryCall("export through a dangling link", {"-c", "link.txt"}, setup,
            [&](const Outcome& outcome, const Outcome& clean, const Mode& mode) {
              EXPECT_EQ(outcome.files.at("link.txt"), "-> target.txt");
              if (outcome.result.status == 0) {
                EXPECT_EQ(outcome.files, clean.files);
                return;
              }
              // The target the run made is gone again, unless it was whole; only a kill can
              // leave it unfinished.
              if (outcome.files.count("target.txt") != 0) {
                const std::string& target = outcome.files.at("target.txt");
                EXPECT_TRUE(target == clean.files.at("target.txt") ||
                            (IsKill(mode) && clean.files.at("target.txt").starts_with(target)))
                    << target.size() << " bytes";
              }
              EXPECT_LE(outcome.files.size(), 3u) << "a stray file";
            });
}

// One named call fails, and the export takes the road around it.
class RoadAroundTest : public SyscallFaultTest {
 protected:
  RunResult RunFailing(const std::string& call, int error, const std::string& name = "layout.txt") {
    return RunFailingWith(call, error, {"-c", name});
  }

  // The same for any arguments; `fired` gets the last call that failed.
  RunResult RunFailingWith(const std::string& calls, int error,
                           const std::vector<std::string>& arguments,
                           std::string* fired = nullptr) {
    const ScratchDir report_dir;
    const std::string report = (report_dir / "report").string();
    RunOptions options;
    options.environment = {
        "LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS), "QUORVEL_FAULT_CALL=" + calls,
        "QUORVEL_FAULT_ERRNO=" + std::to_string(error), "QUORVEL_FAULT_REPORT=" + report};
    std::vector<std::string> argv = {QUORVEL_DYNAMIC_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunResult result = RunProgram(argv, dir_.path(), options);
    if (fired != nullptr && std::filesystem::exists(report)) {
      const std::string text = ReadFile(report);
      *fired = text.substr(text.find(' ') + 1);
      if (!fired->empty() && fired->back() == '\n') fired->pop_back();
    }
    return result;
  }
};

// A file system or kernel without RENAME_EXCHANGE: the one step is a rename over the old file.
TEST_F(RoadAroundTest, NoSwapRenamesOverTheOldFile) {
  PutGame();
  WriteFile(Path("layout.txt"), kOldText);
  struct stat before {};
  ASSERT_EQ(::stat(Path("layout.txt").c_str(), &before), 0);
  const RunResult result = RunFailing("renameat2", EINVAL);
  EXPECT_EQ(result.out, ExportedOutput("layout.txt", true));
  EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
  struct stat after {};
  ASSERT_EQ(::stat(Path("layout.txt").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced in one step";
  EXPECT_EQ(ReadFile(Path("layout.txt.bak")), kOldText);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt", "layout.txt.bak"}));
}

// A call the file system lacks, which Quorvel has no way around (a flush, here), is told as that
// file system's lack, not as a cause to look up: a new name is left free.
TEST_F(RoadAroundTest, ACallTheFileSystemLacksIsToldAsSuch) {
  PutGame();
  for (const int error : {ENOSYS, EOPNOTSUPP}) {
    std::string fired;
    const RunResult result = RunFailingWith("fsync", error, {"-c", "new.txt"}, &fired);
    EXPECT_EQ(fired, "fsync");
    EXPECT_EQ(result.out,
              FailureOutput("I/O error " + std::to_string(error),
                            "new.txt: the file system of its disk cannot do what Quorvel needs "
                            "there; copy the game's folder to another disk, and run Quorvel "
                            "there."));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Listing(), std::vector<std::string>{"gp2.exe"});
  }
}

// An export through a dangling link that fails at its write leaves nothing: the file it made
// is found at the end of the links, each relative target taken from its own link's folder.
TEST_F(RoadAroundTest, AFailedExportThroughDanglingLinksLeavesNothing) {
  PutGame();
  std::filesystem::create_directories(Path("sub/deeper"));
  std::filesystem::create_symlink("target.txt", Path("sub/link.txt"));
  std::filesystem::create_symlink("b.txt", Path("sub/deeper/a.txt"));
  std::filesystem::create_symlink("sub/deeper/a.txt", Path("chain.txt"));
  for (const std::string name : {"sub/link.txt", "chain.txt"}) {
    const RunResult result = RunFailing("pwrite", ENOSPC, name);
    EXPECT_EQ(result.out, FailureOutput("Disk full", hint::DiskFull(name))) << name;
    EXPECT_EQ(result.status, 1) << name;
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"chain.txt", "gp2.exe", "sub"}));
  EXPECT_EQ(FolderNames(Path("sub")), (std::vector<std::string>{"deeper", "link.txt"}));
  EXPECT_EQ(FolderNames(Path("sub/deeper")), (std::vector<std::string>{"a.txt"}));
}

// A file system that makes no unnamed files: the patch's copy of the game is made under a
// temporary name and renamed to its own without replacing anything; where the system cannot
// rename so, it is linked there and the temporary name removed. Either way it is whole, and
// nothing else is left.
TEST_F(RoadAroundTest, TheCopyOfTheGameWithoutUnnamedFiles) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  const std::pair<std::string, std::string> roads[] = {{"open_tmpfile", "open_tmpfile"},
                                                       {"open_tmpfile,renameat2", "renameat2"}};
  for (const auto& [calls, last] : roads) {
    std::filesystem::remove(Path("gp2.exe.orig"));
    PutGame(game);
    std::string fired;
    const RunResult result = RunFailingWith(calls, EINVAL, {"-p", "layout.txt"}, &fired);
    EXPECT_EQ(fired, last) << calls;
    EXPECT_EQ(result.out, kBannerBlock + kPatchedLine + kCopyKeptLine) << calls;
    EXPECT_TRUE(ReadBytes(Path("gp2.exe.orig")) == game) << calls;
    EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "gp2.exe.orig", "layout.txt"}))
        << calls;
  }
}

// The copy of the game reaches the disk before it is named, and holds every byte the game had
// when it was opened: a flush to disk that fails, or a game that another program cuts short
// while it is being copied, stops the patch before its first write with nothing named the copy.
TEST_F(RoadAroundTest, TheCopyOfTheGameIsWholeAndOnTheDiskOrNotMade) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  std::string fired;
  RunResult result = RunFailingWith("fsync", EIO, {"-p", "layout.txt"}, &fired);
  EXPECT_EQ(fired, "fsync");
  EXPECT_EQ(result.out, kBannerBlock + "I/O error 5\r\n" + kCopyFailedLine);
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(Game() == game);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));

  RunOptions options;
  options.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                         "QUORVEL_FAULT_SHRINK=gp2.exe"};
  result = RunProgram({QUORVEL_DYNAMIC_BINARY, "-p", "layout.txt"}, dir_.path(), options);
  EXPECT_EQ(result.out, kBannerBlock + "Read beyond end of file\r\n" + kCopyFailedLine);
  EXPECT_EQ(result.status, 2);
  const std::vector<std::uint8_t> half(game.begin(), game.begin() + game.size() / 2);
  EXPECT_TRUE(Game() == half) << "cut short by the other program alone, " << Game().size();
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
}

// Without unnamed files, the copy's temporary name is one of many: one taken already (planted
// for the run's process number, which the shell keeps across exec) is passed over and left as
// it is.
TEST_F(RoadAroundTest, ATakenTemporaryNameIsPassedOver) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  RunOptions options;
  options.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                         "QUORVEL_FAULT_CALL=open_tmpfile",
                         "QUORVEL_FAULT_ERRNO=" + std::to_string(EINVAL)};
  const RunResult result =
      RunProgram({"/bin/sh", "-c", "echo planted >.quorvel-$$-0.tmp; exec \"$0\" -p layout.txt",
                  QUORVEL_DYNAMIC_BINARY},
                 dir_.path(), options);
  EXPECT_EQ(result.out, kBannerBlock + kPatchedLine + kCopyKeptLine);
  EXPECT_TRUE(ReadBytes(Path("gp2.exe.orig")) == game);
  const std::vector<std::string> names = Listing();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_TRUE(names[0].starts_with(".quorvel-") && names[0].ends_with("-0.tmp")) << names[0];
  EXPECT_EQ(ReadFile(Path(names[0])), "planted\n");
}

// A file system that makes no unnamed files: the old text goes to layout.txt.bak under a
// temporary name renamed over the older copy there, and the new text beside the old file the
// same way; nothing else is left.
TEST_F(RoadAroundTest, AnExportWithoutUnnamedFilesKeepsTheOldText) {
  PutGame();
  WriteFile(Path("layout.txt"), kOldText);
  WriteFile(Path("layout.txt.bak"), "an older copy\r\n");
  std::string fired;
  const RunResult result = RunFailingWith("open_tmpfile", EINVAL, {"-c", "layout.txt"}, &fired);
  EXPECT_EQ(fired, "open_tmpfile");
  EXPECT_EQ(result.out, ExportedOutput("layout.txt", true));
  EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
  EXPECT_EQ(ReadFile(Path("layout.txt.bak")), kOldText);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt", "layout.txt.bak"}));
}

// The copy's name taken between the look and the naming (the look is made to miss it here, its
// stat and lstat finding nothing): the naming refuses it, what stands there is looked at again,
// and the player's copy of the game's size is left as it is.
TEST_F(RoadAroundTest, ACopyNameTakenMeanwhileIsLookedAtAgain) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  const std::vector<std::uint8_t> own(game.size(), 7);
  WriteBytes(Path("gp2.exe.orig"), own);
  std::string fired;
  RunResult result = RunFailingWith("stat,lstat", ENOENT, {"-p", "layout.txt"}, &fired);
  EXPECT_EQ(fired, "lstat");
  EXPECT_EQ(result.out, kBannerBlock + kPatchedLine);
  EXPECT_TRUE(ReadBytes(Path("gp2.exe.orig")) == own);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "gp2.exe.orig", "layout.txt"}));

  // A stub there is found out by the second look, and the game stays as it was.
  WriteFile(Path("gp2.exe.orig"), "my own copy");
  PutGame(game);
  result = RunFailingWith("stat,lstat", ENOENT, {"-p", "layout.txt"});
  EXPECT_EQ(result.out, CopyRefusedOutput("gp2.exe.orig is not a whole copy of gp2.exe (11 of "
                                          "1,433,600 bytes)"));
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(Game() == game);
  EXPECT_EQ(ReadFile(Path("gp2.exe.orig")), "my own copy");
}

// Flags (chattr) that cannot be read count as flags a new file cannot take: the file is written
// in place and keeps them.
TEST_F(RoadAroundTest, UnreadableFlagsAreKeptInPlace) {
  PutGame();
  WriteFile(Path("layout.txt"), kOldText);
  const int fd = ::open(Path("layout.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_NODUMP_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  ::close(fd);
  if (!set) GTEST_SKIP() << "the scratch folder's file system takes no chattr flags";
  struct stat before {};
  ASSERT_EQ(::stat(Path("layout.txt").c_str(), &before), 0);
  const RunResult result = RunFailing("ioctl", EIO);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
  struct stat after {};
  ASSERT_EQ(::stat(Path("layout.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
}

// When the attributes of a file with an ACL cannot be listed, they count as present: the file
// is written in place and keeps its ACL.
TEST_F(RoadAroundTest, UnlistableAttributesKeepTheAcl) {
  PutGame();
  WriteFile(Path("layout.txt"), kOldText);
  const std::string path = Path("layout.txt").string();
  if (std::system(("setfacl -m u:1234:rw '" + path + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "setfacl (Debian's acl) is missing or the file system takes no ACLs";
  }
  const RunResult result = RunFailing("flistxattr", EIO);
  EXPECT_EQ(result.status, 0) << result.out;
  char acl[256];
  EXPECT_GT(::getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl), 0)
      << "the ACL is gone";
  EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
}

// A look at the copy's name that fails with a disk error stops -d as it stops -p: that error and
// the file it concerns, never the preview with the copy refused after it.
TEST_F(SyscallFaultTest, ALookAtTheCopysNameThatFailsStopsPreviewAsPatch) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  RunOptions options;
  options.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                         "QUORVEL_FAULT_PATH=gp2.exe.orig", "QUORVEL_FAULT_ERRNO=5"};
  for (const std::string option : {"-p", "-d"}) {
    SCOPED_TRACE(option);
    const RunResult result =
        RunProgram({QUORVEL_DYNAMIC_BINARY, option, "layout.txt"}, dir_.path(), options);
    EXPECT_EQ(result.out, FailureOutput("I/O error 5", hint::Concerns("gp2.exe.orig")));
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Game() == game);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
  }
}

// A look at a journal's name that the system fails (a disk error) stops every run, naming the
// journal, with nothing changed: no journal there is never assumed.
TEST_F(SyscallFaultTest, AFailedLookAtAJournalStopsTheRunNamingIt) {
  PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  const std::map<std::string, std::string> before = Files();
  for (const std::string journal : {"layout.txt.journal", "gp2.exe.journal"}) {
    RunOptions options;
    options.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                           "QUORVEL_FAULT_PATH=" + journal, "QUORVEL_FAULT_ERRNO=5"};
    for (const auto& [option, status] : {std::pair{"-c", 1}, {"-p", 2}, {"-d", 2}}) {
      SCOPED_TRACE(journal + ", " + option);
      const RunResult result =
          RunProgram({QUORVEL_DYNAMIC_BINARY, option, "layout.txt"}, dir_.path(), options);
      EXPECT_EQ(result.out, FailureOutput("I/O error 5", hint::Concerns(journal)));
      EXPECT_EQ(result.status, status);
      EXPECT_TRUE(Files() == before);
    }
  }
}

// A patch killed once the game holds its new bytes, before its journal goes: the journal left
// beside a whole game. A run that may not remove it says so, naming it and its folder, and
// changes nothing else; the next run removes it and keeps the game as it is.
TEST_F(SyscallFaultTest, AJournalThatCannotBeRemovedIsNamedWithItsFolder) {
  const std::vector<std::uint8_t> game = PutGame();
  WriteBytes(Path("gp2.exe.orig"), game);  // a later patch: its first unlink is the journal's
  std::string layout = GoldenLayout();
  layout.replace(layout.find("v= 29"), 5, "v=  1");
  WriteFile(Path("layout.txt"), layout);
  const Mode killed{"SIGKILL at the journal's removal",
                    {"QUORVEL_FAULT_CALL=unlink", "QUORVEL_FAULT_SIGNAL=9"},
                    "",
                    true};
  ASSERT_EQ(RunWith({"-p", "layout.txt"}, 0, killed).result.status, 128 + SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(Path("gp2.exe.journal")));
  const std::string patched = ReadFile(Path("gp2.exe"));
  ASSERT_TRUE(patched != std::string(game.begin(), game.end()));
  const std::string journal = ReadFile(Path("gp2.exe.journal"));
  const Mode refused{"EACCES at the journal's removal",
                     {"QUORVEL_FAULT_CALL=unlink", "QUORVEL_FAULT_ERRNO=13"},
                     "File access denied"};
  const Outcome outcome = RunWith({"-c", "next.txt"}, 0, refused);
  EXPECT_EQ(outcome.result.out,
            kBannerBlock +
                "File access denied\r\nThe journal gp2.exe.journal could not be removed "
                "from the folder " +
                std::filesystem::canonical(dir_.path()).string() +
                ": make the folder writable (or mend the cause above), then run Quorvel again; "
                "it removes the journal first.\r\n");
  EXPECT_EQ(outcome.result.status, 1);
  EXPECT_TRUE(ReadFile(Path("gp2.exe")) == patched);
  EXPECT_TRUE(ReadFile(Path("gp2.exe.journal")) == journal);
  EXPECT_FALSE(std::filesystem::exists(Path("next.txt")));
  const RunResult next = Run({"-c", "next.txt"});
  EXPECT_EQ(next.out, kBannerBlock +
                          "gp2.exe.journal was left by a patch that was cut off, and gp2.exe "
                          "holds that patch whole: it is removed.\r\n" +
                          "File \"next.txt\" created succesfully.\r\n");
  EXPECT_TRUE(ReadFile(Path("gp2.exe")) == patched);
  EXPECT_FALSE(std::filesystem::exists(Path("gp2.exe.journal")));
}

// A patch killed between its stretches leaves the game mixed; the next patch puts it back and
// says so, and where the console fails that line (the run's second write), the run ends as a
// console that fails any line ends it: the default report, status 1, the game put back whole.
TEST_F(SyscallFaultTest, AConsoleThatFailsThePutBackLineEndsThePatchWithStatusOne) {
  const std::vector<std::uint8_t> game = PutGame();
  WriteBytes(Path("gp2.exe.orig"), game);
  std::string layout = GoldenLayout();
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"x= 95 xd=119", "x=  1 xd=  2"}, {"v= 29", "v=  1"}}) {
    layout.replace(layout.find(from), from.size(), to);
  }
  WriteFile(Path("layout.txt"), layout);
  // The patch's calls, to find its second stretch's write, and the patch's next run's, to find
  // its second console write.
  const auto calls_of = [&](const std::vector<std::string>& arguments) {
    const ScratchDir trace_dir;
    const std::string trace = (trace_dir / "trace").string();
    RunOptions options;
    options.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                           "QUORVEL_FAULT_TRACE=" + trace};
    std::vector<std::string> argv = {QUORVEL_DYNAMIC_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(RunProgram(argv, dir_.path(), options).status, 0);
    std::vector<std::string> calls;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  };
  const auto second = [](const std::vector<std::string>& calls, const std::string& name) {
    const auto first = std::find(calls.begin(), calls.end(), name);
    const auto next = first == calls.end() ? first : std::find(first + 1, calls.end(), name);
    return next == calls.end() ? 0L : static_cast<long>(next - calls.begin()) + 1;
  };
  const long second_stretch = second(calls_of({"-p", "layout.txt"}), "pwrite");
  ASSERT_GT(second_stretch, 0);
  WriteBytes(Path("gp2.exe"), game);
  const Mode killed{"SIGKILL", {"QUORVEL_FAULT_SIGNAL=9"}, "", true};
  ASSERT_EQ(RunWith({"-p", "layout.txt"}, second_stretch, killed).result.status, 128 + SIGKILL);
  const std::string mixed = ReadFile(Path("gp2.exe"));
  const std::string journal = ReadFile(Path("gp2.exe.journal"));
  ASSERT_TRUE(mixed != std::string(game.begin(), game.end()));
  const long second_line = second(calls_of({"-p", "layout.txt"}), "write");
  ASSERT_GT(second_line, 0);
  WriteFile(Path("gp2.exe"), mixed);
  WriteFile(Path("gp2.exe.journal"), journal);
  const Outcome outcome = RunWith({"-p", "layout.txt"}, second_line, kModes[0]);
  EXPECT_EQ(outcome.fired, "write");
  EXPECT_EQ(outcome.result.status, 1) << outcome.result.out;
  EXPECT_TRUE(outcome.result.out.starts_with(kBannerBlock + "Exception EInOutError in module "))
      << outcome.result.out;
  EXPECT_TRUE(outcome.result.out.ends_with("\nI/O error 5.\r\n")) << outcome.result.out;
  EXPECT_TRUE(ReadFile(Path("gp2.exe")) == std::string(game.begin(), game.end()));
  EXPECT_FALSE(std::filesystem::exists(Path("gp2.exe.journal")));
}

// A game changed while the run that puts a cut-off patch back is stopped between its look at the
// game and its opening to write (the opening just before its first write) is looked at again
// through that opening: changed by the player, it is left as it is with its journal; patched
// whole meanwhile, it keeps that patch and the journal goes. Only a mix is ever put back.
TEST_F(SyscallFaultTest, AGameChangedBeforeItsPutBackIsLeftAsItIs) {
  const std::vector<std::uint8_t> game = PutGame();
  WriteBytes(Path("gp2.exe.orig"), game);
  std::string layout = GoldenLayout();
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"x= 95 xd=119", "x=  1 xd=  2"}, {"v= 29", "v=  1"}}) {
    layout.replace(layout.find(from), from.size(), to);
  }
  WriteFile(Path("layout.txt"), layout);
  const auto calls_of = [&](const std::vector<std::string>& arguments) {
    const ScratchDir trace_dir;
    const std::string trace = (trace_dir / "trace").string();
    RunOptions options;
    options.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                           "QUORVEL_FAULT_TRACE=" + trace};
    std::vector<std::string> argv = {QUORVEL_DYNAMIC_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(RunProgram(argv, dir_.path(), options).status, 0);
    std::vector<std::string> calls;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  };
  // Killed at its second stretch's write: the game holds a mix.
  std::vector<std::string> calls = calls_of({"-p", "layout.txt"});
  const std::vector<std::uint8_t> patched = ReadBytes(Path("gp2.exe"));
  const auto first_write = std::find(calls.begin(), calls.end(), "pwrite");
  ASSERT_NE(first_write, calls.end());
  const auto second_write = std::find(first_write + 1, calls.end(), "pwrite");
  ASSERT_NE(second_write, calls.end());
  WriteBytes(Path("gp2.exe"), game);
  const Mode killed{"SIGKILL", {"QUORVEL_FAULT_SIGNAL=9"}, "", true};
  ASSERT_EQ(RunWith({"-p", "layout.txt"}, second_write - calls.begin() + 1, killed).result.status,
            128 + SIGKILL);
  const std::string mixed = ReadFile(Path("gp2.exe"));
  const std::string journal = ReadFile(Path("gp2.exe.journal"));
  ASSERT_TRUE(mixed != std::string(game.begin(), game.end()));
  // The next run's calls: its put-back's first write, and the opening before it.
  calls = calls_of({"-c", "next.txt"});
  const auto put_back = std::find(calls.begin(), calls.end(), "pwrite");
  ASSERT_NE(put_back, calls.end());
  const auto opening =
      std::find(std::make_reverse_iterator(put_back), calls.rend(), std::string("open"));
  ASSERT_NE(opening, calls.rend());
  const long stop_at = calls.rend() - opening;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> game;  // written while the run is stopped
    std::string out;                 // what the run says after the banner
    int status;
  };
  const Case cases[] = {
      {"changed by the player", std::vector<std::uint8_t>(game.size(), 7),
       "gp2.exe.journal does not fit gp2.exe as it stands: nothing was changed\r\n", 1},
      {"patched whole", patched,
       "gp2.exe.journal was left by a patch that was cut off, and gp2.exe holds that patch "
       "whole: it is removed.\r\nFile \"next.txt\" created succesfully.\r\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("gp2.exe"), mixed);
    WriteFile(Path("gp2.exe.journal"), journal);
    std::filesystem::remove(Path("next.txt"));
    RunOptions stopped;
    stopped.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                           "QUORVEL_FAULT_AT=" + std::to_string(stop_at),
                           "QUORVEL_FAULT_SIGNAL=19"};  // SIGSTOP
    const ScratchDir pids;  // the run's number, out of the folder it works in
    const std::filesystem::path pid_file = pids / "putback.pid";
    RunResult next;
    std::thread run([&] {
      next = RunProgram({"/bin/sh", "-c", "echo $$ >\"$1\"; exec \"$0\" -c next.txt",
                         QUORVEL_DYNAMIC_BINARY, pid_file.string()},
                        dir_.path(), stopped);
    });
    const pid_t pid = WhenStopped(pid_file);
    if (pid == 0) {
      run.join();
      FAIL() << "the run did not stop before its put-back";
    }
    WriteBytes(Path("gp2.exe"), c.game);
    std::filesystem::remove(pid_file);
    ::kill(pid, SIGCONT);
    run.join();
    EXPECT_TRUE(next.out.starts_with(kBannerBlock + c.out)) << next.out;
    EXPECT_EQ(next.status, c.status);
    EXPECT_TRUE(ReadBytes(Path("gp2.exe")) == c.game) << "the game as it was changed, overwritten";
    EXPECT_EQ(std::filesystem::exists(Path("gp2.exe.journal")), c.status != 0);
    EXPECT_EQ(std::filesystem::exists(Path("next.txt")), c.status == 0);
  }
}

// Where the folder makes no unnamed files, a new layout file is made under a temporary name and
// renamed when whole; a file put under its name while the export is stopped at that rename is
// met and replaced whole, as the export was asked, and the temporary file goes: nothing is left
// under a name of Quorvel's own.
TEST_F(SyscallFaultTest, ANewNameTakenBeforeItsRenameLeavesNoTemporaryFile) {
  PutGame();
  const std::string lacks = "QUORVEL_FAULT_LACKS=open_tmpfile=" + std::to_string(EOPNOTSUPP);
  const ScratchDir trace_dir;
  const std::string trace = (trace_dir / "trace").string();
  RunOptions traced;
  traced.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS), lacks,
                        "QUORVEL_FAULT_TRACE=" + trace};
  ASSERT_EQ(RunProgram({QUORVEL_DYNAMIC_BINARY, "-c", "new.txt"}, dir_.path(), traced).status, 0);
  std::vector<std::string> calls;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  const auto rename = std::find(calls.begin(), calls.end(), "renameat2");
  ASSERT_NE(rename, calls.end());
  std::filesystem::remove(Path("new.txt"));
  const ScratchDir pids;  // the run's number, out of the folder it works in
  const std::filesystem::path pid_file = pids / "export.pid";
  RunOptions stopped;
  stopped.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS), lacks,
                         "QUORVEL_FAULT_AT=" + std::to_string(rename - calls.begin() + 1),
                         "QUORVEL_FAULT_SIGNAL=19"};  // SIGSTOP
  RunResult exported;
  std::thread run([&] {
    exported = RunProgram({"/bin/sh", "-c", "echo $$ >\"$1\"; exec \"$0\" -c new.txt",
                           QUORVEL_DYNAMIC_BINARY, pid_file.string()},
                          dir_.path(), stopped);
  });
  const pid_t pid = WhenStopped(pid_file);
  if (pid == 0) {
    run.join();
    FAIL() << "the export did not stop at its rename";
  }
  WriteFile(Path("new.txt"), "the player's own");
  ::kill(pid, SIGCONT);
  run.join();
  EXPECT_EQ(exported.status, 0) << exported.out;
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "new.txt"}));
  EXPECT_EQ(ReadFile(Path("new.txt")), GoldenLayout());
}

// Two runs on one name: the first, stopped after making the file behind a dangling link, gets
// SIGTERM only after the second has made its own file there and finished. The first run's
// cleanup must leave the second run's file alone.
TEST_F(SyscallFaultTest, SignalCleanupRemovesOnlyItsOwnFile) {
  PutGame();
  std::filesystem::create_symlink("target.txt", Path("link.txt"));
  RunOptions stopped;
  stopped.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                         "QUORVEL_FAULT_CALL=pwrite", "QUORVEL_FAULT_SIGNAL=19"};  // SIGSTOP
  const ScratchDir pids;  // the run's number, out of the folder it works in
  const std::filesystem::path pid_file = pids / "first.pid";
  RunResult first;
  std::thread run([&] {
    // The shell's process number is the program's after exec.
    first = RunProgram({"/bin/sh", "-c", "echo $$ >\"$1\"; exec \"$0\" -c link.txt",
                        QUORVEL_DYNAMIC_BINARY, pid_file.string()},
                       dir_.path(), stopped);
  });
  const pid_t pid = WhenStopped(pid_file);
  if (pid == 0) {
    run.join();
    FAIL() << "the first run did not stop at its write";
  }
  ASSERT_TRUE(std::filesystem::exists(Path("target.txt"))) << "the first run made no file";
  std::filesystem::remove(Path("target.txt"));
  EXPECT_EQ(RunProgram({QUORVEL_DYNAMIC_BINARY, "-c", "link.txt"}, dir_.path()).status, 0);
  std::filesystem::remove(pid_file);
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGCONT);
  run.join();
  EXPECT_EQ(first.status, 128 + SIGTERM);
  EXPECT_EQ(ReadFile(Path("target.txt")), GoldenLayout()) << "the second run's file";
}

// On a disk without hard links (exFAT, FAT) the copy of the game gets its name by a rename after
// a look. Where the link fails for a cause of its own (a disk error), not for want of hard links,
// or the look itself fails, the name is not taken for free: the patch stops, naming the copy,
// with the game as it was and nothing left.
TEST_F(SyscallFaultTest, ADiskErrorOnTheRoadWithoutHardLinksStopsTheCopy) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  // The look is the call right after the link that fails, as a run in a copy of the folder
  // shows.
  const ScratchDir copy;
  WriteBytes(copy / "gp2.exe", game);
  WriteFile(copy / "layout.txt", ReadFile(Path("layout.txt")));
  RunOptions traced;
  traced.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS), LacksOfExfat(EPERM),
                        "QUORVEL_FAULT_TRACE=" + (copy / "trace").string()};
  ASSERT_EQ(RunProgram({QUORVEL_DYNAMIC_BINARY, "-p", "layout.txt"}, copy.path(), traced).status,
            0);
  std::vector<std::string> calls;
  std::istringstream trace(ReadFile(copy / "trace"));
  for (std::string line; std::getline(trace, line);) calls.push_back(line);
  const auto link = std::find(calls.begin(), calls.end(), "linkat");
  ASSERT_TRUE(link != calls.end() && link + 1 != calls.end() && link[1] == "lstat");
  const long look = static_cast<long>(link - calls.begin()) + 2;  // counted from 1

  struct Case {
    const char* what;
    std::vector<std::string> environment;
  };
  for (const Case& c : {Case{"the link fails with EIO", {LacksOfExfat(EIO)}},
                        Case{"the look fails with EIO",
                             {LacksOfExfat(EPERM), "QUORVEL_FAULT_AT=" + std::to_string(look),
                              "QUORVEL_FAULT_ERRNO=5"}}}) {
    SCOPED_TRACE(c.what);
    RunOptions failing;
    failing.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS)};
    failing.environment.insert(failing.environment.end(), c.environment.begin(),
                               c.environment.end());
    const RunResult patch =
        RunProgram({QUORVEL_DYNAMIC_BINARY, "-p", "layout.txt"}, dir_.path(), failing);
    EXPECT_EQ(patch.status, 2);
    EXPECT_EQ(patch.out, kBannerBlock +
                             "I/O error 5\r\nCould not keep a copy of gp2.exe in gp2.exe.orig, so "
                             "gp2.exe is unchanged.\r\n");
    EXPECT_TRUE(ReadBytes(Path("gp2.exe")) == game);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
  }
}

// Without RENAME_NOREPLACE and hard links (exFAT, FAT), the copy of the game gets its name by a
// rename only after a look finds the name free: a copy of the player's put there while the run
// is stopped at the link it cannot make is looked at again and left as it is.
TEST_F(SyscallFaultTest, WithoutHardLinksTheCopyIsRenamedOnlyOverAFreeName) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  RunOptions stopped;
  stopped.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS), LacksOfExfat(EPERM),
                         "QUORVEL_FAULT_CALL=linkat", "QUORVEL_FAULT_SIGNAL=19"};  // SIGSTOP
  const ScratchDir pids;  // the run's number, out of the folder it works in
  const std::filesystem::path pid_file = pids / "patch.pid";
  RunResult patch;
  std::thread run([&] {
    patch = RunProgram({"/bin/sh", "-c", "echo $$ >\"$1\"; exec \"$0\" -p layout.txt",
                        QUORVEL_DYNAMIC_BINARY, pid_file.string()},
                       dir_.path(), stopped);
  });
  const pid_t pid = WhenStopped(pid_file);
  if (pid == 0) {
    run.join();
    FAIL() << "the patch did not stop at its link";
  }
  const std::vector<std::uint8_t> own(game.size(), 7);
  WriteBytes(Path("gp2.exe.orig"), own);
  std::filesystem::remove(pid_file);
  ::kill(pid, SIGCONT);
  run.join();
  EXPECT_EQ(patch.out, kBannerBlock + kPatchedLine);
  EXPECT_TRUE(ReadBytes(Path("gp2.exe.orig")) == own) << "the player's copy replaced";
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "gp2.exe.orig", "layout.txt"}));
}

// A patch that reads the layout file while an export writes it in place waits for the export,
// and reads the whole new text. The export is stopped inside its write (holding its lock), so
// that the patch meets it every time.
TEST_F(SyscallFaultTest, APatchWaitsForAnExportWritingInPlace) {
  const ScratchDir other;
  WriteBytes(other / "gp2.exe", SampleGameBytes(kSampleGameSize, 99));
  ASSERT_EQ(RunProgram({QUORVEL_BINARY, "-c", "layout.txt"}, other.path()).status, 0);
  const std::string other_text = ReadFile(other / "layout.txt");
  const std::vector<std::uint8_t> game = PutGame();
  // The patch runs in a folder of its own, on a game it may change; the layout is shared.
  const ScratchDir patching;
  WriteBytes(patching / "gp2.exe", game);
  WriteFile(Path("target.txt"), other_text);
  std::filesystem::create_symlink(Path("target.txt"), patching / "layout.txt");
  std::filesystem::create_symlink("target.txt", Path("layout.txt"));  // so: in place

  RunOptions stopped;
  stopped.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                         "QUORVEL_FAULT_CALL=pwrite", "QUORVEL_FAULT_SIGNAL=19"};  // SIGSTOP
  const ScratchDir pids;  // the runs' numbers, out of the folders they work in
  const std::filesystem::path pid_file = pids / "exporter.pid";
  RunResult exported;
  std::thread exporter([&] {
    exported = RunProgram({"/bin/sh", "-c", "echo $$ >\"$1\"; exec \"$0\" -c layout.txt",
                           QUORVEL_DYNAMIC_BINARY, pid_file.string()},
                          dir_.path(), stopped);
  });
  // Stopped at its write (its state T), holding the file's lock.
  const pid_t pid = WhenStopped(pid_file);
  if (pid == 0) {
    exporter.join();
    FAIL() << "the export did not stop at its write";
  }
  const std::filesystem::path patch_pid_file = pids / "patch.pid";
  std::atomic<bool> patch_done = false;
  RunResult patch;
  std::thread patcher([&] {
    patch = RunProgram({"/bin/sh", "-c", "echo $$ >\"$1\"; exec \"$0\" -p layout.txt",
                        QUORVEL_BINARY, patch_pid_file.string()},
                       patching.path());
    patch_done = true;
  });
  // The patch waits for the lock: the export is let go only once it does.
  pid_t patch_pid = 0;
  const bool patch_waits = Within(std::chrono::seconds(60), [&] {
    if (patch_pid == 0) patch_pid = PidIn(patch_pid_file);
    return patch_done || (patch_pid != 0 && WaitsIn(patch_pid, SYS_flock));
  });
  EXPECT_TRUE(patch_waits && !patch_done)
      << "the patch read the layout file while the export wrote it";
  ::kill(pid, SIGCONT);
  exporter.join();
  patcher.join();
  std::filesystem::remove(pid_file);
  std::filesystem::remove(patch_pid_file);
  EXPECT_EQ(exported.status, 0) << exported.out;
  ASSERT_EQ(patch.status, 0) << patch.out;
  // Patched from the new text: it exports to that text again.
  ASSERT_EQ(RunProgram({QUORVEL_BINARY, "-c", "check.txt"}, patching.path()).status, 0);
  EXPECT_EQ(ReadFile(patching / "check.txt"), GoldenLayout());
}

TEST_F(SyscallFaultTest, ExportToANewName) {
  const auto setup = [&] {
    std::filesystem::remove(Path("new.txt"));
    PutGame();
  };
  EveryCall("export to a new name", {"-c", "new.txt"}, setup,
            [&](const Outcome& outcome, const Outcome& clean, const Mode&) {
              if (outcome.result.status == 0) {
                EXPECT_EQ(outcome.files, clean.files);
                return;
              }
              // Nothing of this run stays, unless it was whole before the failure came.
              if (outcome.files.count("new.txt") != 0) {
                EXPECT_EQ(outcome.files.at("new.txt"), clean.files.at("new.txt"));
              }
              EXPECT_LE(outcome.files.size(), 2u) << "a stray file";
              // And an interrupted run says which.
              const std::string said = Said(outcome);
              if (said == "nothing was changed.") {
                EXPECT_EQ(outcome.files.count("new.txt"), 0u);
              } else if (!said.empty()) {
                EXPECT_EQ(said, "new.txt holds the new layout text, whole; gp2.exe is unchanged.");
                EXPECT_EQ(outcome.files.count("new.txt"), 1u);
              }
            });
}

TEST_F(SyscallFaultTest, ExportThroughALink) {
  int put_back = 0;
  const auto setup = [&] {
    PutGame();
    std::filesystem::remove(Path("link.txt"));
    WriteFile(Path("target.txt"), kLongOldText);
    std::filesystem::create_symlink("target.txt", Path("link.txt"));
  };
  EveryCall(
      "export through a link", {"-c", "link.txt"}, setup,
      [&](const Outcome& outcome, const Outcome& clean, const Mode& mode) {
        // The old text kept whole in link.txt.bak, or not at all.
        std::map<std::string, std::string> files = outcome.files;
        const auto stray = files.begin();  // "." sorts first
        if (stray->first.starts_with(".quorvel-") && IsKill(mode)) {
          EXPECT_EQ(stray->second, kLongOldText);
          ExpectNextRunRemoves(stray->first);
          files.erase(stray);
        }
        const bool kept = files.erase("link.txt.bak") == 1;
        if (kept) {
          EXPECT_EQ(outcome.files.at("link.txt.bak"), kLongOldText);
        }
        // The journal of the write in place, left by a kill, or beside the whole new text
        // where its flush or the journal's removal failed (the next run removes it then).
        const bool journal = files.erase("link.txt.journal") == 1;
        EXPECT_TRUE(!journal || IsKill(mode) ||
                    (IsErrno(mode) && (outcome.fired == "fsync" || outcome.fired == "unlink") &&
                     outcome.files.at("target.txt") == clean.files.at("target.txt")))
            << "a journal left by a run that could clean up";
        EXPECT_EQ(files.size(), 3u) << "a stray file";
        EXPECT_TRUE(kept || outcome.files.at("target.txt") == kLongOldText)
            << "the old text replaced without a copy kept";
        EXPECT_EQ(outcome.files.at("link.txt"), "-> target.txt");
        const std::string& target = outcome.files.at("target.txt");
        const std::string& fresh = clean.files.at("target.txt");
        // An interrupted run tells the truth about the file written in place.
        const std::string said = Said(outcome);
        if (said == "nothing was changed." ||
            said == "link.txt is as it was; gp2.exe is unchanged.") {
          EXPECT_EQ(target, kLongOldText);
        } else if (!said.empty()) {
          EXPECT_EQ(said,
                    "link.txt holds the new layout text, whole, and the text it held before is "
                    "kept in link.txt.bak; gp2.exe is unchanged.");
          EXPECT_EQ(target, fresh);
        }
        if (outcome.result.status == 0) {
          EXPECT_EQ(target, fresh);
        } else if (IsKill(mode)) {
          // Nothing survives a kill but the journal: between the write and the cut, the new
          // text with the rest of the old one, and the journal beside it; the next run that
          // names the file (a patch, which then refuses the old text) puts the old text back.
          EXPECT_TRUE(target == kLongOldText || target == fresh ||
                      (journal && target == fresh + kLongOldText.substr(fresh.size())))
              << target.size() << " bytes";
          EXPECT_TRUE(target == kLongOldText || target == fresh || journal);
          if (journal && target != kLongOldText && target != fresh) ++put_back;
        } else {
          // Written in place: the old text whole, or the new one whole; a signal waits
          // from the first byte to the cut.
          EXPECT_TRUE(target == kLongOldText || target == fresh) << target.size() << " bytes";
        }
        if (journal) {
          RunProgram({QUORVEL_BINARY, "-p", "link.txt"}, dir_.path());
          const std::string now = ReadFile(Path("target.txt"));
          EXPECT_TRUE(now == kLongOldText || now == fresh) << now.size() << " bytes";
          EXPECT_TRUE(target == fresh || now == kLongOldText) << "not put back";
          EXPECT_FALSE(std::filesystem::exists(Path("link.txt.journal")));
        }
      });
  std::printf(
      "[syscall faults] export through a link: %d kills left the text half written, "
      "each put back by the next run\n",
      put_back);
  EXPECT_GT(put_back, 0) << "no kill came between the write and the cut";
}

// A stretch write that moves part of its bytes and then fails (a disk error): that stretch is put
// back too, and gp2.exe is as it was. The first stretch begins with the first cell of the map.
TEST_F(SyscallFaultTest, AStretchWrittenInPartThenFailingIsPutBack) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  const MapEntry& first = ThePatchMap().sections[0].entries[20];  // line 27, "Car number data"
  ASSERT_EQ(first.cells[0].offset, CellSpans()[0].offset);
  std::vector<std::string> lines = SplitCrLf(ReadFile(Path("layout.txt")));
  ASSERT_EQ(lines.size(), 411u);
  const std::string changed = std::to_string((game[first.cells[0].offset] + 1) % 100);
  lines[26] = lines[26].substr(0, 31) + "x=" + std::string(3 - changed.size(), ' ') + changed +
              lines[26].substr(36);
  std::string layout;
  for (const std::string& line : lines) layout += line + "\r\n";
  WriteFile(Path("layout.txt"), layout);
  RunOptions options;
  options.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                         "QUORVEL_FAULT_CALL=pwrite", "QUORVEL_FAULT_SHORT=1",
                         "QUORVEL_FAULT_THEN_ERRNO=5"};
  const RunResult result =
      RunProgram({QUORVEL_DYNAMIC_BINARY, "-p", "layout.txt"}, dir_.path(), options);
  EXPECT_EQ(result.out, FailureOutput("I/O error 5", hint::Concerns("gp2.exe")));
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(Game() == game) << "a stretch left half written";
}

// An export written in place (through a link) whose write fails, and whose putting back of the
// old text fails too, says that the layout file is partly written, after the cause; the text
// it held is kept in the .bak all the same.
TEST_F(SyscallFaultTest, AnInPlaceWriteThatCannotBePutBackSaysSo) {
  PutGame();
  const std::string edited = "a layout edited by hand\r\n";
  WriteFile(Path("target.txt"), edited);
  std::filesystem::create_symlink("target.txt", Path("layout.txt"));
  RunOptions options;
  options.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                         "QUORVEL_FAULT_CALL=pwrite", "QUORVEL_FAULT_ERRNO=5",
                         "QUORVEL_FAULT_THEN_ERRNO=5"};
  const RunResult result =
      RunProgram({QUORVEL_DYNAMIC_BINARY, "-c", "layout.txt"}, dir_.path(), options);
  EXPECT_EQ(result.out,
            kBannerBlock + "I/O error 5; the layout file is partly written: export again\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(Path("layout.txt.bak")), edited);
}

// What a kill leaves is looked at by the next run: an export to another name, which puts a
// patch cut off back first. Afterwards the game is wholly old or wholly new, and nothing of the
// killed run is left but what it finished.
TEST_F(SyscallFaultTest, Patch) {
  const std::vector<std::uint8_t> game = SampleGameBytes();
  PutGame(game);
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  std::string layout = ReadFile(Path("layout.txt"));
  for (const char* edit : {"x= 95 xd=119", "v= 29"}) {  // bytes in two spans change
    layout.replace(layout.find(edit), std::string(edit).size(),
                   std::string(edit).size() == 5 ? "v=  1" : "x=  1 xd=  2");
  }
  const std::string old_game(game.begin(), game.end());
  for (const bool first : {true, false}) {
    const auto setup = [&] {
      PutGame(game);
      WriteFile(Path("layout.txt"), layout);
      if (!first) WriteBytes(Path("gp2.exe.orig"), game);
    };
    int put_back = 0;
    EveryCall(
        first ? "first patch" : "later patch", {"-p", "layout.txt"}, setup,
        [&](const Outcome& outcome, const Outcome& clean, const Mode& mode) {
          // The copy of the game as it was is whole or not there at all, whatever happened while
          // it was made; it is never there when its making failed.
          const bool copied = outcome.files.count("gp2.exe.orig") != 0;
          const bool journal = outcome.files.count("gp2.exe.journal") != 0;
          EXPECT_TRUE(!journal || IsKill(mode)) << "a journal left by a run that could clean up";
          EXPECT_EQ(outcome.files.size(), (copied ? 3u : 2u) + (journal ? 1u : 0u))
              << "a stray file";
          if (copied) {
            EXPECT_TRUE(outcome.files.at("gp2.exe.orig") == old_game);
          }
          EXPECT_TRUE(first || copied);
          EXPECT_FALSE(copied && outcome.result.out.ends_with(kCopyFailedLine));
          EXPECT_EQ(outcome.files.at("layout.txt"), layout);
          const std::string& after = outcome.files.at("gp2.exe");
          const std::string& patched = clean.files.at("gp2.exe");
          // An interrupted run tells the truth about the game.
          const std::string said = Said(outcome);
          if (said == "nothing was changed." || said == "gp2.exe is unchanged.") {
            EXPECT_TRUE(after == old_game);
            EXPECT_TRUE(!copied || !first || said == "gp2.exe is unchanged.");
          } else if (!said.empty()) {
            EXPECT_EQ(said, "gp2.exe is patched whole.");
            EXPECT_TRUE(after == patched);
          }
          if (outcome.result.status == 0) {
            EXPECT_TRUE(after == patched);
            return;
          }
          // A failed write or flush is put back and a signal waits for the journal's removal: the
          // game is wholly old or wholly new. (The new one only once the journal is gone: what
          // fails or stops the run then is the close or the success line.)
          if (!IsKill(mode)) {
            EXPECT_TRUE(after == old_game || after == patched) << "a half-patched game";
            EXPECT_TRUE(after == old_game || IsSignal(mode) || outcome.fired == "close" ||
                        outcome.fired == "write")
                << "a failure reported with the game patched";
            return;
          }
          // A kill, which nothing survives but the journal: each stretch old or new, and a game
          // with any new byte has its journal beside it.
          ASSERT_EQ(after.size(), game.size());
          for (const FileSpan& span : CellSpans()) {
            const std::string now = after.substr(span.offset, span.size);
            const std::string old(game.begin() + span.offset,
                                  game.begin() + span.offset + span.size);
            EXPECT_TRUE(now == old || now == patched.substr(span.offset, span.size))
                << "span at " << span.offset;
          }
          EXPECT_TRUE(after == old_game || after == patched || journal) << "mixed, with no journal";
          const RunResult next = RunProgram({QUORVEL_BINARY, "-c", "next.txt"}, dir_.path());
          EXPECT_EQ(next.status, 0) << next.out;
          const std::string now = ReadFile(Path("gp2.exe"));
          if (journal) {
            // Only a mix is put back; a game wholly old or wholly new keeps what it holds, and
            // the line says which.
            const bool mixed = after != old_game && after != patched;
            EXPECT_TRUE(now == (after == patched ? patched : old_game))
                << "a cut-off patch not put back, or a whole one taken back";
            const char* const told =
                mixed ? "gp2.exe was half patched by a patch that was cut off: it is put back "
                        "as it was before that patch.\r\n"
                : after == patched
                    ? "gp2.exe.journal was left by a patch that was cut off, and gp2.exe holds "
                      "that patch whole: it is removed.\r\n"
                    : "gp2.exe.journal was left by a patch that was cut off, and gp2.exe is as it "
                      "was before that patch: it is removed.\r\n";
            const bool unfinished =
                after == old_game &&
                next.out.find(
                    "gp2.exe.journal was left by a patch cut off before it changed "
                    "gp2.exe: it is removed.\r\n") != std::string::npos;
            EXPECT_TRUE(next.out.find(told) != std::string::npos || unfinished) << next.out;
            if (mixed) ++put_back;
          } else {
            EXPECT_TRUE(now == after);
            EXPECT_EQ(next.out, ExportedOutput("next.txt"));
          }
          std::vector<std::string> names = Listing();
          std::erase(names, "next.txt");
          std::erase(names, "gp2.exe.orig");
          EXPECT_EQ(names, (std::vector<std::string>{"gp2.exe", "layout.txt"})) << "left behind";
        });
    std::printf("[syscall faults] %s: %d kills left a half-patched game, each put back\n",
                first ? "first patch" : "later patch", put_back);
    EXPECT_GT(put_back, 0) << "no kill came between the writes";
  }
}

// The order of a clean run's calls, as the system saw them: every file's bytes reach the disk
// (fsync) before the file takes its name, its folder is flushed (fsync_dir) once it has it, and
// both come before the success line, the run's last write. The patch's journal is on the disk
// before the game's first byte changes, and goes only once the game's new bytes are.
class FlushOrderTest : public SyscallFaultTest {
 protected:
  std::vector<std::string> Trace(const std::vector<std::string>& arguments) {
    const ScratchDir trace_dir;
    const std::string trace = (trace_dir / "trace").string();
    RunOptions options;
    options.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                           "QUORVEL_FAULT_TRACE=" + trace};
    std::vector<std::string> argv = {QUORVEL_DYNAMIC_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const RunResult result = RunProgram(argv, dir_.path(), options);
    EXPECT_EQ(result.status, 0) << result.out;
    return SplitLines(ReadFile(trace));
  }

  static std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  // Where the last of `names` stands in `calls` before `before`; -1 where none does.
  static long LastOf(const std::vector<std::string>& calls,
                     std::initializer_list<std::string_view> names, long before) {
    for (long i = before - 1; i >= 0; --i) {
      for (const std::string_view name : names) {
        if (calls[static_cast<std::size_t>(i)] == name) return i;
      }
    }
    return -1;
  }

  // A name given at `naming`: its bytes flushed since they were last written, and its folder
  // flushed after it, before the success line.
  static void ExpectNamedOnDisk(const std::vector<std::string>& calls, long naming) {
    ASSERT_GE(naming, 0) << "no naming call";
    const long written = LastOf(calls, {"write", "pwrite"}, naming);
    EXPECT_GT(LastOf(calls, {"fsync"}, naming), written) << "named before its bytes were flushed";
    const long success = LastOf(calls, {"write"}, static_cast<long>(calls.size()));
    EXPECT_GT(LastOf(calls, {"fsync_dir"}, success), naming)
        << "success told before the name was flushed";
  }
};

TEST_F(FlushOrderTest, ExportToANewName) {
  PutGame();
  const std::vector<std::string> calls = Trace({"-c", "new.txt"});
  ExpectNamedOnDisk(calls, LastOf(calls, {"linkat"}, static_cast<long>(calls.size())));
}

TEST_F(FlushOrderTest, ExportOverAnOldTextKeepsItsCopyFirst) {
  PutGame();
  WriteFile(Path("layout.txt"), kOldText);
  const std::vector<std::string> calls = Trace({"-c", "layout.txt"});
  // The copy's naming (a rename over the name, from a temporary one), then the new text's swap.
  const long swap = LastOf(calls, {"renameat2"}, static_cast<long>(calls.size()));
  ExpectNamedOnDisk(calls, swap);
  const long copy = LastOf(calls, {"rename"}, swap);
  ASSERT_GE(copy, 0);
  EXPECT_GT(LastOf(calls, {"fsync_dir"}, swap), copy) << "the .bak's name not flushed";
  EXPECT_GT(LastOf(calls, {"fsync"}, copy), LastOf(calls, {"write"}, copy));
}

// Over a longer old text, which the write must cut to the new one's end.
TEST_F(FlushOrderTest, ExportInPlaceFlushesBeforeItsSuccessLine) {
  PutGame();
  WriteFile(Path("target.txt"), kLongOldText);
  std::filesystem::create_symlink("target.txt", Path("layout.txt"));
  const std::vector<std::string> calls = Trace({"-c", "layout.txt"});
  const long end = static_cast<long>(calls.size());
  const long cut = LastOf(calls, {"ftruncate"}, end);
  ASSERT_GE(cut, 0);
  EXPECT_GT(LastOf(calls, {"fsync"}, end), cut) << "success told before the text was flushed";
  // The old text's copy is on the disk, named, before the first byte is written over, and so is
  // the write's journal, made after it; the journal goes once the cut is flushed.
  const long first_write = LastOf(calls, {"pwrite"}, cut);
  const long copy = LastOf(calls, {"rename"}, first_write);
  ASSERT_GE(copy, 0);
  const long journal = LastOf(calls, {"write"}, first_write);
  EXPECT_GT(journal, copy);
  EXPECT_GT(LastOf(calls, {"fsync"}, first_write), journal) << "the journal not flushed";
  EXPECT_GT(LastOf(calls, {"fsync_dir"}, first_write), journal) << "its name not flushed";
  const long removal = LastOf(calls, {"unlink"}, end);
  EXPECT_GT(removal, cut);
  EXPECT_GT(LastOf(calls, {"fsync"}, removal), cut) << "the journal removed before the flush";
}

TEST_F(FlushOrderTest, APatchJournalsItsWrites) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  std::string layout = ReadFile(Path("layout.txt"));
  layout.replace(layout.find("v= 29"), 5, "v=  1");
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first patch" : "later patch");
    PutGame(game);
    WriteFile(Path("layout.txt"), layout);
    if (first) std::filesystem::remove(Path("gp2.exe.orig"));
    const std::vector<std::string> calls = Trace({"-p", "layout.txt"});
    const long end = static_cast<long>(calls.size());
    long first_write = -1;
    for (long i = 0; i < end && first_write < 0; ++i) {
      if (calls[static_cast<std::size_t>(i)] == "pwrite") first_write = i;
    }
    const long last_write = LastOf(calls, {"pwrite"}, end);
    ASSERT_GE(first_write, 0);
    // The journal: written, flushed, named in a flushed folder, before the game's first write.
    const long journal = LastOf(calls, {"write"}, first_write);
    ASSERT_GE(journal, 0);
    EXPECT_GT(LastOf(calls, {"fsync"}, first_write), journal);
    EXPECT_GT(LastOf(calls, {"fsync_dir"}, first_write), journal);
    // The game flushed, then the journal removed and its removal flushed, then success.
    const long removal = LastOf(calls, {"unlink"}, end);
    EXPECT_GT(removal, last_write);
    EXPECT_GT(LastOf(calls, {"fsync"}, removal), last_write) << "journal gone before the flush";
    const long success = LastOf(calls, {"write"}, end);
    EXPECT_GT(LastOf(calls, {"fsync_dir"}, success), removal);
    if (first) {
      // The copy of the game is named, and its name flushed, before the journal is made.
      const long copy = LastOf(calls, {"linkat", "renameat2"}, journal);
      ASSERT_GE(copy, 0);
      EXPECT_GT(LastOf(calls, {"fsync"}, copy), LastOf(calls, {"write"}, copy));
      EXPECT_GT(LastOf(calls, {"fsync_dir"}, journal), copy);
    }
  }
}

}  // namespace
}  // namespace quorvel::testing
