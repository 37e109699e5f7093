#include "ops/run_locks.h"

#include <string>

#include "base/failure.h"
#include "ops/open_files.h"
#include "patchmap/game_journal.h"

namespace quorvel {

void LockGame(Env& env, GameFile& game, CutOffPatch what) {
  const FileRole role = game.Writable() ? FileRole::kGameToPatch : FileRole::kGameToRead;
  const auto lock = [&](LockKind kind) {
    OnFile(role, game.Name(), [&] { LockForThisRun(env, game.File(), kind, game.Name()); });
  };
  if (game.Writable()) {
    lock(LockKind::kExclusive);
    return;
  }
  lock(LockKind::kShared);
  if (what == CutOffPatch::kTell) return;
  // Seen under the shared lock, a journal is a gone run's: no patch can be making or removing
  // one. Putting it back waits for the runs that read the game now. It is found in any letter
  // case, as LookForCutOffPatch finds it (GP2.EXE's may be gp2.exe.journal), and a failed look
  // names the journal, as there.
  const std::string journal = JournalName(game.Name());
  const bool stands = OnFile(FileRole::kGameToPatch, journal, [&] {
    return env.LookAt(journal).kind != NameFacts::Kind::kFree ||
           !env.NamesInAnyCase(journal).empty();
  });
  if (stands) lock(LockKind::kExclusive);
}

}  // namespace quorvel
