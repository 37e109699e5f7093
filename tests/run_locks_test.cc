// Another run that holds a lock on the game or the layout file, in an Env of memory whose locks
// wait in no time at all (support/memory_env.h): each command takes the lock it needs, waits for
// one that keeps it out, says so after the first wait, gives up after the second, and looks at
// a journal only once it holds the lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "cli/entry.h"
#include "platform/temp_names.h"
#include "sample_game.h"
#include "support/memory_env.h"

namespace quorvel::testing {
namespace {

const std::string kBanner = "\r\nQuorvel 1.04\r\n\r\n";
const std::string kPatched = "GP2.EXE patched succesfully.\r\n";
const std::string kCopyKept = "A copy of gp2.exe as it was is kept in gp2.exe.orig.\r\n";

std::string Waiting(const std::string& file) {
  return "Another run of Quorvel is using " + file + ": waiting for it to finish.\r\n";
}
std::string GivenUp(const std::string& file) {
  return "Another run of Quorvel is still using " + file +
         " after 30 seconds: it is left as it is\r\nLet that run finish (or end it), then run "
         "Quorvel again.\r\n";
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A game and a layout file that changes a value of it.
class RunLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.files["gp2.exe"] = SampleGameBytes();
    ASSERT_EQ(RunQuorvel({"-c", "layout.txt"}, env_, "quorvel"), kExitOk);
    std::string text(env_.files["layout.txt"].begin(), env_.files["layout.txt"].end());
    text.replace(text.find("x= 95 xd=119"), 12, "x=  1 xd=  2");
    env_.files["layout.txt"] = Bytes(text);
    env_.console.clear();
    env_.locks_taken.clear();
  }

  int Run(const std::string& option) { return RunQuorvel({option, "layout.txt"}, env_, "quorvel"); }

  MemoryEnv env_;
};

// Which lock each command takes on the game, and for how long another run's keeps it waiting.
struct Case {
  const char* option;
  LockKind other;  // the other run's lock on gp2.exe
  int tries;       // how many of this run's attempts find it held
  std::string out;
  int status;
};

TEST_F(RunLocksTest, EachCommandWaitsForTheLockItNeeds) {
  const std::string exported = "File \"new.txt\" created succesfully.\r\n";
  const std::vector<Case> cases = {
      // A patch is kept out by any other lock; it says so once, then goes on or gives up.
      {"-p", LockKind::kExclusive, 0, kBanner + kPatched + kCopyKept, kExitOk},
      {"-p", LockKind::kExclusive, 1, kBanner + Waiting("gp2.exe") + kPatched + kCopyKept, kExitOk},
      {"-p", LockKind::kShared, 1, kBanner + Waiting("gp2.exe") + kPatched + kCopyKept, kExitOk},
      {"-p", LockKind::kExclusive, 2, kBanner + Waiting("gp2.exe") + GivenUp("gp2.exe"),
       kExitPatchFailed},
      // An export and -d read beside other readers, and wait for a patch.
      {"-c", LockKind::kShared, 5, kBanner + exported, kExitOk},
      {"-c", LockKind::kExclusive, 1, kBanner + Waiting("gp2.exe") + exported, kExitOk},
      {"-c", LockKind::kExclusive, 2, kBanner + Waiting("gp2.exe") + GivenUp("gp2.exe"),
       kExitExportFailed},
      {"-d", LockKind::kShared, 5, "", kExitOk},
      {"-d", LockKind::kExclusive, 2, kBanner + Waiting("gp2.exe") + GivenUp("gp2.exe"),
       kExitPatchFailed},
  };
  const MemoryEnv start = env_;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + ", tries " + std::to_string(c.tries));
    env_ = start;
    env_.other_runs["gp2.exe"] = {c.other, c.tries, {}};
    const bool export_ = std::string(c.option) == "-c";
    const int status = export_ ? RunQuorvel({"-c", "new.txt"}, env_, "quorvel") : Run(c.option);
    EXPECT_EQ(status, c.status) << env_.console;
    if (std::string(c.option) == "-d" && c.status == kExitOk) {
      // The preview's own lines, with no wait among them.
      EXPECT_EQ(env_.console.find("Another run"), std::string::npos) << env_.console;
    } else {
      EXPECT_EQ(env_.console, c.out);
    }
    const bool patched = env_.files["gp2.exe"] != start.files.at("gp2.exe");
    EXPECT_EQ(patched, std::string(c.option) == "-p" && c.status == kExitOk);
    EXPECT_EQ(env_.files.contains("gp2.exe.orig"), patched);
    EXPECT_EQ(env_.files.contains("new.txt"), export_ && c.status == kExitOk);
    if (c.status != kExitOk) continue;
    ASSERT_FALSE(env_.locks_taken.empty());
    EXPECT_EQ(
        env_.locks_taken.front(),
        (std::pair<std::string, LockKind>{
            "gp2.exe", std::string(c.option) == "-p" ? LockKind::kExclusive : LockKind::kShared}));
  }
}

