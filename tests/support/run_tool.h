// Runs a built program as a user would: in a given folder, with given arguments, capturing its
// exact output bytes and exit status.
#ifndef QUORVEL_TESTS_SUPPORT_RUN_TOOL_H_
#define QUORVEL_TESTS_SUPPORT_RUN_TOOL_H_

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

struct RunResult {
  std::string out;         // standard output, byte for byte
  std::string err;         // standard error, byte for byte
  int status = -1;         // exit status; 128 + signal number when killed by a signal
  bool timed_out = false;  // killed when its time ran out (a test failure is recorded too)
};

// Who runs a program: another user, with the groups given (root may switch to anyone).
struct RunAs {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

struct RunOptions {
  std::string stdout_path;               // standard output goes there instead of being captured
  std::vector<std::string> environment;  // NAME=value, added to the program's environment
  std::optional<RunAs> user;
  bool append_stdout = false;  // stdout_path is added to, not emptied (as `>>` does)
  bool ignore_hangup = false;  // SIGHUP ignored from the start, as `nohup` does
  // A descriptor of the test's that is standard output instead (a pipe whose reader is gone);
  // stdout_path and the capture of standard output then do not apply.
  int stdout_fd = -1;
  // A run still going after this long is killed, and the test fails: a hang never stops the
  // suite. Generous, since a cold 32-bit Wine under emulation takes several seconds to start.
  int time_limit_seconds = 120;
};

// Runs `argv` (argv[0] is the program's path) with `dir` as the working directory. The signals
// that end a process from outside (SIGINT, SIGTERM, SIGHUP) take their default action in it,
// unless `ignore_hangup` says otherwise. Waits at most `time_limit_seconds`.
RunResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                     const RunOptions& options);
inline RunResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                            const std::string& stdout_path = "") {
  return RunProgram(argv, dir, RunOptions{stdout_path, {}, {}});
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_RUN_TOOL_H_
