// Times whole commands side by side: after a warm-up, the commands run interleaved (one run of
// each in turn, again and again), so that the machine's changing load falls on all of them
// alike. Prints each command's median wall time and its ratio to the median of each of the
// first FLOORS commands (default 1).
//   bench_runner RUNS [FLOORS] -- COMMAND ARGS... -- COMMAND ARGS... ...
//
// Peak memory is left to /usr/bin/time (see scripts/bench.sh): what wait4 reports for a child
// also counts the pages the child had as a copy of this runner before it started the command.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Command {
  std::vector<std::string> argv;
  std::vector<double> seconds;
};

// Runs one command with standard output and error discarded; returns false if it failed.
bool RunOnce(Command& command) {
  std::vector<char*> args;
  for (std::string& arg : command.argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) < 0) return false;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  command.seconds.push_back(took.count());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The command's program without its folder, then its arguments.
std::string NameOf(const Command& command) {
  std::string name;
  for (const std::string& arg : command.argv) {
    if (!name.empty()) name += ' ';
    name += arg.substr(arg.rfind('/') + 1);
  }
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 2;  // the first "--"
  while (first < argc && std::string(argv[first]) != "--") ++first;
  if (argc < 4 || first > 3 || first == argc) {
    std::fprintf(stderr, "usage: bench_runner RUNS [FLOORS] -- COMMAND ARGS... [-- ...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<Command> commands;
  for (int i = first; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      commands.emplace_back();
    } else {
      commands.back().argv.emplace_back(argv[i]);
    }
  }
  const std::size_t floors =
      std::clamp<std::size_t>(first == 3 ? std::atoi(argv[2]) : 1, 1, commands.size());
  const int warm_up = std::max(5, runs / 10);
  for (int round = 0; round < warm_up + runs; ++round) {
    for (Command& command : commands) {
      if (!RunOnce(command)) {
        std::fprintf(stderr, "bench_runner: %s failed\n", command.argv[0].c_str());
        return 1;
      }
      if (round < warm_up) command.seconds.clear();
    }
  }
  std::printf("%-32s %12s", "command", "median");
  for (std::size_t f = 0; f < floors; ++f) {
    std::printf(" %14s",
                ("x " + NameOf(commands[f]).substr(0, NameOf(commands[f]).find(' '))).c_str());
  }
  std::printf("\n");
  for (const Command& command : commands) {
    const double median = Median(command.seconds);
    std::printf("%-32s %9.1f us", NameOf(command).c_str(), median * 1e6);
    for (std::size_t f = 0; f < floors; ++f) {
      std::printf(" %14.3f", median / Median(commands[f].seconds));
    }
    std::printf("\n");
  }
  return 0;
}
