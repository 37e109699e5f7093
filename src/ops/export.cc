#include "ops/export.h"

#include "cli/failure.h"
#include "layout/layout_writer.h"
#include "ops/guard.h"
#include "patchmap/game_file.h"

namespace quorvel {

int CreateLayoutFile(const std::string& name, Env& env) {
  const auto body = [&name, &env] {
    std::unique_ptr<ReplacementFile> layout = env.CreateReplacement(name);
    GameFile game(env);
    if (layout->TargetIdentity() == game.Identity()) throw Exception(std::string(kSameFileMessage));
    game.Load();
    WriteLayoutFile(
        ThePatchMap(), [&game](ValueCell cell) { return game.ReadValue(cell); },
        [&layout](std::string_view piece) { layout->Append(piece); });
    game.Close();
    layout->Commit();  // last: after it the export can no longer fail
  };
  return RunOperation(env, kExitExportFailed, body, "File \"" + name + "\" created succesfully.");
}

}  // namespace quorvel
