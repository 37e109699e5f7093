#include "ops/cut_off_runs.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/catalogue.h"
#include "base/failure.h"
#include "base/in_place_journal.h"
#include "ops/message_line.h"
#include "ops/open_files.h"
#include "patchmap/game_journal.h"

namespace quorvel {
namespace {

// The journal's bytes, read to one byte more than `most`, the most a journal can have, so that
// a longer file shows as none of Quorvel's without being read whole.
std::vector<std::uint8_t> JournalFileBytes(Env& env, const std::string& journal, std::size_t most) {
  const std::unique_ptr<SequentialFile> file = env.OpenForReading(journal);
  std::vector<std::uint8_t> bytes(most + 1);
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
  throw Exception(Said(Text::kJournalForeign, {{Slot::kJournal, journal}}),
                  Said(Text::kJournalForeignHint, {{Slot::kJournal, journal}}));
}

// A journal that does not fit the file `name` it was kept for, which `left_it`
// (kJournalUnfitPatchHint, kJournalUnfitExportHint) tells of.
[[noreturn]] __attribute__((cold)) void RefuseUnfit(const std::string& journal,
                                                    const std::string& name, Text left_it) {
  throw Exception(Said(Text::kJournalUnfit, {{Slot::kJournal, journal}, {Slot::kFile, name}}),
                  Said(left_it, {{Slot::kFile, name}, {Slot::kJournal, journal}}));
}

constexpr Text kPatchLeftIt = Text::kJournalUnfitPatchHint;
constexpr Text kExportLeftIt = Text::kJournalUnfitExportHint;

// The first `count` bytes of `file`, `length` bytes long (fewer where it is shorter).
std::string FileStart(RandomAccessFile& file, std::uint64_t length, std::size_t count) {
  std::string start(static_cast<std::size_t>(std::min<std::uint64_t>(length, count)), '\0');
  file.ReadAt(0, reinterpret_cast<std::uint8_t*>(start.data()), start.size());
  return start;
}

// Puts the old bytes of `journal`, which fits the game, back into the game named `game_name`,
// opened for writing here, and removes the journal.
void PutBackIntoGame(Env& env, const GameJournal& journal, const std::string& journal_name,
                     const std::string& game_name) {
  OnFile(FileRole::kGameToPatch, game_name, [&] {
    GameFile game(env, GameFile::Access::kReadWrite);
    game.Load();
    // Looked at again through this opening: a game changed since the first look is not touched.
    if (!JournalFitsGame(journal, game.Size(), game.Held()))
      RefuseUnfit(journal_name, game_name, kPatchLeftIt);
    game.PutBack(journal.old_bytes.data());
    game.Close();
    env.RemoveFileOnDisk(journal_name);
  });
}

}  // namespace

void LookForCutOffWrite(Env& env, const std::string& name, CutOffPatch what) {
  // A name that names no file (a device's, on Windows) has no journal beside it.
  if (env.WhyNoFileName(name) != Env::UnfitName::kFits) return;
  const std::string journal_name = InPlaceJournalName(name);
  NameFacts facts;
  try {
    facts = env.LookAt(journal_name);
  } catch (const Exception&) {
    return;  // what keeps the journal from being looked at stops the file's own opening, named
  }
  // Only a file can be a journal; anything else under its name (a folder) keeps an export from
  // making one, and is left alone.
  if (facts.kind != NameFacts::Kind::kFile) return;
  const InPlaceJournal journal = OnFile(FileRole::kLayoutToRead, journal_name, [&] {
    return ParseInPlaceJournal(JournalFileBytes(env, journal_name, kMostInPlaceJournalBytes));
  });
  // Told by -d (`told`), removed by -c and -p (`removed`).
  const auto remove = [&](Text told, Text removed) {
    if (what == CutOffPatch::kTell) {
      WriteLine(env, Said(told, {{Slot::kJournal, journal_name}, {Slot::kFile, name}}));
      return;
    }
    OnFile(FileRole::kLayoutToWrite, journal_name, [&] { env.RemoveFileOnDisk(journal_name); });
    WriteLine(env, Said(removed, {{Slot::kJournal, journal_name}, {Slot::kFile, name}}));
  };
  switch (journal.state) {
    case InPlaceJournal::State::kForeign:
      RefuseForeign(journal_name);
    case InPlaceJournal::State::kUnfinished:
      remove(Text::kExportJournalUnfinishedTold, Text::kExportJournalUnfinishedRemoved);
      return;
    case InPlaceJournal::State::kWhole:
      break;
  }
  OnFile(FileRole::kLayoutToWrite, name, [&] {
    const std::unique_ptr<RandomAccessFile> file =
        what == CutOffPatch::kTell ? env.OpenReadOnly(name) : env.OpenReadWrite(name);
    const std::uint64_t length = file->Size();
    switch (InPlaceStateOf(journal, length, FileStart(*file, length, journal.text.size()))) {
      case InPlaceState::kUnfit:
        RefuseUnfit(journal_name, name, kExportLeftIt);
      case InPlaceState::kNew:
        file->Close();
        remove(Text::kExportJournalWholeTold, Text::kExportJournalWholeRemoved);
        return;
      case InPlaceState::kMixed:
        break;
    }
    if (what == CutOffPatch::kTell) {
      throw Exception(Said(Text::kHalfWrittenTold, {{Slot::kFile, name}}),
                      Said(Text::kHalfWrittenToldHint));
    }
    {
      const std::unique_ptr<InterruptionHold> hold = env.HoldInterruptions();
      file->WriteAt(0, reinterpret_cast<const std::uint8_t*>(journal.old_start.data()),
                    journal.old_start.size());
      file->Truncate(journal.old_length);
      file->Sync();
    }
    file->Close();
    env.RemoveFileOnDisk(journal_name);
    WriteLine(env, Said(Text::kHalfWrittenPutBack, {{Slot::kFile, name}}));
  });
}

std::optional<std::vector<std::uint8_t>> LookForCutOffPatch(Env& env, const GameFile& game,
                                                            CutOffPatch what) {
  const std::string& game_name = game.Name();
  const std::string journal_name = JournalName(game_name);
  const NameFacts facts =
      OnFile(FileRole::kGameToRead, journal_name, [&] { return env.LookAt(journal_name); });
  if (facts.kind == NameFacts::Kind::kFree) return std::nullopt;
  if (facts.kind != NameFacts::Kind::kFile) RefuseForeign(journal_name);
  const GameJournal journal = OnFile(FileRole::kGameToRead, journal_name, [&] {
    return ParseJournal(JournalFileBytes(env, journal_name, MostJournalBytes()));
  });
  switch (journal.state) {
    case GameJournal::State::kForeign:
      RefuseForeign(journal_name);
    case GameJournal::State::kUnfinished:
      if (what == CutOffPatch::kTell) {
        WriteLine(env, Said(Text::kPatchJournalUnfinishedTold,
                            {{Slot::kJournal, journal_name}, {Slot::kGame, game_name}}));
        return std::nullopt;
      }
      OnFile(FileRole::kGameToPatch, journal_name, [&] { env.RemoveFileOnDisk(journal_name); });
      WriteLine(env, Said(Text::kPatchJournalUnfinishedRemoved,
                          {{Slot::kJournal, journal_name}, {Slot::kGame, game_name}}));
      return std::nullopt;
    case GameJournal::State::kWhole:
      break;
  }
  if (what == CutOffPatch::kTell) {
    // The game's bytes as they stand, read once here: -d reads them again for its listing.
    OnFile(FileRole::kGameToRead, game_name, [&] {
      GameFile look(env, GameFile::Access::kReadOnly);
      look.Load();
      if (!JournalFitsGame(journal, look.Size(), look.Held())) {
        RefuseUnfit(journal_name, game_name, kPatchLeftIt);
      }
    });
    WriteLine(env, Said(Text::kHalfPatchedTold, {{Slot::kGame, game_name}}));
    return journal.old_bytes;
  }
  PutBackIntoGame(env, journal, journal_name, game_name);
  WriteLine(env, Said(Text::kHalfPatchedPutBack, {{Slot::kGame, game_name}}));
  return std::nullopt;
}

}  // namespace quorvel
