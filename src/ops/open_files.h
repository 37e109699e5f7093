// The opening steps every operation shares: the layout file, then gp2.exe beside it, each failure
// told as the failure of the file it concerns.
#ifndef QUORVEL_OPS_OPEN_FILES_H_
#define QUORVEL_OPS_OPEN_FILES_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "layout/layout_reader.h"
#include "patchmap/game_file.h"
#include "platform/env.h"

namespace quorvel {

// Runs `step`, a step of an operation on the file `name` in `role`, and returns what it does; a
// file failure it raises is told as one that concerns that file in that role (unless a step
// nearer to its source told it already), which the line after its message names.
template <typename Step>
auto OnFile(FileRole role, std::string_view name, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (EInOutError& failure) {
    failure.Concerns(role, std::string(name));
    throw;
  }
}

// Opens gp2.exe in the working folder for `access`, the second step of every operation, once
// the layout file is open (its identity `layout`): a failure concerns the game (kReadOnly:
// kGameToRead, else kGameToPatch), and a game that is the layout file itself, by another name or
// a link, is refused (Text::kSameFile).
std::unique_ptr<GameFile> OpenGameBeside(Env& env, GameFile::Access access, FileIdentity layout);

// Opens the layout file `name` for reading, the first step of -p and -d.
std::unique_ptr<LayoutReader> OpenLayoutToRead(Env& env, const std::string& name);

// The refusal of a file named as a layout file that holds no text at all: a program, a file with
// a NUL byte (LayoutReader::StartsAsNoText).
Exception NotALayoutFile(const std::string& name);

}  // namespace quorvel

#endif  // QUORVEL_OPS_OPEN_FILES_H_
