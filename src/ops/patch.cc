#include "ops/patch.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/failure.h"
#include "ops/cut_off_runs.h"
#include "ops/leftovers.h"
#include "ops/open_files.h"
#include "ops/original_copy.h"
#include "ops/run_locks.h"
#include "ops/run_operation.h"
#include "patchmap/game_file.h"

namespace quorvel {
namespace {

// The line after the first problem of a layout file the patch refuses: that the game is unchanged
// and how to see every problem; where a slip of lines lies at or above it (`slip`), that first,
// as the likely cause, with the line that bears it out where there is one.
__attribute__((cold)) std::string RefusalHint(const std::optional<Slip>& slip,
                                              const std::string& game, const std::string& name) {
  const bool quoted = name.find_first_of(" \t") != std::string::npos;
  const std::string typed = quoted ? '"' + name + '"' : name;
  if (!slip) return Said(Text::kRefusalHint, {{Slot::kGame, game}, {Slot::kTyped, typed}});
  if (slip->home == 0) {
    return Said(Text::kRefusalHintSlip,
                {{Slot::kSlip, SlipWords(*slip)}, {Slot::kGame, game}, {Slot::kTyped, typed}});
  }
  return Said(Text::kRefusalHintMoved, {{Slot::kLine, std::to_string(slip->line)},
                                        {Slot::kHome, std::to_string(slip->home)},
                                        {Slot::kSlip, SlipWords(*slip)},
                                        {Slot::kGame, game},
                                        {Slot::kTyped, typed}});
}

// Writes the patched stretches into gp2.exe, and from the last byte on an interrupted run says
// the game is patched: the writes go in under a hold, so a request from outside meets the game
// old or patched whole and the line that says which.
void StoreSaying(Env& env, GameFile& game) {
  const std::unique_ptr<InterruptionHold> hold = env.HoldInterruptions();
  try {
    game.Store();
  } catch (const LeftPartlyWritten& failure) {
    SayOnInterruption(env, Said(Text::kInterruptedPartlyPatched, {{Slot::kGame, game.Name()}}));
    throw Exception(Said(Text::kPartlyPatched, {{Slot::kMessage, failure.Message()}}));
  }
  SayOnInterruption(env, Said(Text::kInterruptedPatchedWhole, {{Slot::kGame, game.Name()}}));
}

}  // namespace

int PatchGameFile(const std::string& name, Env& env) {
  const auto body = [&name, &env] {
    // Each step's failure concerns its file (OnFile).
    LookForCutOffWrite(env, name, CutOffPatch::kPutBack);
    const std::unique_ptr<LayoutReader> reader = OpenLayoutToRead(env, name);
    const std::unique_ptr<GameFile> game =
        OpenGameBeside(env, GameFile::Access::kReadWrite, reader->Identity());
    // Held until the game is closed, after its journal is gone.
    LockGame(env, *game, CutOffPatch::kPutBack);
    LookForCutOffPatch(env, *game, CutOffPatch::kPutBack);
    RemoveLeftovers(env, game->Name());
    SayOnInterruption(env, Said(Text::kInterruptedGameUnchanged, {{Slot::kGame, game->Name()}}));
    // The values go straight to an image of the loaded stretches, which gp2.exe's own bytes
    // join once the whole layout file is read: no list of 1,072 writes, and the file's problems
    // still come before gp2.exe's.
    const auto image = std::make_unique_for_overwrite<std::uint8_t[]>(HeldBytes());
    std::vector<std::string> warnings;  // -d's, repeated before the success line
    std::optional<Slip> slip;           // a slip of lines at or above the first problem
    OnFile(FileRole::kLayoutToRead, name, [&] {
      RefusingNoText(name, [&] {
        try {
          ReadLayoutImage(*reader, image.get(), &warnings, &slip);
        } catch (const EInOutError&) {
          throw;
        } catch (const Exception& problem) {
          throw Exception(problem.Message(), RefusalHint(slip, game->Name(), name));
        }
        return 0;
      });
      reader->Close();
    });
    OnFile(FileRole::kGameToPatch, game->Name(), [&] {
      game->Load();
      game->TakeCells(image.get());
    });
    // Only now, with the whole layout file read and gp2.exe found to hold every cell: a file the
    // patch refuses makes no copy.
    const bool kept = KeepOriginalCopy(env, *game);
    OnFile(FileRole::kGameToPatch, game->Name(), [&] {
      StoreSaying(env, *game);
      game->Close();
    });
    Ending ending{std::move(warnings)};
    ending.lines.push_back(Said(Text::kPatched));
    if (kept) ending.lines.push_back(CopyKeptLine(game->Name()));
    return ending;
  };
  return RunOperation(env, kExitPatchFailed, body);
}

}  // namespace quorvel
