// How an operation ends: its success line, or its failure's message and exit status.
#ifndef QUORVEL_OPS_GUARD_H_
#define QUORVEL_OPS_GUARD_H_

#include <functional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "platform/env.h"

namespace quorvel {

// Runs `body`. When it raises any failure, writes the failure's bare message as one line (and
// its hint, where it has one, as the next) and returns `failure_status`; otherwise writes the
// text `body` returned, with a line end, and returns 0. A failure to write either is not caught
// here: it escapes to the entry's default failure report.
int RunOperation(Env& env, int failure_status, const std::function<std::string()>& body);

// The files an operation touches, as a failure's hint names them.
enum class FileRole {
  kGameToRead,     // gp2.exe, which the export and -d only read
  kGameToPatch,    // gp2.exe, which the patch reads and writes
  kLayoutToRead,   // the layout file of -p and -d
  kLayoutToWrite,  // the layout file of the export
};

// The line after the message of a failure with I/O result code `code` (a system error number
// where `system_error`) that concerns the file `name` in `role`, `folder` being the working
// folder: which file, and what to try.
std::string FileFailureHint(int code, bool system_error, FileRole role, std::string_view name,
                            std::string_view folder);

// Gives `failure`, met on the file `name` in `role`, that file's hint, unless it has one.
void AddFileHint(EInOutError& failure, Env& env, FileRole role, std::string_view name);

// Runs `step`, a step of an operation on the file `name` in `role`, and returns what it does; a
// file failure it raises gets that file's hint (FileFailureHint), unless it has one already.
template <typename Step>
auto OnFile(Env& env, FileRole role, std::string_view name, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (EInOutError& failure) {
    AddFileHint(failure, env, role, name);
    throw;
  }
}

// The message for a file named as a layout file that holds no text at all: a program, a file
// with a NUL byte (LayoutReader::StartsAsNoText).
std::string NoLayoutFileMessage(const std::string& name);

// The message when the layout file and gp2.exe turn out to be one file.
inline constexpr std::string_view kSameFileMessage =
    "The layout file is GP2.EXE itself: nothing was changed";

}  // namespace quorvel

#endif  // QUORVEL_OPS_GUARD_H_
