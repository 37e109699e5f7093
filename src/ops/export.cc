#include "ops/export.h"

#include <memory>
#include <string_view>

#include "base/failure.h"
#include "layout/layout_reader.h"
#include "layout/layout_writer.h"
#include "ops/guard.h"
#include "patchmap/game_file.h"

namespace quorvel {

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
    // Last: the whole text is known and gp2.exe is closed before the layout file changes.
    OnFile(env, FileRole::kLayoutToWrite, name, [&] {
      layout->Replace(std::string_view(buffer.get(), static_cast<std::size_t>(end - buffer.get())));
    });
    return "File \"" + name + "\" created succesfully.";
  };
  return RunOperation(env, kExitExportFailed, body);
}

}  // namespace quorvel
