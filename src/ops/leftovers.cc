/*
 * Clears stale temporary files from one folder, one by one, telling the player the outcome for
 * each.
 */
#include "ops/leftovers.h"

#include <vector>

#include "base/catalogue.h"
#include "base/failure.h"
#include "ops/message_line.h"
#include "platform/names.h"

namespace quorvel {

void RemoveLeftovers(Env& env, const std::string& name) {
  const std::vector<std::string> left = env.TemporaryNamesLeftIn(std::string(FolderPart(name)));
  for (const std::string& path : left) {
    try {
      env.RemoveFileOnDisk(path);
    } catch (const Exception& failure) {
      WriteLine(env, Said(Text::kLeftoverStays,
                          {{Slot::kFile, path}, {Slot::kMessage, failure.Message()}}));
      continue;
    }
    // Stands outside the try, so a line that cannot be written ends the loop instead of passing
    // for a failed removal.
    WriteLine(env, Said(Text::kLeftoverRemoved, {{Slot::kFile, path}}));
  }
}

}  // namespace quorvel
