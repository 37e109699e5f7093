// Another run of the program stopped at a known point, and the states a test waits for: a run
// stopped by a signal, a run blocked in a given system call (Linux's /proc). Each wait has a
// bound only for a run that went wrong: what it waits for happens for certain.
#ifndef QUORVEL_TESTS_SUPPORT_STOPPED_RUNS_H_
#define QUORVEL_TESTS_SUPPORT_STOPPED_RUNS_H_

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/scratch.h"

namespace quorvel::testing {

// The process number a shell wrote to `pid_file` (`echo $$ >FILE; exec ...`) once the line is
// whole; 0 while it is not.
inline pid_t PidIn(const std::filesystem::path& pid_file) {
  if (!std::filesystem::exists(pid_file)) return 0;
  const std::string text = ReadFile(pid_file);
  return !text.empty() && text.back() == '\n' ? static_cast<pid_t>(std::stol(text)) : 0;
}

// Whether `ready` came true within `limit`, asked every 10 ms. The limit only bounds a run that
// went wrong: what the callers wait for happens for certain, however busy the machine.
inline bool Within(std::chrono::seconds limit, const std::function<bool()>& ready) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The text of /proc/PID/`what`; empty once the process is gone (a run that ended between two
// looks), which is no failure of the test's.
inline std::string ProcText(pid_t pid, const char* what) {
  try {
    return ReadFile("/proc/" + std::to_string(pid) + "/" + what);
  } catch (const std::exception&) {
    return {};
  }
}

// Whether process `pid` is stopped by a signal (its state T).
inline bool IsStopped(pid_t pid) {
  const std::string stat = ProcText(pid, "stat");
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && stat.compare(end + 2, 1, "T") == 0;
}

// The process number in `pid_file` once that run is stopped by a signal; where it is not within
// the bound, the run is killed (so that whoever waits for it can go on) and 0 returned.
inline pid_t WhenStopped(const std::filesystem::path& pid_file) {
  pid_t pid = 0;
  if (Within(std::chrono::seconds(60), [&] {
        if (pid == 0) pid = PidIn(pid_file);
        return pid != 0 && IsStopped(pid);
      })) {
    return pid;
  }
  if (pid != 0) ::kill(pid, SIGKILL);
  return 0;
}

// Whether process `pid` waits inside the system call numbered `call` (SYS_flock, say): a run
// blocked there goes no further until what holds it lets go.
inline bool WaitsIn(pid_t pid, long call) {
  const std::string now = ProcText(pid, "syscall");
  const std::size_t blank = now.find(' ');
  return blank != std::string::npos && now.substr(0, blank) == std::to_string(call) &&
         ProcText(pid, "stat").find(") S ") != std::string::npos;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_STOPPED_RUNS_H_
