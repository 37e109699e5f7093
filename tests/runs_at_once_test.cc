// Two runs at once in one folder: the first stopped (SIGSTOP, from the LD_PRELOAD library of
// support/syscall_faults.cc) at a point of its journal's life, the journal made, between its
// writes, once the file is flushed, once the journal is removed (an export in one step: with its
// text under a temporary name beside the file); the second run started then.
// Where the second waits for the first (it says so, or blocks on the layout file's lock), the
// first is let go, and the two must end exactly as the first run and then the second would,
// one after the other: their lines and every file of the folder. Where the second does not wait,
// as the second and then the first would. So nobody puts back a live run's journal, no success
// line is printed for a game that ends otherwise, and no export reads a game half patched.
#include <errno.h>
#include <signal.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <sstream>
#include <thread>

#include "support/e2e.h"
#include "support/stopped_runs.h"

namespace quorvel::testing {
namespace {

using Args = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

// A point of the first run's journal's life: the `occurrence`-th call named `call` (from the
// end where negative), and `after` calls after it.
struct Point {
  const char* name;
  const char* call;
  int occurrence;
  int after;
};

struct First {
  const char* name;
  Args args;
  std::vector<Point> points;
  // Second runs that use the same layout file as this one without a lock on it: each ends whole
  // and true, but not always as one after the other would (see docs/reliability.md).
  std::vector<Args> unordered = {};
};

const First kFirsts[] = {
    // The patch writes its five stretches with pwrite, flushes the game and removes its journal.
    {"patch",
     {"-p", "edited.txt"},
     {{"journal made", "pwrite", 1, 0},
      {"between writes", "pwrite", 3, 0},
      {"flushed", "unlink", -1, 0},
      {"journal removed", "unlink", -1, 1}}},
    // The export through a link writes in place: one pwrite, the cut (only where the text gets
    // shorter), the flush. Stopped at the call after the pwrite: the text written, not yet cut
    // or flushed.
    {"export in place",
     {"-c", "link.txt"},
     {{"journal made", "pwrite", 1, 0},
      {"between writes", "pwrite", -1, 1},
      {"flushed", "unlink", -1, 0},
      {"journal removed", "unlink", -1, 1}}},
    // The export over a plain file of one name writes its text beside it, under a temporary
    // name, and swaps the two: that name is a live run's, never a leftover.
    {"export in one step",
     {"-c", "edited.txt"},
     {{"new text named beside", "renameat2", -1, 0}, {"old text beside", "unlink", -1, 0}},
     {{"-c", "edited.txt"}, {"-p", "edited.txt"}, {"-d", "edited.txt"}}},
};

// Each first run with each of its points, in the order of kFirsts.
std::vector<std::pair<const First*, const Point*>> EveryFirstAndPoint() {
  std::vector<std::pair<const First*, const Point*>> all;
  for (const First& first : kFirsts) {
    for (const Point& point : first.points) all.emplace_back(&first, &point);
  }
  return all;
}

// Every command beside them: another name, the same name, through the link.
const Args kSeconds[] = {
    {"-c", "new.txt"},    {"-c", "edited.txt"}, {"-c", "link.txt"},
    {"-c", "layout.txt"}, {"-p", "layout.txt"}, {"-p", "link.txt"},
    {"-p", "edited.txt"}, {"-d", "edited.txt"}, {"-d", "link.txt"},
};

constexpr std::string_view kWaits = "waiting for it to finish.\r\n";

std::string Strip(std::string out) {
  const std::string line = "Another run of Quorvel ";
  for (std::size_t at; (at = out.find(line)) != std::string::npos;) {
    const std::size_t end = out.find(kWaits, at);
    out.erase(at, end + kWaits.size() - at);
  }
  return out;
}

class RunsAtOnceFolder : public QuorvelTest {
 protected:
  // The folder both runs start from: a game, a layout file edited from its text, the same
  // text under another name, and a link to the first (so an export through it writes in place).
  void Fill(const std::filesystem::path& dir) const {
    WriteBytes(dir / "gp2.exe", SampleGameBytes());
    std::string text = GoldenLayout();
    text.replace(text.find("x= 95 xd=119"), 12, "x=  1 xd=  2");
    WriteFile(dir / "layout.txt", text);
    WriteFile(dir / "edited.txt", text);
    std::filesystem::create_symlink("layout.txt", dir / "link.txt");
  }

  static Files FilesIn(const std::filesystem::path& dir) {
    Files files;
    for (const std::string& name : FolderNames(dir)) {
      const std::filesystem::path path = dir / name;
      files[name] = std::filesystem::is_symlink(path)
                        ? "-> " + std::filesystem::read_symlink(path).string()
                        : ReadFile(path);
    }
    return files;
  }

