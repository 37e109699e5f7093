// The POSIX entry: arguments as the system delivers them.

#include <csignal>
#include <string>

#include "cli/args.h"
#include "cli/entry.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is a failed write to report, not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string module = quorvel::ModuleName(argc > 0 ? argv[0] : "quorvel", "/");
  return quorvel::RunQuorvel(quorvel::ArgumentsFromArgv(argc, argv), quorvel::DefaultEnv(), module);
}
