// The roads a layout file's new text can take, the same on every system; each backend's output
// file (output-posix.cc, output-win32.cc) takes one, chosen when the name is opened.
#ifndef QUORVEL_PLATFORM_OUTPUT_ROADS_H_
#define QUORVEL_PLATFORM_OUTPUT_ROADS_H_

#include "platform/env.h"

namespace quorvel {

enum class Road {
  kStream,   // a device, a pipe, or this process's own standard output: written as it comes
  kNewFile,  // a free name: the text made in a file of this run's, named only when whole
  // A plain file, its only name, not reached through a link, that a new file can replace and keep
  // all it is (on Linux: no ACL or other attribute either): the new text swapped in, one step.
  kOneStep,
  kInPlace,  // anything else: written over the old text through the name, a journal beside it
};

// What an output on `road` is, as the export asks it (OutputFile::Kind).
constexpr OutputKind KindOf(Road road) {
  switch (road) {
    case Road::kStream:
      return OutputKind::kStream;
    case Road::kNewFile:
      return OutputKind::kNewFile;
    case Road::kOneStep:
    case Road::kInPlace:
      break;
  }
  return OutputKind::kExistingFile;
}

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_OUTPUT_ROADS_H_
