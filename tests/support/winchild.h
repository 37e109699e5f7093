// What the Windows test helpers that start another program share: the program's command line
// from their own arguments, and start-up information that hands it chosen standard handles.
#ifndef QUORVEL_TESTS_SUPPORT_WINCHILD_H_
#define QUORVEL_TESTS_SUPPORT_WINCHILD_H_

#include <windows.h>

#include <string>

namespace quorvel::testing {

// argv[first] to argv[argc - 1], each in double quotes, with blanks between.
inline std::string CommandLineOf(int argc, char** argv, int first) {
  std::string command_line;
  for (int i = first; i < argc; ++i) {
    command_line += std::string(i > first ? " " : "") + "\"" + argv[i] + "\"";
  }
  return command_line;
}

inline STARTUPINFOA StartupWith(HANDLE input, HANDLE output, HANDLE error) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  return startup;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_WINCHILD_H_
