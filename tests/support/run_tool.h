// Runs a built program as a user would: in a given folder, with given arguments, capturing its
// exact output bytes and exit status.
#ifndef QUORVEL_TESTS_SUPPORT_RUN_TOOL_H_
#define QUORVEL_TESTS_SUPPORT_RUN_TOOL_H_

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
  int status = -1;  // exit status; 128 + signal number when killed by a signal
};

// Runs `argv` (argv[0] is the program's path) with `dir` as the working directory. When
// `stdout_path` is given, standard output goes there instead of being captured.
RunResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                     const std::string& stdout_path = "");

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_RUN_TOOL_H_
