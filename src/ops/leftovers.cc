#include "ops/leftovers.h"

#include <vector>

#include "base/failure.h"
#include "ops/message_line.h"

namespace quorvel {

void RemoveLeftovers(Env& env, const std::string& name) {
  const std::vector<std::string> left =
      env.TemporaryNamesLeftIn(name.substr(0, LastPartStart(name)));
  for (const std::string& path : left) {
    try {
      env.RemoveFileOnDisk(path);
      WriteLine(env, Spelled("Removed @, left by a run of Quorvel that was cut off.", {path}));
    } catch (const Exception& failure) {
      WriteLine(env, Spelled("@ was left by a run of Quorvel that was cut off, and cannot be "
                             "removed (@): remove it yourself.",
                             {path, failure.Message()}));
    }
  }
}

}  // namespace quorvel
