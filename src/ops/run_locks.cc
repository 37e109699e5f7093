#include "ops/run_locks.h"

#include <memory>
#include <optional>
#include <string>

#include "base/catalogue.h"
#include "base/failure.h"
#include "base/in_place_journal.h"
#include "ops/message_line.h"
#include "ops/open_files.h"
#include "patchmap/game_journal.h"

namespace quorvel {
namespace {

// The line that says this run waits for another that uses `name`, named by its process number
// where the system tells it (`holder`).
__attribute__((cold)) std::string WaitingLine(const std::string& name,
                                              std::optional<unsigned> holder) {
  if (!holder) return Said(Text::kWaitingForAnotherRun, {{Slot::kFile, name}});
  return Said(Text::kWaitingForAnotherRunNamed,
              {{Slot::kProcess, std::to_string(*holder)}, {Slot::kFile, name}});
}

[[noreturn]] __attribute__((cold)) void RefuseAsStillUsed(const std::string& name) {
  throw Exception(Said(Text::kAnotherRunStillUsing, {{Slot::kFile, name}}),
                  Said(Text::kAnotherRunStillUsingHint));
}

}  // namespace

void LockForThisRun(Env& env, RandomAccessFile& file, LockKind kind, const std::string& name) {
  // A run that finds the file free, as nearly every run does, says nothing.
  if (file.Lock(kind, kLockMoment) != Locked::kHeld) return;
  WriteLine(env, WaitingLine(name, file.LockHolder()));
  if (file.Lock(kind, kLockBound - kLockMoment) != Locked::kHeld) return;
  RefuseAsStillUsed(name);
}

void LockGame(Env& env, GameFile& game, CutOffPatch what) {
  const FileRole role = game.Writable() ? FileRole::kGameToPatch : FileRole::kGameToRead;
  OnFile(role, game.Name(), [&] {
    if (game.Writable()) {
      LockForThisRun(env, game.File(), LockKind::kExclusive, game.Name());
      return;
    }
    LockForThisRun(env, game.File(), LockKind::kShared, game.Name());
    if (what == CutOffPatch::kTell) return;
    // Seen under the shared lock, a journal is a gone run's: no patch can be making or
    // removing one. Putting it back waits for the runs that read the game now.
    const std::string journal = JournalName(game.Name());
    if (env.LookAt(journal).kind != NameFacts::Kind::kFree) {
      LockForThisRun(env, game.File(), LockKind::kExclusive, game.Name());
    }
  });
}

void LookForCutOffWriteLocked(Env& env, const std::string& name, CutOffPatch what) {
  // Opened only where a journal stands beside it; what keeps the journal or the file from being
  // looked at or opened (anything but a plain file) is told by the look that follows.
  std::unique_ptr<RandomAccessFile> file;
  try {
    if (env.WhyNoFileName(name) == Env::UnfitName::kFits &&
        env.LookAt(InPlaceJournalName(name)).kind == NameFacts::Kind::kFile) {
      file = env.OpenReadOnly(name);
    }
  } catch (const Exception&) {
  }
  if (file) {
    OnFile(FileRole::kLayoutToRead, name, [&] {
      LockForThisRun(env, *file,
                     what == CutOffPatch::kPutBack ? LockKind::kExclusive : LockKind::kShared,
                     name);
    });
  }
  LookForCutOffWrite(env, name, what);
  // The lock goes with the file, closed here as it was only read.
}

}  // namespace quorvel
