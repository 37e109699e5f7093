#include "ops/export.h"

#include "base/failure.h"
#include "layout/layout_writer.h"
#include "ops/guard.h"
#include "patchmap/game_file.h"

namespace quorvel {

int CreateLayoutFile(const std::string& name, Env& env) {
  const auto body = [&name, &env] {
    std::unique_ptr<OutputFile> layout = env.OpenOutput(name);
    GameFile game(env);
    if (layout->Identity() == game.Identity()) throw Exception(std::string(kSameFileMessage));
    game.Load();
    const std::string text =
        LayoutFileText(ThePatchMap(), [&game](ValueCell cell) { return game.ReadValue(cell); });
    game.Close();
    // Last: the whole text is known and gp2.exe is closed before the layout file changes.
    layout->Replace(text);
    return "File \"" + name + "\" created succesfully.";
  };
  return RunOperation(env, kExitExportFailed, body);
}

}  // namespace quorvel
