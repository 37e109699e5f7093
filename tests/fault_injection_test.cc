// Makes each file and console operation of a whole export and a whole patch fail in turn, and
// checks that every run ends with the right message and status and loses nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <set>

#include "base/failure.h"
#include "cli/entry.h"
#include "ops/run_operation.h"
#include "patchmap/patch_map.h"
#include "sample_game.h"
#include "support/env_wrapper.h"
#include "support/faulty_env.h"
#include "support/scratch.h"

namespace quorvel::testing {
namespace {

// The codes injected in turn: every row of the message table (checked in failure_test.cc) and
// two that fall through to "I/O error N".
constexpr int kCodes[] = {2, 3, 4, 5, 100, 101, 28, 32};

int CodeFor(int k) { return kCodes[static_cast<std::size_t>(k) % std::size(kCodes)]; }

class FaultInjectionTest : public ::testing::Test {
 protected:
  struct Run {
    int status;
    std::unique_ptr<FaultyEnv> env;
  };

  Run RunWithFault(const std::vector<std::string>& arguments, int fail_at) {
    auto env = std::make_unique<FaultyEnv>(DefaultEnv(), fail_at, CodeFor(fail_at));
    const int status = RunQuorvel(arguments, *env, "quorvel");
    return {status, std::move(env)};
  }

  // What the console must show after a fault at an operation of `env`, given the console of a
  // run without faults.
  void ExpectReported(const Run& run, int operation_status, const std::string& clean_console) {
    const std::string message = IoErrorMessage(run.env->code());
    if (run.env->failed_operation() == "game copy") {  // the cause, then the copy's own line
      EXPECT_EQ(run.env->console(), "\r\nQuorvel 1.04\r\n\r\n" + message +
                                        "\r\nCould not keep a copy of gp2.exe in gp2.exe.orig, "
                                        "so gp2.exe is unchanged.\r\n");
      EXPECT_EQ(run.status, operation_status);
      return;
    }
    if (run.env->failed_operation() != "console write") {
      // The message, then a line that names the file the operation concerns.
      const std::string& console = run.env->console();
      const std::string head = "\r\nQuorvel 1.04\r\n\r\n" + message + "\r\n";
      ASSERT_TRUE(console.starts_with(head)) << console;
      const std::string hint = console.substr(head.size());
      const std::string file =
          run.env->failed_operation().starts_with("layout") ? "layout.txt" : "gp2.exe";
      EXPECT_NE(hint.find(file), std::string::npos) << hint;
      EXPECT_TRUE(hint.ends_with("\r\n") && hint.find("\r\n") == hint.size() - 2) << hint;
      EXPECT_EQ(run.status, operation_status);
      return;
    }
    // A console line that cannot be written is a failure nobody catches: the default report.
    const std::string& console = run.env->console();
    const std::string head = "Exception EInOutError in module quorvel at ";
    const std::size_t report = console.find(head);
    ASSERT_NE(report, std::string::npos) << console;
    EXPECT_EQ(clean_console.substr(0, report), console.substr(0, report));
    const std::string address = console.substr(report + head.size(), 8);
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << console;
    EXPECT_EQ(console.substr(report + head.size() + 8), ".\n" + message + ".\r\n");
    EXPECT_EQ(run.status, 1);
  }

  std::vector<std::string> Listing() const { return FolderNames("."); }

