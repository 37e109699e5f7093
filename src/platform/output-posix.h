// The POSIX backend's roads for a layout file's new text (Env::OpenOutput): a new file made
// whole under a free name, an old file replaced in one step, written in place, or a stream.
#ifndef QUORVEL_PLATFORM_OUTPUT_POSIX_H_
#define QUORVEL_PLATFORM_OUTPUT_POSIX_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace quorvel {

// Opens `path` for the export's new text as Env::OpenOutput says, and chooses the road the text
// will take, once, from what the name leads to.
std::unique_ptr<OutputFile> OpenOutputFile(const std::string& path);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_OUTPUT_POSIX_H_
