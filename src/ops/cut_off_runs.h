// A run cut off by a kill, a crash or a power cut leaves a journal (base/journal.h): a patch beside
// the game, an export written in place beside the name it was given. Every run looks for those
// in the layout file's folder before it opens the layout file, and for the game's right after it
// opens the game, and deals with them before anything else, with one recovery for both.
#ifndef QUORVEL_OPS_CUT_OFF_RUNS_H_
#define QUORVEL_OPS_CUT_OFF_RUNS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "patchmap/game_file.h"
#include "platform/env.h"

namespace quorvel {

enum class CutOffPatch {
  kPutBack,  // the export and the patch: the file is put back, and the journal goes
  kTell,     // -d, which writes nothing: it says what -p and -c would do
};

// Looks for the journal beside `game`, opened and not yet loaded, in any letter case of its name
// (two that differ only in it stop the run, named), and where there is one, tells the game over
// its stretches (base/journal.h) and says in a line of its own, written at once, what it found
// and did. With kPutBack, a game that holds a mix of the patch's old and new bytes has its old
// bytes put back, on the disk, before the journal is removed (the game is opened for writing
// only then); a game wholly old or wholly new keeps what it holds, and the journal goes, as an
// unfinished one does (its patch never touched the game). With kTell nothing is written, and for
// a mixed game its bytes as the put-back leaves them are returned (HeldBytes(), laid end to end),
// for -d to show the game as the next -p or -c leaves it. A look at the journal that fails, a
// journal that does not fit the game as it stands, a file under its name that is none of
// Quorvel's journals, or a journal that cannot be removed stops the run, naming it (Exception).
std::optional<std::vector<std::uint8_t>> LookForCutOffPatch(Env& env, const GameFile& game,
                                                            CutOffPatch what);

// Looks for the journal of a write in place through the layout file's name `name`, before the
// file is opened, and then for every other journal of a text written in place in that name's
// folder and in the working folder (each beside the name it was written through: a link's, for
// one through a link), and for each says in a line of its own what it found and did. Each is
// looked at again and dealt with under its file's lock (ops/lock_wait.h: exclusive for kPutBack,
// shared for kTell), which a live export writing in place holds for the life of its journal, so
// a live run's journal is never acted on: the run waits for it. The file is told as the game is:
// with kPutBack a mix is put back, on the disk, and the journal removed; a file wholly old or
// wholly new keeps what it holds, and the journal goes. With kTell nothing is written; a file
// left half written stops -d (Exception) where it is the file `name` names, which -d cannot show,
// and is told otherwise. What stops LookForCutOffPatch stops this too, but for a look at the
// journal's own name that cannot name one (too long), or where `name` cannot be looked at either
// (its own opening then tells why). Files of other runs' or programs' that end in ".journal" but
// begin as none of Quorvel's journals are left alone.
void LookForCutOffWrite(Env& env, const std::string& name, CutOffPatch what);

}  // namespace quorvel

#endif  // QUORVEL_OPS_CUT_OFF_RUNS_H_
