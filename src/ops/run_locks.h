// Runs of Quorvel at once: a run that writes a file under a journal holds that file's exclusive
// lock from before the journal is made until after it is removed, and a run that reads the game
// holds its shared lock while it reads. So a journal seen by a run that holds its file's
// exclusive lock is one whose run is gone, and only such a run acts on one (ops/cut_off_runs.h);
// and an export never reads a patch half done.
#ifndef QUORVEL_OPS_RUN_LOCKS_H_
#define QUORVEL_OPS_RUN_LOCKS_H_

#include <chrono>
#include <string>

#include "ops/cut_off_runs.h"
#include "patchmap/game_file.h"
#include "platform/env.h"

namespace quorvel {

// How long a run waits for another run's lock before it says that it waits, and in all.
inline constexpr std::chrono::milliseconds kLockMoment{1000};
inline constexpr std::chrono::milliseconds kLockBound{30000};

// Takes the lock of `kind` on `file`, the file named `name`, for this run. Where another run
// holds one that keeps it out, it waits: after kLockMoment it says so in a line of its own,
// written at once, and where the other run still holds it after kLockBound, the run stops there
// (Exception), leaving the file as it is. On a file system that keeps no locks the run goes on
// without, as runs did before there were locks.
void LockForThisRun(Env& env, RandomAccessFile& file, LockKind kind, const std::string& name);

// The game's lock for an operation, once `game` is open: exclusive for a game opened to be
// patched, kept until it is closed, so from before its journal is made until after it is
// removed; shared for one opened to be read (the export, -d), until it is closed after reading,
// unless a cut-off patch's journal stands beside it and `what` puts it back: that takes the
// exclusive lock, kept to the end too. Taken before LookForCutOffPatch, which then looks at the
// journal under it.
void LockGame(Env& env, GameFile& game, CutOffPatch what);

// LookForCutOffWrite, where a journal stands beside the layout file `name`, under that file's
// lock: exclusive for kPutBack, which may act on it (a live export writing in place holds it
// from before its journal is made until after it is removed, so the run waits for that export
// and then finds its journal gone), shared for kTell. The lock goes before this returns: the
// file is then opened for the operation as before.
void LookForCutOffWriteLocked(Env& env, const std::string& name, CutOffPatch what);

}  // namespace quorvel

#endif  // QUORVEL_OPS_RUN_LOCKS_H_
