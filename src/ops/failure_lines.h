// The one renderer of failures: what the player reads when a run fails or refuses, from the facts
// the failure carries (base/failure.h) and what the system says of its file now.
#ifndef QUORVEL_OPS_FAILURE_LINES_H_
#define QUORVEL_OPS_FAILURE_LINES_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "platform/env.h"

namespace quorvel {

// The lines of `failure`: its message, as it stands (word for word as Quorvel has always said
// it), then where there is one the line after it. A refusal gives the line it was raised with. A
// file failure gives the line for its step: where a copy could not be kept (NAME.bak,
// gp2.exe.orig, the journal), which copy, or where its folder takes no new file from this user,
// that folder; where a new file's folder refuses it, that folder; else the line for its code and
// its file's role (FileFailureHint), a name that can name no file (Env::WhyNoFileName) told as
// such first.
std::vector<std::string> FailureLines(const Exception& failure, Env& env);

// The line after the message of a failure with I/O result code `code` (a system error number
// where `system_error`) that concerns the file `name` in `role`, `folder` being the working
// folder: which file, and what to try.
std::string FileFailureHint(int code, bool system_error, FileRole role, std::string_view name,
                            std::string_view folder);

}  // namespace quorvel

#endif  // QUORVEL_OPS_FAILURE_LINES_H_
