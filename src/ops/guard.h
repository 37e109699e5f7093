// How an operation ends: its success line, or its failure's message and exit status.
#ifndef QUORVEL_OPS_GUARD_H_
#define QUORVEL_OPS_GUARD_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace quorvel {

// Runs `body`. When it raises any failure, writes the failure's bare message as one line and
// returns `failure_status`; otherwise writes the text `body` returned, with a line end, and
// returns 0. A failure to write either is not caught here: it escapes to the entry's default
// failure report.
int RunOperation(Env& env, int failure_status, const std::function<std::string()>& body);

// The message when the layout file and gp2.exe turn out to be one file.
inline constexpr std::string_view kSameFileMessage =
    "The layout file is GP2.EXE itself: nothing was changed";

}  // namespace quorvel

#endif  // QUORVEL_OPS_GUARD_H_
