// A run of Quorvel that a kill, a crash or a power cut ends can leave a file under a temporary
// name (platform/temp_names.h) in a folder it wrote in: a text or a copy not yet named, or an old
// text not yet removed. Each file there is whole elsewhere too (the layout file, its .bak, the
// game, its .orig), so the next run that writes in that folder removes it.
#ifndef QUORVEL_OPS_LEFTOVERS_H_
#define QUORVEL_OPS_LEFTOVERS_H_

#include <string>

#include "platform/env.h"

namespace quorvel {

// Removes every file that a run now gone left under a temporary name in the folder the file
// named `name` stands in (Env::TemporaryNamesLeftIn), and says so in a line for each, written
// at once. A file that cannot be removed is left as it is, and said to be.
void RemoveLeftovers(Env& env, const std::string& name);

}  // namespace quorvel

#endif  // QUORVEL_OPS_LEFTOVERS_H_
