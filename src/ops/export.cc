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
    layout->Append(LayoutFileText(ThePatchMap(),
                                  [&game](ValueCell cell) { return game.ReadValue(cell); }));
    layout->Commit();
    game.Close();
  };
  return RunOperation(env, kExitExportFailed, body, "File \"" + name + "\" created succesfully.");
}

}  // namespace quorvel