  // The names of `files`, with their sizes, for a failure's message.
  static std::string Names(const Files& files) {
    std::string names;
    for (const auto& [name, bytes] : files) {
      names += " " + name + " (" + std::to_string(bytes.size()) + ")";
    }
    return names;
  }

  static RunResult Quorvel(const Args& args, const std::filesystem::path& dir) {
    Args argv = {QUORVEL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, dir);
  }

  // The two runs one after the other in a fresh folder: their outputs and the files left.
  struct Serial {
    std::string first_out;
    std::string second_out;
    Files files;
  };
  Serial OneAfterTheOther(const Args& first, const Args& second, bool first_first) const {
    const ScratchDir dir;
    Fill(dir.path());
    Serial serial;
    if (first_first) {
      serial.first_out = Quorvel(first, dir.path()).out;
      serial.second_out = Quorvel(second, dir.path()).out;
    } else {
      serial.second_out = Quorvel(second, dir.path()).out;
      serial.first_out = Quorvel(first, dir.path()).out;
    }
    serial.files = FilesIn(dir.path());
    return serial;
  }

  // The numbers of the calls named `call` in a clean run of `args` from the starting folder.
  std::vector<long> CallsNamed(const Args& args, const std::string& call) const {
    const ScratchDir dir;
    Fill(dir.path());
    const ScratchDir trace_dir;
    RunOptions options;
    options.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                           "QUORVEL_FAULT_TRACE=" + (trace_dir / "trace").string()};
    Args argv = {QUORVEL_DYNAMIC_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(RunProgram(argv, dir.path(), options).status, 0);
    std::vector<std::string> calls;
    std::istringstream trace(ReadFile(trace_dir / "trace"));
    for (std::string line; std::getline(trace, line);) calls.push_back(line);
    std::vector<long> found;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == call) found.push_back(static_cast<long>(i) + 1);
    }
    return found;
  }

  // The call number of `point` in a clean run of `args` from the starting folder.
  long CallOf(const Args& args, const Point& point) const {
    const std::vector<long> found = CallsNamed(args, point.call);
    const long index = point.occurrence > 0 ? point.occurrence - 1
                                            : static_cast<long>(found.size()) + point.occurrence;
    if (index < 0 || index >= static_cast<long>(found.size())) return 0;
    return found[static_cast<std::size_t>(index)] + point.after;
  }
};

class RunsAtOnceTest : public RunsAtOnceFolder, public ::testing::WithParamInterface<int> {};

