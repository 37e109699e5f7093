#include "ops/cut_off_patch.h"

#include <memory>
#include <string>

#include "base/failure.h"
#include "ops/outcome.h"
#include "patchmap/game_journal.h"

namespace quorvel {
namespace {

// The journal's bytes, read to one byte more than a journal can have, so that a longer file
// shows as none of Quorvel's without being read whole.
std::vector<std::uint8_t> JournalFileBytes(Env& env, const std::string& journal) {
  const std::unique_ptr<SequentialFile> file = env.OpenForReading(journal);
  std::vector<std::uint8_t> bytes(MostJournalBytes() + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t read = file->Read(bytes.data() + got, bytes.size() - got);
    if (read == 0) break;
    got += read;
  }
  file->Close();
  bytes.resize(got);
  return bytes;
}

[[noreturn]] __attribute__((cold)) void RefuseForeign(const std::string& journal) {
  Exception refusal(Spelled("@ is none of Quorvel's journals: nothing was changed", {journal}));
  refusal.SetHint(Spelled(
      "Quorvel keeps the journal of a patch under that name: move @ away, and run it again.",
      {journal}));
  throw refusal;
}

[[noreturn]] __attribute__((cold)) void RefuseUnfit(const std::string& journal,
                                                    const std::string& game) {
  Exception refusal(
      Spelled("@ does not fit @ as it stands: nothing was changed", {journal, game}));
  refusal.SetHint(Spelled(
      "A patch that was cut off left it, and @ has changed since (put back from a copy?): if @ "
      "is as you want it, remove @ and run Quorvel again.",
      {game, game, journal}));
  throw refusal;
}

// Puts the old bytes of `journal`, which fits the game, back into the game named `game_name`,
// opened for writing here, and removes the journal.
void PutBackIntoGame(Env& env, const GameJournal& journal, const std::string& journal_name,
                     const std::string& game_name) {
  WithFileHint(env, FileRole::kGameToPatch, game_name, [&] {
    GameFile game(env, GameFile::Access::kReadWrite);
    game.Load();
    // Looked at again through this opening: a game changed since the first look is not touched.
    if (!JournalFitsGame(journal, game.Size(), game.Held())) RefuseUnfit(journal_name, game_name);
    game.PutBack(journal.old_bytes.data());
    game.Close();
    env.RemoveFileOnDisk(journal_name);
  });
}

}  // namespace

std::optional<std::vector<std::uint8_t>> LookForCutOffPatch(Env& env, const GameFile& game,
                                                            CutOffPatch what) {
  const std::string& game_name = game.Name();
  const std::string journal_name = JournalName(game_name);
  const NameFacts facts = WithFileHint(env, FileRole::kGameToRead, journal_name,
                                       [&] { return env.LookAt(journal_name); });
  if (facts.kind == NameFacts::Kind::kFree) return std::nullopt;
  if (facts.kind != NameFacts::Kind::kFile) RefuseForeign(journal_name);
  const GameJournal journal = WithFileHint(env, FileRole::kGameToRead, journal_name, [&] {
    return ParseJournal(JournalFileBytes(env, journal_name));
  });
  switch (journal.state) {
    case GameJournal::State::kForeign:
      RefuseForeign(journal_name);
    case GameJournal::State::kUnfinished:
      if (what == CutOffPatch::kTell) {
        WriteLine(env, Spelled("@ was left by a patch cut off before it changed @: -p or -c "
                               "removes it.",
                               {journal_name, game_name}));
        return std::nullopt;
      }
      WithFileHint(env, FileRole::kGameToPatch, journal_name,
                   [&] { env.RemoveFileOnDisk(journal_name); });
      WriteLine(env, Spelled("@ was left by a patch cut off before it changed @: it is removed.",
                             {journal_name, game_name}));
      return std::nullopt;
    case GameJournal::State::kWhole:
      break;
  }
  if (what == CutOffPatch::kTell) {
    // The game's bytes as they stand, read once here: -d reads them again for its listing.
    WithFileHint(env, FileRole::kGameToRead, game_name, [&] {
      GameFile look(env, GameFile::Access::kReadOnly);
      look.Load();
      if (!JournalFitsGame(journal, look.Size(), look.Held())) {
        RefuseUnfit(journal_name, game_name);
      }
    });
    WriteLine(env, Spelled("@ is half patched: a patch was cut off. -p or -c first puts it back "
                           "as it was before that patch; what follows is from there.",
                           {game_name}));
    return journal.old_bytes;
  }
  PutBackIntoGame(env, journal, journal_name, game_name);
  WriteLine(env, Spelled("@ was half patched by a patch that was cut off: it is put back as it "
                         "was before that patch.",
                         {game_name}));
  return std::nullopt;
}

}  // namespace quorvel