// A journal beside the game or the layout file while its run holds the file's lock is that
// run's, live: the next run waits, and once it holds the lock finds the journal gone with the
// run, and says nothing of it. (A journal looked at before the lock would be told of: this one
// reads as unfinished, which -c and -p remove with a line.)
TEST_F(RunLocksTest, AJournalIsLookedAtOnlyUnderItsFilesLock) {
  struct Journal {
    const char* file;
    const char* journal;
  };
  const MemoryEnv start = env_;
  for (const Journal& j :
       {Journal{"gp2.exe", "gp2.exe.journal"}, Journal{"layout.txt", "layout.txt.journal"}}) {
    for (const std::string option : {"-c", "-p", "-d"}) {
      SCOPED_TRACE(std::string(j.journal) + " " + option);
      env_ = start;
      env_.files[j.journal] = Bytes(j.file == std::string("gp2.exe") ? "QVJ1" : "QVT1");
      // The live run ends: its journal goes as it does.
      env_.other_runs[j.file] = {LockKind::kExclusive, 1,
                                 [&, name = std::string(j.journal)] { env_.files.erase(name); }};
      const int status =
          option == "-c" ? RunQuorvel({"-c", "new.txt"}, env_, "quorvel") : Run(option);
      EXPECT_EQ(status, kExitOk) << env_.console;
      // -c to another name never looks at layout.txt.journal.
      const bool meets = j.file == std::string("gp2.exe") || option != "-c";
      if (meets) {
        EXPECT_EQ(env_.console.rfind(kBanner + Waiting(j.file), 0), 0u) << env_.console;
        EXPECT_EQ(env_.console.find("cut off"), std::string::npos) << env_.console;
        // The layout file's lock is taken for the journal alone: -c and -p, which may act on
        // it, hold the file for themselves, -d shares it. The game's is the command's own (and
        // an export, which finds the journal gone, keeps its shared one).
        const bool exclusive =
            option == "-p" || (option == "-c" && j.file == std::string("layout.txt"));
        ASSERT_FALSE(env_.locks_taken.empty());
        EXPECT_EQ(env_.locks_taken.front(),
                  (std::pair<std::string, LockKind>{
                      j.file, exclusive ? LockKind::kExclusive : LockKind::kShared}));
      }
    }
  }
}

// A journal of a run that is gone, beside the game: an export puts it back (here: removes it,
// unfinished) only under the game's exclusive lock, taken in place of its shared one; -d, which
// only tells, keeps the shared one.
TEST_F(RunLocksTest, AJournalIsActedOnOnlyUnderTheExclusiveLock) {
  const MemoryEnv start = env_;
  using Taken = std::vector<std::pair<std::string, LockKind>>;
  struct JournalCase {
    const char* option;
    Taken taken;
    std::string line;
  };
  for (const JournalCase& c :
       {JournalCase{"-c",
                    {{"gp2.exe", LockKind::kShared}, {"gp2.exe", LockKind::kExclusive}},
                    "gp2.exe.journal was left by a patch cut off before it changed gp2.exe: it is "
                    "removed.\r\n"},
        JournalCase{"-d",
                    {{"gp2.exe", LockKind::kShared}},
                    "gp2.exe.journal was left by a patch cut off before it changed gp2.exe: -p or "
                    "-c removes it.\r\n"}}) {
    SCOPED_TRACE(c.option);
    env_ = start;
    env_.files["gp2.exe.journal"] = Bytes("QVJ1");
    const int status = std::string(c.option) == "-c"
                           ? RunQuorvel({"-c", "new.txt"}, env_, "quorvel")
                           : Run(c.option);
    EXPECT_EQ(status, kExitOk) << env_.console;
    EXPECT_EQ(env_.locks_taken, c.taken);
    EXPECT_EQ(env_.console.rfind(kBanner + c.line, 0), 0u) << env_.console;
    EXPECT_EQ(env_.files.contains("gp2.exe.journal"), std::string(c.option) == "-d");
  }
}

// Where the file system keeps no locks, every command goes on as before, saying nothing.
TEST_F(RunLocksTest, NoLocksGoesOnWithout) {
  env_.no_locks = true;
  env_.other_runs["gp2.exe"] = {LockKind::kExclusive, 9, {}};
  EXPECT_EQ(Run("-p"), kExitOk);
  EXPECT_EQ(env_.console, kBanner + kPatched + kCopyKept);
  EXPECT_TRUE(env_.locks_taken.empty());
}

// A leftover is one of Quorvel's only in the shape its runs make: ".quorvel-", a process number,
// "-", an attempt from 0 to 100, ".tmp"; each number in digits, without a sign or a leading zero.
TEST(TemporaryNamesTest, OnlyTheShapeQuorvelMakes) {
  struct Name {
    const char* name;
    unsigned long process;  // 0: none of Quorvel's
  };
  for (const Name& n :
       {Name{".quorvel-4242-0.tmp", 4242}, Name{".quorvel-1-100.tmp", 1},
        Name{".quorvel-999999999-7.tmp", 999999999}, Name{".quorvel-4242-101.tmp", 0},
        Name{".quorvel-999999999-notes.tmp", 0}, Name{".quorvel-4242-007.tmp", 0},
        Name{".quorvel-04242-0.tmp", 0}, Name{".quorvel-4242-.tmp", 0}, Name{".quorvel--1.tmp", 0},
        Name{".quorvel-4242-1.tmp~", 0}, Name{".quorvel-1000000000-0.tmp", 0},
        Name{".quorvel-4242+1.tmp", 0}, Name{".quorvel-4242-99999.tmp", 0},
        Name{"quorvel-4242-0.tmp", 0}}) {
    SCOPED_TRACE(n.name);
    const std::optional<unsigned long> process = TempNameProcess(n.name);
    EXPECT_EQ(process.value_or(0), n.process);
    EXPECT_EQ(process.has_value(), n.process != 0);
  }
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    EXPECT_EQ(TempNameProcess(TempNameLastPart(77, attempt)), std::optional<unsigned long>(77));
  }
}

}  // namespace
}  // namespace quorvel::testing
