// Runs of Quorvel at once: a run that writes a file under a journal holds that file's exclusive
// lock from before the journal is made until after it is removed, and a run that reads the game
// holds its shared lock while it reads. So a journal seen by a run that holds its file's
// exclusive lock is one whose run is gone, and only such a run acts on one (the game's lock is
// taken here; ops/cut_off_runs.h takes the layout files' locks itself); and an export never
// reads a patch half done.
#ifndef QUORVEL_OPS_RUN_LOCKS_H_
#define QUORVEL_OPS_RUN_LOCKS_H_

#include "ops/cut_off_runs.h"
#include "ops/lock_wait.h"
#include "patchmap/game_file.h"
#include "platform/env.h"

    namespace quorvel {

  // The game's lock for an operation, once `game` is open: exclusive for a game opened to be
  // patched, kept until it is closed, so from before its journal is made until after it is
  // removed; shared for one opened to be read (the export, -d), until it is closed after reading,
  // unless a cut-off patch's journal stands beside it and `what` puts it back: that takes the
  // exclusive lock, kept to the end too. Taken before LookForCutOffPatch, which then looks at the
  // journal under it.
  void LockGame(Env & env, GameFile & game, CutOffPatch what);

}  // namespace quorvel

#endif  // QUORVEL_OPS_RUN_LOCKS_H_
