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
std::string WaitingLine(const std::string& name, std::optional<unsigned long> holder) {
  if (!holder) return Said(Text::kWaitingForAnotherRun, {{Slot::kFile, name}});
  return Said(Text::kWaitingForAnotherRunNamed,
              {{Slot::kProcess, std::to_string(*holder)}, {Slot::kFile, name}});
}

// LockForThisRun on whatever `lock(wait)` takes the lock of, and `holder()` names the holder of.
template <typename Lock, typename Holder>
void WaitingFor(Env& env, const std::string& name, Lock lock, Holder holder) {
  // A run that finds the file free, as nearly every run does, says nothing.
  if (lock(kLockMoment) != Locked::kHeld) return;
  WriteLine(env, WaitingLine(name, holder()));
  if (lock(kLockBound - kLockMoment) != Locked::kHeld) return;
  throw Exception(Said(Text::kAnotherRunStillUsing, {{Slot::kFile, name}}),
                  Said(Text::kAnotherRunStillUsingHint));
}

void LockGameFor(Env& env, GameFile& game, LockKind kind) {
  WaitingFor(
      env, game.Name(), [&](std::chrono::milliseconds wait) { return game.Lock(kind, wait); },
      [&] { return game.LockHolder(); });
}

}  // namespace

void LockForThisRun(Env& env, RandomAccessFile& file, LockKind kind, const std::string& name) {
  WaitingFor(
      env, name, [&](std::chrono::milliseconds wait) { return file.Lock(kind, wait); },
      [&] { return file.LockHolder(); });
}

void LockGame(Env& env, GameFile& game, CutOffPatch what) {
  const FileRole role = game.Writable() ? FileRole::kGameToPatch : FileRole::kGameToRead;
  OnFile(role, game.Name(), [&] {
    if (game.Writable()) {
      LockGameFor(env, game, LockKind::kExclusive);
      return;
    }
    LockGameFor(env, game, LockKind::kShared);
    if (what == CutOffPatch::kTell) return;
    // Seen under the shared lock, a journal is a gone run's: no patch can be making or
    // removing one. Putting it back waits for the runs that read the game now.
    const std::string journal = JournalName(game.Name());
    if (env.LookAt(journal).kind != NameFacts::Kind::kFree) {
      LockGameFor(env, game, LockKind::kExclusive);
    }
  });
}

void LookForCutOffWriteLocked(Env& env, const std::string& name, CutOffPatch what) {
  std::unique_ptr<RandomAccessFile> file;
  try {
    if (env.WhyNoFileName(name) == Env::UnfitName::kFits &&
        env.LookAt(InPlaceJournalName(name)).kind == NameFacts::Kind::kFile &&
        env.LookAt(name).kind == NameFacts::Kind::kFile) {
      file = env.OpenReadOnly(name);
    }
  } catch (const Exception&) {
    // What keeps the journal or the file from being looked at is told by the look that follows.
  }
  if (file) {
    OnFile(FileRole::kLayoutToRead, name, [&] {
      LockForThisRun(env, *file,
                     what == CutOffPatch::kPutBack ? LockKind::kExclusive : LockKind::kShared,
                     name);
    });
  }
  LookForCutOffWrite(env, name, what);
  if (file) OnFile(FileRole::kLayoutToRead, name, [&] { file->Close(); });
}

}  // namespace quorvel
