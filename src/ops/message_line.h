// A line of what Quorvel tells the player, as it reaches the console.
#ifndef QUORVEL_OPS_MESSAGE_LINE_H_
#define QUORVEL_OPS_MESSAGE_LINE_H_

#include <string>
#include <string_view>

#include "base/failure.h"
#include "platform/env.h"

namespace quorvel {

// Writes `text` and CR LF, the line end on every platform, as one write to standard output.
// A failure to is raised as MessageLost.
inline void WriteLine(Env& env, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  try {
    env.WriteMessageBytes(line);
  } catch (const MessageLost&) {
    throw;
  } catch (const EInOutError& failure) {
    throw MessageLost(failure);
  }
}

}  // namespace quorvel

#endif  // QUORVEL_OPS_MESSAGE_LINE_H_
