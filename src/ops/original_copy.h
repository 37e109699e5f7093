// The player's way back: before the first patch of a game, the game as it was goes whole to
// NAME.orig beside it, NAME being the game's own name as found (GP2.EXE.orig for GP2.EXE). A
// file under that name is trusted to be that copy only once checked: a plain file (or a link to
// one) of exactly the game's size that is not the game itself. Anything else there stops the
// patch before its first write, since the player would take it for the way back.
// The name of the other copy Quorvel keeps, the export's of a layout file's old text (NAME.bak),
// stands here too.
#ifndef QUORVEL_OPS_ORIGINAL_COPY_H_
#define QUORVEL_OPS_ORIGINAL_COPY_H_

#include <string>

#include "patchmap/game_file.h"
#include "platform/env.h"

namespace quorvel {

// The name the copy of the game file `game_name` is kept under.
std::string OriginalCopyName(const std::string& game_name);

// The name the text a layout file `name` held before an export is kept under: the other copy
// Quorvel keeps, beside this one so that the two names are found together.
std::string KeptTextName(const std::string& name);

// The copy's name as it stands in the working folder, in any letter case as the game's is
// looked up (Env::NamesInAnyCase), where a copy is there; empty where none is. Raises an
// Exception, naming the file, its size and the remedy, where what stands there cannot be the
// copy (another size, a folder, a link to nothing, the game itself), or where more than one name
// could be it. Writes nothing.
std::string CheckedOriginalCopy(Env& env, const GameFile& game);

// Makes the copy where none is there yet, from the open `game`, whole or not at all
// (GameFile::CopyToFreeName), and says
// whether it made it now; a copy that is there already is checked as CheckedOriginalCopy does.
// A copy that cannot be made raises its cause, told as at FailedStep::kKeepGame: its message,
// then a line that names the copy, or the folder where the folder takes no new file.
bool KeepOriginalCopy(Env& env, GameFile& game);

// The line after the success line of the patch that made the copy.
std::string CopyKeptLine(const std::string& game_name);

}  // namespace quorvel

#endif  // QUORVEL_OPS_ORIGINAL_COPY_H_
