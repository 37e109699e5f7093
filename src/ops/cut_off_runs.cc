#include "ops/cut_off_runs.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/catalogue.h"
#include "base/failure.h"
#include "base/journal.h"
#include "ops/lock_wait.h"
#include "ops/message_line.h"
#include "ops/open_files.h"
#include "patchmap/game_journal.h"
#include "platform/names.h"

namespace quorvel {
namespace {

// What the lines about a journal of one kind call its file, and say of each state.
struct KindWords {
  Slot file;                // the slot the file's name fills
  FileRole reading;         // the file's role for -d, which only reads it
  FileRole writing;         // and for -c and -p, which may put it back
  Text unfinished_told;     // the journal cut short: its write never began
  Text unfinished_removed;  //
  Text old_told;            // the file wholly as before the write
  Text old_removed;         //
  Text new_told;            // the file wholly as after it
  Text new_removed;         //
  Text put_back;            // the file mixed, and put back
  Text unfit_hint;          // the file changed since
};

constexpr KindWords kPatchWords{
    Slot::kGame,
    FileRole::kGameToRead,
    FileRole::kGameToPatch,
    Text::kPatchJournalUnfinishedTold,
    Text::kPatchJournalUnfinishedRemoved,
    Text::kPatchJournalOldTold,
    Text::kPatchJournalOldRemoved,
    Text::kPatchJournalNewTold,
    Text::kPatchJournalNewRemoved,
    Text::kHalfPatchedPutBack,
    Text::kJournalUnfitPatchHint,
};

constexpr KindWords kTextWords{
    Slot::kFile,
    FileRole::kLayoutToRead,
    FileRole::kLayoutToWrite,
    Text::kExportJournalUnfinishedTold,
    Text::kExportJournalUnfinishedRemoved,
    Text::kExportJournalOldTold,
    Text::kExportJournalOldRemoved,
    Text::kExportJournalWholeTold,
    Text::kExportJournalWholeRemoved,
    Text::kHalfWrittenPutBack,
    Text::kJournalUnfitExportHint,
};

const KindWords& WordsOf(JournalKind kind) {
  return kind == JournalKind::kGamePatch ? kPatchWords : kTextWords;
}

FileRole RoleOf(const KindWords& words, CutOffPatch what) {
  return what == CutOffPatch::kTell ? words.reading : words.writing;
}

// The journal's bytes, read to one byte more than the most a journal can have, so that a longer
// file shows as none of Quorvel's without being read whole.
std::vector<std::uint8_t> JournalFileBytes(Env& env, const std::string& journal) {
  const std::unique_ptr<SequentialFile> file = env.OpenForReading(journal);
  std::vector<std::uint8_t> bytes(kMostJournalBytes + 1);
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

// A journal that does not fit the file `name` it was kept for.
[[noreturn]] __attribute__((cold)) void RefuseUnfit(const std::string& journal,
                                                    const std::string& name,
                                                    const KindWords& words) {
  throw Exception(Said(Text::kJournalUnfit, {{Slot::kJournal, journal}, {Slot::kFile, name}}),
                  Said(words.unfit_hint, {{Slot::kFile, name}, {Slot::kJournal, journal}}));
}

// What `file` is, as `journal` sees it: its bytes in the journal's stretches, read here.
FileState StateOfFile(RandomAccessFile& file, const Journal& journal) {
  const std::uint64_t length = file.Size();
  std::string held;
  for (const JournalStretch& stretch : journal.stretches) {
    const std::size_t count = static_cast<std::size_t>(HeldIn(stretch, length));
    const std::size_t at = held.size();
    held.resize(at + count);
    file.ReadAt(stretch.offset, reinterpret_cast<std::uint8_t*>(held.data() + at), count);
  }
  return StateOf(journal, length, held);
}

// Removes the journal, its removal on the disk; a failure names the journal, and its folder.
void RemoveJournal(Env& env, const std::string& journal, FileRole role) {
  try {
    env.RemoveFileOnDisk(journal);
  } catch (EInOutError& failure) {
    failure.Concerns(role, journal);
    failure.CameAt(FailedStep::kRemoveJournal, journal);
    throw;
  }
}

// A journal that needs nothing put back: -d tells it (`told`), -c and -p remove it and say so
// (`removed`).
void Settle(Env& env, const std::string& journal, const std::string& name, const KindWords& words,
            CutOffPatch what, Text told, Text removed) {
  if (what == CutOffPatch::kTell) {
    WriteLine(env, Said(told, {{Slot::kJournal, journal}, {words.file, name}}));
    return;
  }
  RemoveJournal(env, journal, words.writing);
  WriteLine(env, Said(removed, {{Slot::kJournal, journal}, {words.file, name}}));
}

// Writes the old bytes of `journal` back into `file`, which holds a mix, gives it its old length
// and puts it on the disk, before the journal that holds them goes.
void PutBackInto(Env& env, RandomAccessFile& file, const Journal& journal) {
  const std::unique_ptr<InterruptionHold> hold = env.HoldInterruptions();
  const std::uint64_t length = file.Size();
  std::size_t at = 0;
  for (const JournalStretch& stretch : journal.stretches) {
    const std::size_t count = static_cast<std::size_t>(HeldIn(stretch, journal.old_length));
    file.WriteAt(stretch.offset,
                 reinterpret_cast<const std::uint8_t*>(journal.old_bytes.data()) + at, count);
    at += count;
  }
  if (length != journal.old_length) file.Truncate(journal.old_length);
  file.Sync();
}

// How a run came to a journal.
enum class Finding {
  kExpected,     // under the name of the journal of the file it reads or writes
  kBeside,       // listed in its folder, beside another name
  kBesideItself  // the same, beside another name of the very file the run reads (a link)
};

// The one recovery: the journal `journal_name`, beside `name`, the file it was kept for, where
// `expected` is the kind of journal Quorvel keeps under that name. A file found by listing the
// folder is dealt with only where it begins as one of Quorvel's, and is left alone where it is
// none. A text left mixed stops -d where it is the file -d reads, which it cannot show; else -d
// tells it. Returns, for -d, a whole journal of a game patch whose file holds a mix, for -d to
// show the file as the put-back leaves it.
std::optional<Journal> Recover(Env& env, const std::string& journal_name, const std::string& name,
                               JournalKind expected, CutOffPatch what, Finding finding) {
  const bool expected_name = finding == Finding::kExpected;
  const KindWords& expected_words = WordsOf(expected);
  const std::vector<std::uint8_t> bytes = OnFile(RoleOf(expected_words, what), journal_name, [&] {
    return JournalFileBytes(env, journal_name);
  });
  if (!expected_name && !StartsAsJournal(bytes)) return std::nullopt;
  const Journal journal = DecodeJournal(bytes);
  switch (journal.read) {
    case Journal::Read::kForeign:
      if (!expected_name) return std::nullopt;
      RefuseForeign(journal_name);
    case Journal::Read::kUnfinished:
      Settle(env, journal_name, name, expected_words, what, expected_words.unfinished_told,
             expected_words.unfinished_removed);
      return std::nullopt;
    case Journal::Read::kWhole:
      break;
  }
  const KindWords& words = WordsOf(journal.kind);
  const FileRole role = RoleOf(words, what);
  // Opened for reading first: a journal that needs nothing put back needs no right to write.
  const auto judged = [&](RandomAccessFile& file) {
    const FileState state = StateOfFile(file, journal);
    switch (state) {
      case FileState::kUnfit:
        RefuseUnfit(journal_name, name, words);
      case FileState::kOld:
        Settle(env, journal_name, name, words, what, words.old_told, words.old_removed);
        break;
      case FileState::kNew:
        Settle(env, journal_name, name, words, what, words.new_told, words.new_removed);
        break;
      case FileState::kMixed:
        break;
    }
    return state;
  };
  const bool mixed = OnFile(role, name, [&] {
    if (env.LookAt(name).kind != NameFacts::Kind::kFile) RefuseUnfit(journal_name, name, words);
    const std::unique_ptr<RandomAccessFile> file = env.OpenReadOnly(name);
    const FileState state = judged(*file);
    file->Close();
    return state == FileState::kMixed;
  });
  if (!mixed) return std::nullopt;
  if (what == CutOffPatch::kTell) {
    if (journal.kind == JournalKind::kGamePatch) {
      WriteLine(env, Said(Text::kHalfPatchedTold, {{Slot::kGame, name}}));
      return journal;
    }
    if (finding == Finding::kBeside) {
      WriteLine(env, Said(Text::kHalfWrittenToldBeside, {{Slot::kFile, name}}));
      return std::nullopt;
    }
    throw Exception(Said(Text::kHalfWrittenTold, {{Slot::kFile, name}}),
                    Said(Text::kHalfWrittenToldHint,
                         {{Slot::kJournal, journal_name}, {Slot::kFolder, FolderPart(name)}}));
  }
  OnFile(role, name, [&] {
    const std::unique_ptr<RandomAccessFile> file = env.OpenReadWrite(name);
    // Looked at again through this opening: a file changed since the first look is not touched.
    if (judged(*file) != FileState::kMixed) return;
    PutBackInto(env, *file, journal);
    file->Close();
    RemoveJournal(env, journal_name, role);
    WriteLine(env, Said(words.put_back, {{words.file, name}}));
  });
  return std::nullopt;
}

// The game's bytes in the stretches of CellSpans() (`held`, laid end to end) with the old bytes
// of `journal` over them where its stretches meet them: the game as the put-back leaves it.
std::vector<std::uint8_t> PutBackImage(const Journal& journal, const std::uint8_t* held) {
  std::vector<std::uint8_t> image(held, held + HeldBytes());
  std::uint64_t image_at = 0;
  for (const FileSpan& span : CellSpans()) {
    std::uint64_t old_at = 0;
    for (const JournalStretch& stretch : journal.stretches) {
      const std::uint64_t count = HeldIn(stretch, journal.old_length);
      const std::uint64_t from = std::max<std::uint64_t>(span.offset, stretch.offset);
      const std::uint64_t to =
          std::min<std::uint64_t>(span.offset + span.size, stretch.offset + count);
      for (std::uint64_t at = from; at < to; ++at) {
        // Below the image's and the journal's sizes, both in memory.
        image[static_cast<std::size_t>(image_at + (at - span.offset))] = static_cast<std::uint8_t>(
            journal.old_bytes[static_cast<std::size_t>(old_at + (at - stretch.offset))]);
      }
      old_at += count;
    }
    image_at += span.size;
  }
  return image;
}

// Whether the failed look at the journal of the layout file `name` says only that no journal
// can stand there: a name too long for its folder (the export then keeps none either), or a name
// whose own look fails too, which the file's own opening tells.
bool NoJournalCanStand(Env& env, const std::string& name, const EInOutError& failure) {
  if (failure.IsSystemError() && failure.Code() == kSystemErrorNameTooLong) return true;
  try {
    env.LookAt(name);
  } catch (const Exception&) {
    return true;
  }
  return false;
}

// Whether the folders `a` and `b` are one, as far as a look tells.
bool SameFolder(Env& env, const std::string& a, const std::string& b) {
  try {
    const NameFacts first = env.LookAt(a);
    const NameFacts second = env.LookAt(b);
    return first.kind == NameFacts::Kind::kFolder && second.kind == NameFacts::Kind::kFolder &&
           first.identity == second.identity;
  } catch (const Exception&) {
    return false;  // looked through as two: a journal there is dealt with once all the same
  }
}

// Holds the file `name`, which a journal of a text written in place stands beside, for this
// run: its exclusive lock for -c and -p, which may act on the journal, its shared one for -d.
// An export writing in place holds the exclusive lock from before its journal is made until
// after it is removed, so a run that holds the lock meets only a gone run's journal. Returns the
// opening that holds it, or none where the name leads to no plain file that opens (the journal's
// recovery then tells what stands there).
std::unique_ptr<RandomAccessFile> HoldForJournal(Env& env, const std::string& name, FileRole role,
                                                 CutOffPatch what) {
  std::unique_ptr<RandomAccessFile> file;
  try {
    if (env.LookAt(name).kind == NameFacts::Kind::kFile) file = env.OpenReadOnly(name);
  } catch (const Exception&) {
    return nullptr;
  }
  if (file == nullptr) return nullptr;
  OnFile(role, name, [&] {
    LockForThisRun(env, *file,
                   what == CutOffPatch::kPutBack ? LockKind::kExclusive : LockKind::kShared, name);
  });
  return file;
}

// Whether a journal still stands under `journal`, looked at once its file's lock is held: the
// run that held it may have removed it. A failed look names the journal.
bool StillThere(Env& env, const std::string& journal, FileRole role) {
  return OnFile(role, journal, [&] { return env.LookAt(journal); }).kind == NameFacts::Kind::kFile;
}

// Deals with each journal of a text written in place in the folder `folder` begins names of,
// but the one `journal_name` the run dealt with already and the game's; `own_identity` gives
// the identity of the file the run reads, for -d.
template <typename OwnIdentity>
void LookBeside(Env& env, std::string_view folder, const std::string& journal_name, FileRole role,
                CutOffPatch what, OwnIdentity& own_identity) {
  const std::string game_journal = JournalNameOf(kGameFileName);
  for (const std::string& other : env.NamesEndingIn(std::string(folder), kJournalSuffix)) {
    if (SameInAnyCase(other, journal_name) ||
        SameInAnyCase(std::string_view(other).substr(folder.size()), game_journal)) {
      continue;
    }
    const NameFacts found = OnFile(role, other, [&] { return env.LookAt(other); });
    if (found.kind != NameFacts::Kind::kFile) continue;
    const std::string target = other.substr(0, other.size() - kJournalSuffix.size());
    const NameFacts beside = OnFile(role, target, [&] { return env.LookAt(target); });
    // Only -d needs to know: it cannot show its own file half written.
    const bool itself = what == CutOffPatch::kTell && beside.kind == NameFacts::Kind::kFile &&
                        own_identity() == std::optional<FileIdentity>(beside.identity);
    // The lock goes with the opening, once the journal is dealt with.
    const std::unique_ptr<RandomAccessFile> held = HoldForJournal(env, target, role, what);
    if (held != nullptr && !StillThere(env, other, role)) continue;
    Recover(env, other, target, JournalKind::kTextInPlace, what,
            itself ? Finding::kBesideItself : Finding::kBeside);
  }
}

}  // namespace

void LookForCutOffWrite(Env& env, const std::string& name, CutOffPatch what) {
  // A name that names no file (a device's, on Windows) has no journal beside it.
  if (env.WhyNoFileName(name) != Env::UnfitName::kFits) return;
  const FileRole role = RoleOf(kTextWords, what);
  const std::string journal_name = JournalNameOf(name);
  NameFacts facts;
  try {
    facts = env.LookAt(journal_name);
  } catch (EInOutError& failure) {
    if (!NoJournalCanStand(env, name, failure)) {
      failure.Concerns(role, journal_name);
      throw;
    }
  }
  // Only a file can be a journal; anything else under its name (a folder) keeps an export from
  // making one, and is left alone.
  if (facts.kind == NameFacts::Kind::kFile) {
    // Held only while its own journal is dealt with: a journal beside another of its names is
    // dealt with under a lock of its own below.
    const std::unique_ptr<RandomAccessFile> held = HoldForJournal(env, name, role, what);
    if (held == nullptr || StillThere(env, journal_name, role)) {
      Recover(env, journal_name, name, JournalKind::kTextInPlace, what, Finding::kExpected);
    }
  }
  // The file `name` names, where one stands there: looked at only once a journal beside
  // another name is found, as a look may open it (a pipe's writer then meets that opening).
  std::optional<std::optional<FileIdentity>> own;
  const auto own_identity = [&]() -> std::optional<FileIdentity> {
    if (!own) {
      own.emplace();
      try {
        const NameFacts named = env.LookAt(name);
        if (named.kind == NameFacts::Kind::kFile) *own = named.identity;
      } catch (const Exception&) {
        // Its own opening tells what keeps it from being looked at.
      }
    }
    return *own;
  };
  // The journals of texts written in place through other names in the same folder (a link, a
  // file with two names), and in the working folder, the game's, where the run is too: each lies
  // beside the name it was written through. The game's journal is the game's own run's to deal
  // with (LookForCutOffPatch).
  const std::string_view folder = FolderPart(name);
  LookBeside(env, folder, journal_name, role, what, own_identity);
  if (!folder.empty() && !SameFolder(env, std::string(folder), ".")) {
    LookBeside(env, "", journal_name, role, what, own_identity);
  }
}

std::optional<std::vector<std::uint8_t>> LookForCutOffPatch(Env& env, const GameFile& game,
                                                            CutOffPatch what) {
  const std::string& game_name = game.Name();
  const FileRole role = RoleOf(kPatchWords, what);
  // Found in any letter case, as the game is: GP2.EXE's journal may be gp2.exe.journal.
  std::string journal_name = JournalName(game_name);
  const std::vector<std::string> names = env.NamesInAnyCase(journal_name);
  if (names.size() > 1) {
    throw Exception(SeveralNamesMessage(Text::kSeveralJournals, game_name, names),
                    Said(Text::kSeveralJournalsHint, {{Slot::kGame, game_name}}));
  }
  if (names.size() == 1) journal_name = names.front();
  const NameFacts facts = OnFile(role, journal_name, [&] { return env.LookAt(journal_name); });
  if (facts.kind == NameFacts::Kind::kFree) return std::nullopt;
  if (facts.kind != NameFacts::Kind::kFile) RefuseForeign(journal_name);
  const std::optional<Journal> mixed =
      Recover(env, journal_name, game_name, JournalKind::kGamePatch, what, Finding::kExpected);
  if (!mixed) return std::nullopt;
  // -d: the game's bytes as they stand, read once here; -d reads them again for its listing.
  return OnFile(FileRole::kGameToRead, game_name, [&] {
    GameFile look(env, GameFile::Access::kReadOnly);
    look.Load();
    std::vector<std::uint8_t> image = PutBackImage(*mixed, look.Held());
    look.Close();
    return image;
  });
}

}  // namespace quorvel
