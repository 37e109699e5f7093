// Turning the process's command line into arguments.
#ifndef QUORVEL_CLI_ARGS_H_
#define QUORVEL_CLI_ARGS_H_

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Splits one command-line text into its items, the program's name first.
//
// Characters 1..32 separate items; a pair of double quotes standing where an item would begin
// is skipped, so an empty quoted argument yields no item. Inside an item a double quote opens a
// stretch that runs to the next double quote (or the end) and may hold blanks; the quotes
// themselves are dropped. There are no escapes: a backslash is ordinary, and so are bytes
// 128..255. The text ends at its end or at a NUL byte.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// The program's file name without its folder, as the default failure report names it: what
// follows the last of `separators` in `program_path`.
std::string ModuleName(std::string_view program_path, std::string_view separators);

// The arguments after the program's name as a POSIX system delivers them: already split, and
// an empty argument counts as none, as an empty quoted pair does in SplitCommandLine.
std::vector<std::string> ArgumentsFromArgv(int argc, const char* const* argv);

}  // namespace quorvel

#endif  // QUORVEL_CLI_ARGS_H_
