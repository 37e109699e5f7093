// A run cut off by a kill, a crash or a power cut leaves a journal: a patch beside the game
// (patchmap/game_journal.h), an export written in place beside the layout file's name
// (base/in_place_journal.h). Every run looks for the layout file's before it opens it, and for
// the game's right after it opens the game, and deals with them before anything else.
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

// Looks for the journal beside `game`, opened and not yet loaded, and where there is one, says
// in a line of its own, written at once, what it found and did. With kPutBack, a whole journal
// that fits the game has its old bytes put back into the game, on the disk, and is removed
// (the game is opened for writing once more where `game` may only be read); an unfinished one,
// whose patch never touched the game, is removed. With kTell nothing is written, and a whole
// journal's old bytes are returned, for -d to show the game as the next -p or -c leaves it. A
// journal that does not fit the game as it stands, or a file under its name that is none of
// Quorvel's journals, stops the run with the game as it is (Exception).
std::optional<std::vector<std::uint8_t>> LookForCutOffPatch(Env& env, const GameFile& game,
                                                            CutOffPatch what);

// Looks for the journal of a write in place through the layout file's name `name`, before the
// file is opened, and where there is one, says in a line of its own what it found and did. With
// kPutBack, a journal whose file holds old and new bytes as a write cut off leaves them has the
// old start and length put back, on the disk, and is removed; one whose file holds the whole
// new text, or that is unfinished (its write never began), is removed. With kTell nothing is
// written; a file left half written stops -d (Exception), which cannot show what it holds. A
// journal that does not fit the file, or a file under its name that is none of Quorvel's
// journals, stops the run with both as they are (Exception).
void LookForCutOffWrite(Env& env, const std::string& name, CutOffPatch what);

}  // namespace quorvel

#endif  // QUORVEL_OPS_CUT_OFF_RUNS_H_
