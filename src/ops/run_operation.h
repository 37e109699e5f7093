// Running an operation: its body's ending, a report or a failure, becomes the lines the run
// prints and its exit status; and what a run ended from outside says it left.
#ifndef QUORVEL_OPS_RUN_OPERATION_H_
#define QUORVEL_OPS_RUN_OPERATION_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace quorvel {

// What an operation's body ends with when nothing failed: the lines it prints, and whether they
// report a refusal (-d finding what -p would refuse), which ends the run as a failure does.
struct Ending {
  std::vector<std::string> lines;
  bool refused = false;
};

// Runs `body`. Writes its ending's lines and returns 0, or `failure_status` where they report a
// refusal; when it raises any failure, writes the failure's lines instead (FailureLines: its
// message, and where there is one the line after it) and returns `failure_status`. The lines go
// out in one write. A failure to write them is not caught here: it escapes to the entry's default
// failure report.
int RunOperation(Env& env, int failure_status, const std::function<Ending()>& body);

// Makes `line` ("Interrupted: " and what the files hold) the line a run that a request from
// outside ends prints from now on (Env::SetInterruptedLine).
void SayOnInterruption(Env& env, std::string_view line);
// The same for the line that takes over once a layout file's new text is in place
// (Env::SetInterruptedLineOnceWritten).
void SayOnceWritten(Env& env, std::string_view line);

}  // namespace quorvel

#endif  // QUORVEL_OPS_RUN_OPERATION_H_
