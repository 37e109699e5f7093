// Lines on standard output, each ended by CR LF on every platform.
#ifndef QUORVEL_CLI_CONSOLE_H_
#define QUORVEL_CLI_CONSOLE_H_

#include <string_view>

#include "platform/env.h"

namespace quorvel {

// Writes `text` and CR LF as one unbuffered write; a failed write raises EInOutError.
void WriteLine(Env& env, std::string_view text);

}  // namespace quorvel

#endif  // QUORVEL_CLI_CONSOLE_H_