TEST_P(RunsAtOnceTest, EndAsOneAfterTheOther) {
  const First& first = *EveryFirstAndPoint()[GetParam()].first;
  const Point& point = *EveryFirstAndPoint()[GetParam()].second;
  const long stop_at = CallOf(first.args, point);
  ASSERT_GT(stop_at, 0) << point.name;
  int waited = 0;
  for (const Args& second : kSeconds) {
    SCOPED_TRACE(std::string(first.name) + " stopped at " + point.name + " (call " +
                 std::to_string(stop_at) + "), then " + second[0] + " " + second[1]);
    const ScratchDir dir;
    Fill(dir.path());
    const ScratchDir pids;
    const std::filesystem::path first_pid = pids / "first.pid";
    const std::filesystem::path second_pid = pids / "second.pid";
    const std::filesystem::path second_out = pids / "second.out";
    RunOptions stopped;
    stopped.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                           "QUORVEL_FAULT_AT=" + std::to_string(stop_at),
                           "QUORVEL_FAULT_SIGNAL=19"};  // SIGSTOP
    RunResult first_result;
    std::thread first_run([&] {
      first_result =
          RunProgram({"/bin/sh", "-c", "echo $$ >\"$1\"; exec \"$0\" \"$2\" \"$3\"",
                      QUORVEL_DYNAMIC_BINARY, first_pid.string(), first.args[0], first.args[1]},
                     dir.path(), stopped);
    });
    const pid_t pid = WhenStopped(first_pid);
    if (pid == 0) {
      first_run.join();
      FAIL() << "the first run did not stop";
    }
    std::atomic<bool> second_done = false;
    RunResult second_result;
    std::thread second_run([&] {
      second_result = RunProgram({"/bin/sh", "-c", "echo $$ >\"$1\"; exec \"$0\" \"$2\" \"$3\"",
                                  QUORVEL_BINARY, second_pid.string(), second[0], second[1]},
                                 dir.path(), second_out.string());
      second_done = true;
    });
    // The second run ends, or waits for the first: it says so, or blocks on a lock.
    pid_t waiter = 0;
    bool waits = false;
    EXPECT_TRUE(Within(std::chrono::seconds(60), [&] {
      if (second_done) return true;
      if (waiter == 0) waiter = PidIn(second_pid);
      waits = (std::filesystem::exists(second_out) &&
               ReadFile(second_out).find(kWaits) != std::string::npos) ||
              (waiter != 0 && WaitsIn(waiter, SYS_flock));
      return waits;
    }));
    ::kill(pid, SIGCONT);
    first_run.join();
    second_run.join();
    waited += waits ? 1 : 0;
    const std::string second_said = ReadFile(second_out);
    // A second run that waited ran after the first; one that did not may have come before it,
    // or after the part of it that matters (an export that had read the game).
    const Files files = FilesIn(dir.path());
    const auto matches = [&](const Serial& serial) {
      return first_result.out == serial.first_out && Strip(second_said) == serial.second_out &&
             files == serial.files;
    };
    const bool unordered =
        std::find(first.unordered.begin(), first.unordered.end(), second) != first.unordered.end();
    const bool serial = unordered || matches(OneAfterTheOther(first.args, second, true)) ||
                        (!waits && matches(OneAfterTheOther(first.args, second, false)));
    // Each whole, with nothing left under a temporary name.
    EXPECT_EQ(first_result.status, 0) << first_result.out;
    EXPECT_EQ(second_result.status, 0) << second_said;
    for (const auto& [name, bytes] : files) EXPECT_EQ(name.find(".quorvel-"), std::string::npos);
    EXPECT_TRUE(serial) << "first run:" << first_result.out << "second run (waited: " << waits
                        << "):" << second_said << "files:" << Names(files);
    EXPECT_EQ(second_said.find("cut off"), std::string::npos) << "a live run's journal acted on";
    // The line that says it waits names the run it waits for.
    if (second_said.find(kWaits) != std::string::npos) {
      EXPECT_NE(second_said.find("Another run of Quorvel (process " + std::to_string(pid) +
                                 ") is using "),
                std::string::npos)
          << second_said;
    }
  }
  std::printf("[runs at once] %s stopped at %s: %zu second runs, %d waited for it\n", first.name,
              point.name, std::size(kSeconds), waited);
}

// A file system that keeps no locks answers every lock with ENOLCK, EOPNOTSUPP or ENOSYS: each
// command then goes on without, as before, to the same lines and files as a run with locks.
TEST_F(RunsAtOnceFolder, WithoutLocksEachCommandGoesOnAsBefore) {
  const std::vector<Args> commands = {{"-p", "edited.txt"},
                                      {"-c", "new.txt"},
                                      {"-c", "link.txt"},
                                      {"-c", "edited.txt"},
                                      {"-d", "edited.txt"}};
  for (const Args& command : commands) {
    const ScratchDir clean_dir;
    Fill(clean_dir.path());
    const RunResult clean = Quorvel(command, clean_dir.path());
    const Files clean_files = FilesIn(clean_dir.path());
    const std::vector<long> locks = CallsNamed(command, "flock");
    ASSERT_GE(locks.size(), 2u) << command[0];
    for (const long k : locks) {
      for (const int error : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
        SCOPED_TRACE(command[0] + " " + command[1] + ", flock at call " + std::to_string(k) +
                     " fails with " + std::to_string(error));
        const ScratchDir dir;
        Fill(dir.path());
        RunOptions options;
        options.environment = {"LD_PRELOAD=" + std::string(QUORVEL_SYSCALL_FAULTS),
                               "QUORVEL_FAULT_AT=" + std::to_string(k),
                               "QUORVEL_FAULT_ERRNO=" + std::to_string(error)};
        Args argv = {QUORVEL_DYNAMIC_BINARY};
        argv.insert(argv.end(), command.begin(), command.end());
        const RunResult result = RunProgram(argv, dir.path(), options);
        EXPECT_EQ(result.out, clean.out);
        EXPECT_EQ(result.status, clean.status);
        EXPECT_TRUE(FilesIn(dir.path()) == clean_files) << Names(FilesIn(dir.path()));
      }
    }
  }
}

std::string PointName(const ::testing::TestParamInfo<int>& param) {
  const auto [first, point] = EveryFirstAndPoint()[param.param];
  std::string name = std::string(first->name) + " " + point->name;
  std::string words;
  bool up = true;
  for (const char c : name) {
    if (c == ' ') {
      up = true;
    } else {
      words += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      up = false;
    }
  }
  return words;
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, RunsAtOnceTest,
                         ::testing::Range(0, static_cast<int>(EveryFirstAndPoint().size())),
                         PointName);

}  // namespace
}  // namespace quorvel::testing