  ScratchDir dir_;
  WorkingDirectory in_dir_{dir_.path()};
};

// Another program puts a file of its own under the layout file's name right after the export
// opened it for writing. On Linux the file read for the text check, the .bak decision and the
// copy is then not the one the new text would go to, and the export stops with both left as they
// are. On Windows the export holds the one handle it reads and writes through, which keeps any
// other file from taking the name meanwhile: the other program's move is refused, and the export
// goes on with the file it opened.
TEST_F(FaultInjectionTest, ALayoutFileReplacedAfterItWasOpenedIsLeftAsItIs) {
  class ReplacingEnv final : public EnvWrapper {
   public:
    ReplacingEnv() : EnvWrapper(DefaultEnv()) {}
    std::unique_ptr<OutputFile> OpenOutput(const std::string& path) override {
      std::unique_ptr<OutputFile> opened = target().OpenOutput(path);
      std::error_code error;
      std::filesystem::rename("other.txt", path, error);
      replaced = !error;
      return opened;
    }
    void WriteMessageBytes(std::string_view bytes) override { console += bytes; }
    std::string console;
    bool replaced = false;
  };
  const std::vector<std::uint8_t> game = SampleGameBytes();
  WriteBytes("gp2.exe", game);
  WriteFile("layout.txt", "a layout edited by hand\r\n");
  WriteFile("other.txt", "another program's text\r\n");
  ReplacingEnv env;
  const int status = RunQuorvel({"-c", "layout.txt"}, env, "quorvel");
  EXPECT_TRUE(ReadBytes("gp2.exe") == game);
#ifdef _WIN32
  EXPECT_FALSE(env.replaced);
  EXPECT_EQ(status, kExitOk);
  EXPECT_EQ(env.console,
            "\r\nQuorvel 1.04\r\n\r\nFile \"layout.txt\" created succesfully.\r\nThe text "
            "layout.txt held before is kept in layout.txt.bak.\r\n");
  EXPECT_EQ(ReadFile("layout.txt.bak"), "a layout edited by hand\r\n");
  EXPECT_EQ(ReadFile("other.txt"), "another program's text\r\n");
#else
  EXPECT_TRUE(env.replaced);
  EXPECT_EQ(status, kExitExportFailed);
  EXPECT_EQ(env.console,
            "\r\nQuorvel 1.04\r\n\r\nFile \"layout.txt\" was replaced while Quorvel opened it: "
            "nothing was changed\r\nAnother program moved or replaced it meanwhile: export "
            "again.\r\n");
  EXPECT_EQ(ReadFile("layout.txt"), "another program's text\r\n");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
#endif
}

TEST_F(FaultInjectionTest, EveryOperationOfAnExport) {
  const std::vector<std::uint8_t> game = SampleGameBytes();
  const std::string old_layout = "a layout edited by hand\r\n";
  WriteBytes("gp2.exe", game);
  WriteFile("layout.txt", old_layout);

  const Run clean = RunWithFault({"-c", "layout.txt"}, 0);
  ASSERT_EQ(clean.status, 0);
  const std::string new_layout = ReadFile("layout.txt");
  ASSERT_EQ(ReadFile("layout.txt.bak"), old_layout);
  const std::vector<std::string> listing = Listing();
  const int operations = clean.env->operations();
  ASSERT_GE(operations, 11);  // console, layout, game open, 5 spans, game close, replace, console

  int lost = 0;
  std::set<std::string> kinds;
  for (int k = 1; k <= operations; ++k) {
    WriteFile("layout.txt", old_layout);
    std::filesystem::remove("layout.txt.bak");
    const Run run = RunWithFault({"-c", "layout.txt"}, k);
    ASSERT_TRUE(run.env->fired()) << k;
    kinds.insert(run.env->failed_operation());
    ExpectReported(run, 1, clean.env->console());
    // The new text is put in place last of all; only the success line comes after it.
    const bool committed = k == operations;
    const std::string expected_layout = committed ? new_layout : old_layout;
    // The old text is kept whole in layout.txt.bak before the new one goes in, or not at all.
    const bool kept = std::filesystem::exists("layout.txt.bak");
    std::vector<std::string> expected_listing = listing;
    if (!kept) std::erase(expected_listing, "layout.txt.bak");
    const bool intact = ReadFile("layout.txt") == expected_layout && ReadBytes("gp2.exe") == game &&
                        Listing() == expected_listing && (!committed || kept) &&
                        (!kept || ReadFile("layout.txt.bak") == old_layout);
    EXPECT_TRUE(intact) << "fault at operation " << k << " (" << run.env->failed_operation() << ")";
    lost += intact ? 0 : 1;
  }
  // The old text is looked at (it must be text, and is it the export's own?) and kept before it
  // is replaced.
  EXPECT_EQ(kinds, (std::set<std::string>{"console write", "layout open for writing", "game open",
                                          "game lock", "layout open", "layout read", "game read",
                                          "game close", "layout copy", "layout replace"}));
  std::printf(
      "[fault injection] export: %d operations, %d faults injected, %d with anything lost\n",
      operations, operations, lost);
}

TEST_F(FaultInjectionTest, EveryOperationOfAPatch) {
  const std::vector<std::uint8_t> game = SampleGameBytes();
  WriteBytes("gp2.exe", game);
  ASSERT_EQ(RunWithFault({"-c", "layout.txt"}, 0).status, 0);
  std::string layout = ReadFile("layout.txt");
  layout.replace(layout.find("x= 95 xd=119"), 12, "x=  1 xd=  2");  // so the patch changes bytes
  WriteFile("layout.txt", layout);

  const Run clean = RunWithFault({"-p", "layout.txt"}, 0);
  ASSERT_EQ(clean.status, 0);
  const std::vector<std::uint8_t> patched = ReadBytes("gp2.exe");
  ASSERT_NE(patched, game);
  ASSERT_EQ(ReadBytes("gp2.exe.orig"), game);
  const int operations = clean.env->operations();
  ASSERT_GE(operations, 13);

  int lost = 0;
  std::set<std::string> kinds;
  for (int k = 1; k <= operations; ++k) {
    WriteBytes("gp2.exe", game);
    std::filesystem::remove("gp2.exe.orig");  // each run the game's first patch
    const Run run = RunWithFault({"-p", "layout.txt"}, k);
    ASSERT_TRUE(run.env->fired()) << k;
    kinds.insert(run.env->failed_operation());
    ExpectReported(run, 2, clean.env->console());
    // Wholly old, or wholly new once the fault came after the journal's removal: a failed
    // write, flush or removal puts back the spans written before it, and no journal is left.
    // The copy, where there is one, is the game as it was, and there is none where the patch
    // stopped before making it.
    const bool after_writes = k > clean.env->last_of("journal remove");
    const bool copy_made = std::filesystem::exists("gp2.exe.orig");
    const bool intact = ReadBytes("gp2.exe") == (after_writes ? patched : game) &&
                        !std::filesystem::exists("gp2.exe.journal") &&
                        ReadFile("layout.txt") == layout &&
                        (!copy_made || ReadBytes("gp2.exe.orig") == game) &&
                        (copy_made || run.env->failed_operation() != "game write");
    EXPECT_TRUE(intact) << "fault at operation " << k << " (" << run.env->failed_operation() << ")";
    lost += intact ? 0 : 1;
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"console write", "layout open", "game open", "game lock",
                                          "layout read", "layout close", "game read", "game copy",
                                          "game reserve", "journal make", "game write",
                                          "game flush", "journal remove", "game close"}));
  std::printf("[fault injection] patch: %d operations, %d faults injected, %d with anything lost\n",
              operations, operations, lost);
}

