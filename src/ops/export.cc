#include "ops/export.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/catalogue.h"
#include "base/failure.h"
#include "layout/layout_reader.h"
#include "layout/layout_writer.h"
#include "ops/cut_off_runs.h"
#include "ops/leftovers.h"
#include "ops/open_files.h"
#include "ops/original_copy.h"
#include "ops/run_locks.h"
#include "ops/run_operation.h"
#include "patchmap/game_file.h"
#include "platform/names.h"

namespace quorvel {
namespace {

// An existing layout file, read once (OutputFile::OldText) for the export's three looks at it:
// whether it holds text at all, whether it holds the new text already, and its copy to NAME.bak.
// The bytes the first look reads are kept for the second.
class OldLayoutFile {
 public:
  explicit OldLayoutFile(std::unique_ptr<SequentialFile> file) : file_(std::move(file)) {}

  FileIdentity Identity() const { return file_->Identity(); }

  // LayoutReader::StartsAsNoText, on the file's start.
  bool HoldsNoText() {
    return LayoutReader(std::make_unique<Keeping>(*file_, start_)).StartsAsNoText();
  }

  // Whether the file holds exactly the bytes of `text`: what HoldsNoText read first, then the
  // rest a chunk at a time, given up at the first difference, so that a file of any size costs
  // no more memory than a chunk.
  bool HoldsExactly(std::string_view text) {
    const std::size_t kept = std::min(start_.size(), text.size() + 1);
    // (An empty file keeps nothing, and memcmp may not be given its null data.)
    if (kept > text.size() || (kept != 0 && std::memcmp(start_.data(), text.data(), kept) != 0)) {
      return false;
    }
    constexpr std::size_t kChunk = 64 * 1024;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
    std::size_t compared = kept;
    for (;;) {
      // One byte more than the text has left, so that a longer file shows as one.
      const std::size_t want = std::min(kChunk, text.size() - compared + 1);
      const std::size_t got = file_->Read(buffer.get(), want);
      if (got == 0) return compared == text.size();
      if (got > text.size() - compared ||
          std::memcmp(buffer.get(), text.data() + compared, got) != 0) {
        return false;
      }
      compared += got;
    }
  }

  // The whole file, from its first byte, to `to` (SequentialFile::CopyOver).
  void CopyOver(const std::string& to) { file_->CopyOver(to); }

 private:
  // Hands the file's bytes on to a reader as they come, and keeps a copy of them in `kept`.
  class Keeping final : public SequentialFile {
   public:
    Keeping(SequentialFile& file, std::vector<std::uint8_t>& kept) : file_(file), kept_(kept) {}
    std::size_t Read(std::uint8_t* data, std::size_t size) override {
      const std::size_t got = file_.Read(data, size);
      kept_.insert(kept_.end(), data, data + got);
      return got;
    }
    FileIdentity Identity() const override { return file_.Identity(); }
    void CopyOver(const std::string& to) override { file_.CopyOver(to); }
    void Close() override {}

   private:
    SequentialFile& file_;
    std::vector<std::uint8_t>& kept_;
  };

