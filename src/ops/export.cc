#include "ops/export.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/failure.h"
#include "layout/layout_reader.h"
#include "layout/layout_writer.h"
#include "ops/guard.h"
#include "patchmap/game_file.h"

namespace quorvel {
namespace {

// The name the text a layout file held before an export is kept under.
std::string KeptTextName(const std::string& name) { return name + ".bak"; }

// Whether the file `name` holds exactly the bytes of `text`: read a chunk at a time and given up
// at the first difference, so that a file of any size costs no more memory than a chunk.
bool HoldsExactly(Env& env, const std::string& name, std::string_view text) {
  const std::unique_ptr<SequentialFile> file = env.OpenForReading(name);
  constexpr std::size_t kChunk = 64 * 1024;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
  std::size_t compared = 0;
  for (;;) {
    // One byte more than the text has left, so that a longer file shows as one.
    const std::size_t want = std::min(kChunk, text.size() - compared + 1);
    const std::size_t got = file->Read(buffer.get(), want);
    if (got == 0) return compared == text.size();
    if (got > text.size() - compared ||
        std::memcmp(buffer.get(), text.data() + compared, got) != 0) {
      return false;
    }
    compared += got;
  }
}

// The player's edits are never thrown away by an export: the text the layout file `name` held
// goes whole to NAME.bak (in place of an older one) before the new text is written. A copy that
// cannot be made stops the export with the layout file unchanged: the cause, then a line that
// names the copy.
__attribute__((cold)) void KeepReplacedText(Env& env, const std::string& name) {
  try {
    env.CopyOver(name, KeptTextName(name));
  } catch (const Exception& failure) {
    throw Exception(failure.Message() + "\r\n" + KeptTextName(name) + ": no copy of the text " +
                    name + " held could be made there; " + name + " is unchanged.");
  }
}

}  // namespace

int CreateLayoutFile(const std::string& name, Env& env) {
  const auto body = [&name, &env] {
    // Each step's failure names its file (OnFile).
    std::unique_ptr<OutputFile> layout =
        OnFile(env, FileRole::kLayoutToWrite, name, [&] { return env.OpenOutput(name); });
    // For reading only, and shared with writers: a write-protected game (copied from a CD,
    // say) or one the running game holds exports all the same.
    const std::unique_ptr<GameFile> game = OnFile(env, FileRole::kGameToRead, kGameFileName, [&] {
      return std::make_unique<GameFile>(env, GameFile::Access::kReadOnly);
    });
    if (layout->Identity() == game->Identity()) throw Exception(std::string(kSameFileMessage));
    // A file that holds no text at all (a copy of the game, another program) is no layout file
    // to replace, however the name was typed (-c for -p, say): it is left as it is.
    if (layout->ReplacesAFile() && OnFile(env, FileRole::kLayoutToRead, name, [&] {
          return LayoutReader(env, name).StartsAsNoText();
        })) {
      throw Exception(NoLayoutFileMessage(name));
    }
    // Formatted in place in a buffer of the most it can take, which needs no filling first.
    const auto buffer = std::make_unique_for_overwrite<char[]>(kMostLayoutText);
    const char* const end = OnFile(env, FileRole::kGameToRead, game->Name(), [&] {
      game->Load();
      const char* const text_end = WriteLayoutText(buffer.get(), ThePatchMap(), *game);
      game->Close();
      return text_end;
    });
    const std::string_view text(buffer.get(), static_cast<std::size_t>(end - buffer.get()));
    // A text of the player's (edits not yet patched, comments) goes to NAME.bak first; a file
    // that already holds this very text has nothing to lose.
    const bool kept = layout->ReplacesAFile() && !OnFile(env, FileRole::kLayoutToRead, name, [&] {
                        return HoldsExactly(env, name, text);
                      });
    if (kept) KeepReplacedText(env, name);
    // Last: the whole text is known and gp2.exe is closed before the layout file changes.
    OnFile(env, FileRole::kLayoutToWrite, name, [&] { layout->Replace(text); });
    std::string success = "File \"" + name + "\" created succesfully.";
    if (kept)
      success += "\r\nThe text " + name + " held before is kept in " + KeptTextName(name) + ".";
    return success;
  };
  return RunOperation(env, kExitExportFailed, body);
}

}  // namespace quorvel
