/*
 * Joins text and line end first, so one write carries both.
 */
#include "cli/console.h"

#include <string>

namespace quorvel {

void WriteLine(Env& env, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  env.WriteConsole(line);
}

}  // namespace quorvel
