// A line of what Quorvel tells the player, as it reaches the console.
#ifndef QUORVEL_OPS_MESSAGE_LINE_H_
#define QUORVEL_OPS_MESSAGE_LINE_H_

#include <string>
#include <string_view>

#include "platform/env.h"

namespace quorvel {

// Writes `text` and CR LF, the line end on every platform, as one write to standard output.
inline void WriteLine(Env& env, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  env.WriteMessageBytes(line);
}

}  // namespace quorvel

#endif  // QUORVEL_OPS_MESSAGE_LINE_H_