// Every write failing from the k-th on: gp2.exe cannot be put back, and the message says so
// after the cause. The journal stays, and the next run puts the game back from it.
TEST_F(FaultInjectionTest, APatchThatCannotBePutBackSaysSo) {
  const std::vector<std::uint8_t> game = SampleGameBytes();
  WriteBytes("gp2.exe", game);
  ASSERT_EQ(RunWithFault({"-c", "layout.txt"}, 0).status, 0);
  std::string layout = ReadFile("layout.txt");
  layout.replace(layout.find("x= 95 xd=119"), 12, "x=  1 xd=  2");  // a byte of the first span
  WriteFile("layout.txt", layout);
  const Run clean = RunWithFault({"-p", "layout.txt"}, 0);
  ASSERT_EQ(clean.status, 0);
  const std::vector<std::uint8_t> patched = ReadBytes("gp2.exe");
  WriteBytes("gp2.exe", game);
  std::filesystem::remove("gp2.exe.orig");
  // The second write fails, and so does every write after it: the first span stays new.
  const int second_write = clean.env->last_game_write() - 3;
  FaultyEnv env(DefaultEnv(), second_write, 5, true);
  EXPECT_EQ(RunQuorvel({"-p", "layout.txt"}, env, "quorvel"), 2);
  EXPECT_EQ(env.failed_operation(), "game write");
  EXPECT_EQ(env.console(),
            "\r\nQuorvel 1.04\r\n\r\nFile access denied; GP2.EXE is partly patched: "
            "patch again, or put back your copy\r\n");
  const std::vector<std::uint8_t> after = ReadBytes("gp2.exe");
  const FileSpan first = CellSpans()[0];
  EXPECT_TRUE(std::equal(after.begin() + first.offset, after.begin() + first.offset + first.size,
                         patched.begin() + first.offset));
  EXPECT_NE(after, game);
  ASSERT_TRUE(std::filesystem::exists("gp2.exe.journal"));

  FaultyEnv next(DefaultEnv(), 0, 0);
  EXPECT_EQ(RunQuorvel({"-c", "check.txt"}, next, "quorvel"), 0);
  EXPECT_EQ(next.console(),
            "\r\nQuorvel 1.04\r\n\r\ngp2.exe was half patched by a patch that was cut off: it "
            "is put back as it was before that patch.\r\nFile \"check.txt\" created "
            "succesfully.\r\n");
  EXPECT_TRUE(ReadBytes("gp2.exe") == game);
  EXPECT_FALSE(std::filesystem::exists("gp2.exe.journal"));
}

// An operation that runs out of memory reports that as its failure, with its exit status.
TEST(RunOperationTest, OutOfMemoryIsTheOperationsFailure) {
  FaultyEnv env(DefaultEnv(), 0, 0);
  EXPECT_EQ(RunOperation(env, 2, []() -> Ending { throw std::bad_alloc(); }), 2);
  EXPECT_EQ(env.console(), "Out of memory\r\n");
}

}  // namespace
}  // namespace quorvel::testing