  std::unique_ptr<SequentialFile> file_;
  std::vector<std::uint8_t> start_;  // the bytes read so far, from the first on
};

// The player's edits are never thrown away by an export: the text the layout file `name` held
// goes whole to NAME.bak (in place of an older one) before the new text is written. A copy that
// cannot be made stops the export with the layout file unchanged: the cause, then a line that
// names the copy.
__attribute__((cold)) void KeepReplacedText(OldLayoutFile& old, const std::string& name) {
  const std::string kept = KeptTextName(name);
  try {
    old.CopyOver(kept);
  } catch (EInOutError& failure) {
    failure.CameAt(FailedStep::kKeepText, name, kept);
    throw;
  }
}

// Whether `name` is a free name that would from now on be taken for the game: its last part is
// gp2.exe in some letter case, in the working folder (the game's), as the game is looked up
// (GameFile). A name that stands already is left to the checks that follow: the game itself, or
// a second candidate for it.
__attribute__((cold)) bool WouldBeTakenForTheGame(Env& env, const std::string& name) {
  const std::size_t start = LastPartStart(name);
  if (!SameInAnyCase(std::string_view(name).substr(start), kGameFileName)) return false;
  try {
    const NameFacts named = env.LookAt(name);
    if (named.kind != NameFacts::Kind::kFree && named.kind != NameFacts::Kind::kDanglingLink) {
      return false;
    }
    if (start == 0) return true;
    const NameFacts folder = env.LookAt(name.substr(0, start));
    return folder.kind == NameFacts::Kind::kFolder && folder.identity == env.LookAt(".").identity;
  } catch (const Exception&) {
    return false;  // a name that cannot be looked at is left to the open, which says why
  }
}

// A name that led to one file when it was opened for writing and to another when opened again
// for reading: another program moved or replaced the file in between.
[[noreturn]] __attribute__((cold)) void RefuseAsMoved(const std::string& name) {
  throw Exception(Said(Text::kReplacedWhileOpened, {{Slot::kFile, name}}),
                  Said(Text::kReplacedWhileOpenedHint));
}

[[noreturn]] __attribute__((cold)) void RefuseAsTheGame(const std::string& name) {
  throw Exception(Said(Text::kTakenForTheGame, {{Slot::kFile, name}}),
                  Said(Text::kTakenForTheGameHint));
}

// Puts `text` in place of what `layout` held, and from then on an interrupted run says the file
// holds it, and where the old text went (`kept`: NAME.bak, where it was kept). A new file is named
// and told in one step (Env::SetInterruptedLineOnceWritten); a file that stands already is replaced
// under a hold, so that a request from outside meets it old or new and the line that says which; a
// stream may wait on its reader, and is never held.
void ReplaceSaying(Env& env, OutputFile& layout, const std::string& name, std::string_view text,
                   const std::string& kept) {
  if (layout.Kind() == OutputKind::kStream) {
    SayOnInterruption(env, Said(Text::kInterruptedStreamCut, {{Slot::kFile, name}}));
    SayOnceWritten(env, Said(Text::kInterruptedStreamWhole, {{Slot::kFile, name}}));
  } else if (kept.empty()) {
    SayOnceWritten(env, Said(Text::kInterruptedNewText, {{Slot::kFile, name}}));
  } else {
    // The player who typed -c for -p must read that the edits are not lost.
    SayOnceWritten(env,
                   Said(Text::kInterruptedNewTextKept, {{Slot::kFile, name}, {Slot::kCopy, kept}}));
  }
  std::unique_ptr<InterruptionHold> hold;
  if (layout.Kind() == OutputKind::kExistingFile) hold = env.HoldInterruptions();
  try {
    layout.Replace(text);
  } catch (const LeftPartlyWritten& failure) {
    env.SetInterruptedLineOnceWritten({});  // never written
    SayOnInterruption(env, Said(Text::kInterruptedPartlyWritten, {{Slot::kFile, name}}));
    throw Exception(Said(Text::kPartlyWritten, {{Slot::kMessage, failure.Message()}}));
  } catch (const Exception&) {
    env.SetInterruptedLineOnceWritten({});
    throw;
  }
}

}  // namespace

int CreateLayoutFile(const std::string& name, Env& env) {
  const auto body = [&name, &env] {
    if (WouldBeTakenForTheGame(env, name)) RefuseAsTheGame(name);
    LookForCutOffWrite(env, name, CutOffPatch::kPutBack);
    // Each step's failure concerns its file (OnFile); a new file refused by its folder is told
    // by that folder.
    std::unique_ptr<OutputFile> layout = OnFile(FileRole::kLayoutToWrite, name, [&] {
      try {
        return env.OpenOutput(name);
      } catch (EInOutError& failure) {
        failure.CameAt(FailedStep::kMakeNewFile, name);
        throw;
      }
    });
    // For reading only, and shared with writers: a write-protected game (copied from a CD,
    // say) or one the running game holds exports all the same.
    const std::unique_ptr<GameFile> game =
        OpenGameBeside(env, GameFile::Access::kReadOnly, layout->Identity());
    // Held while the game is read: a patch that runs now ends first, whole.
    LockGame(env, *game, CutOffPatch::kPutBack);
    LookForCutOffPatch(env, *game, CutOffPatch::kPutBack);
    RemoveLeftovers(env, name);
    // A file that stands already is read once (OldLayoutFile), which must be the file opened for
    // writing. A file that holds no text at all (a copy of the game, another program) is no
    // layout file to replace, however the name was typed (-c for -p, say): it is left as it is.
    std::optional<OldLayoutFile> old;
    if (layout->Kind() == OutputKind::kExistingFile) {
      OnFile(FileRole::kLayoutToRead, name, [&] { old.emplace(layout->OldText()); });
      if (old->Identity() != layout->Identity()) RefuseAsMoved(name);
      if (OnFile(FileRole::kLayoutToRead, name, [&] { return old->HoldsNoText(); })) {
        throw NotALayoutFile(name);
      }
    }
    // Formatted in place in a buffer of the most it can take, which needs no filling first.
    const auto buffer = std::make_unique_for_overwrite<char[]>(kMostLayoutText);
    const char* const end = OnFile(FileRole::kGameToRead, game->Name(), [&] {
      game->Load();
      const char* const text_end = WriteLayoutText(buffer.get(), ThePatchMap(), *game);
      game->Close();
      return text_end;
    });
    const std::string_view text(buffer.get(), static_cast<std::size_t>(end - buffer.get()));
    // A text of the player's (edits not yet patched, comments) goes to NAME.bak first; a file
    // that already holds this very text has nothing to lose. The old file is let go before the
    // new text goes in.
    bool kept = false;
    if (old) {
      kept = !OnFile(FileRole::kLayoutToRead, name, [&] { return old->HoldsExactly(text); });
      if (kept) {
        SayOnInterruption(env, Said(Text::kInterruptedAsItWas, {{Slot::kFile, name}}));
        KeepReplacedText(*old, name);
      }
      old.reset();
    }
    // Last: the whole text is known and gp2.exe is closed before the layout file changes.
    OnFile(FileRole::kLayoutToWrite, name, [&] {
      ReplaceSaying(env, *layout, name, text, kept ? KeptTextName(name) : std::string());
    });
    Ending ending{{Said(Text::kExported, {{Slot::kFile, name}})}};
    if (kept) {
      ending.lines.push_back(
          Said(Text::kOldTextKept, {{Slot::kFile, name}, {Slot::kCopy, KeptTextName(name)}}));
    }
    return ending;
  };
  return RunOperation(env, kExitExportFailed, body);
}

}  // namespace quorvel
