/*
 * Runs a program as a child process and gathers its exit status and output. The child sets up its
 * streams, folder, signals, environment and user, then becomes the program; the parent polls until
 * it ends or the time limit passes, and reads the captured files only then.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/scratch.h"

namespace quorvel::testing {

RunResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                     const RunOptions& options) {
  const std::string& stdout_path = options.stdout_path;
  const ScratchDir capture;  // outside `dir`, so the program's folder holds only its own files
  const std::string out_path = stdout_path.empty() ? (capture / "out").string() : stdout_path;
  const std::string err_path = (capture / "err").string();
  // Built before the fork; the pointers stay good because `argv` outlives the call. execv wants
  // the closing null and searches no PATH.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Opened before chdir, so a relative `stdout_path` is taken from the caller's folder, not from
    // `dir`.
    const int out =
        options.stdout_fd >= 0
            ? options.stdout_fd
            : ::open(out_path.c_str(),
                     O_WRONLY | O_CREAT | (options.append_stdout ? O_APPEND : O_TRUNC), 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    // An ignored signal stays ignored across exec, so the defaults are restored first, and SIGHUP
    // is ignored after that if asked.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal_number, SIG_DFL);
    if (options.ignore_hangup) ::signal(SIGHUP, SIG_IGN);
    for (const std::string& assignment : options.environment) {
      ::putenv(const_cast<char*>(assignment.c_str()));
    }
    // Groups first and the user last: once setuid has given up root, the groups could no longer be
    // changed.
    if (options.user &&
        (::setgroups(options.user->groups.size(), options.user->groups.data()) != 0 ||
         ::setgid(options.user->gid) != 0 || ::setuid(options.user->uid) != 0)) {
      ::_exit(125);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  RunResult result;
  int wait_status = 0;
  // Polled, with a short sleep that grows to 20 ms: a run of a few milliseconds is seen at once.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.time_limit_seconds);
  for (auto pause = std::chrono::microseconds(200);;
       pause = std::min(pause * 2, std::chrono::microseconds(20000))) {
    const pid_t waited = ::waitpid(child, &wait_status, WNOHANG);
    if (waited == child || (waited < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      // Collects the killed child, so `wait_status` holds SIGKILL and the status becomes 128 + 9 =
      // 137.
      while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
      }
      result.timed_out = true;
      ADD_FAILURE() << argv[0] << " was still running after " << options.time_limit_seconds
                    << " s, and was killed";
      break;
    }
    std::this_thread::sleep_for(pause);
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  if (stdout_path.empty() && options.stdout_fd < 0) result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

}  // namespace quorvel::testing
