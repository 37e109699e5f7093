// The patch behind "-p": every value of a layout file into gp2.exe.
#ifndef QUORVEL_OPS_PATCH_H_
#define QUORVEL_OPS_PATCH_H_

#include <string>
#include <string_view>

#include "base/failure.h"
#include "layout/layout_values.h"
#include "ops/open_files.h"
#include "patchmap/game_file.h"
#include "platform/env.h"

namespace quorvel {

// Patches gp2.exe in the working directory from the layout file `name` and prints
// "GP2.EXE patched succesfully.", after the warnings that -d gives for the file (which stop
// nothing). Returns 0, or 2 after printing the failure's message.
// The whole layout file is checked, and gp2.exe found to hold every cell, before the first
// byte is written; a problem with either leaves gp2.exe unchanged. A file's first problem is
// followed by a line saying so and that -d lists every problem, or, where a slip of lines lies
// at or above it, naming that slip as the likely cause. Then, where no copy of the
// game stands under its way-back name yet (OriginalCopyName: gp2.exe.orig), the game as it was is
// copied there whole (the success line is followed by a line that says so); a copy that cannot
// be made, or a file under that name that cannot be the copy (KeepOriginalCopy), leaves gp2.exe
// unchanged too. A run ended from outside says which it left: gp2.exe unchanged or patched whole
// (Env::SetInterruptedLine; the writes and that line change under one hold).
int PatchGameFile(const std::string& name, Env& env);

// Runs `read`, a reading of the layout file `name`, and returns what it does; a file that is no
// text at all (NoLayoutText) is refused in one line that names it, rather than a problem for
// every line.
template <typename Read>
auto RefusingNoText(const std::string& name, Read read) {
  try {
    return read();
  } catch (const NoLayoutText&) {
    throw NotALayoutFile(name);
  }
}

}  // namespace quorvel

#endif  // QUORVEL_OPS_PATCH_H_
