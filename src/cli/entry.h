// The program's entry: banner, dispatch on the first argument, usage text, exit status.
#ifndef QUORVEL_CLI_ENTRY_H_
#define QUORVEL_CLI_ENTRY_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace quorvel {

// Runs Quorvel with the arguments that follow the program's name and returns the exit status.
// "-c NAME" exports into the layout file NAME, "-p NAME" patches from it, "-d NAME" shows what
// that patch would change (the option in either letter case); anything else, and a missing
// NAME, prints the usage text and returns 0.
// A failure no operation catches is written as the default failure report, naming
// `module_name`, and gives status 1.
int RunQuorvel(const std::vector<std::string>& arguments, Env& env, const std::string& module_name);

}  // namespace quorvel

#endif  // QUORVEL_CLI_ENTRY_H_
