// The Windows backend's copies of an open file (RandomAccessFile::CopyToFreeName,
// SequentialFile::CopyOver): made under a temporary name, and moved to their name only whole and
// on the disk.
#ifndef QUORVEL_PLATFORM_COPIES_WIN32_H_
#define QUORVEL_PLATFORM_COPIES_WIN32_H_

#include <string>

#include "platform/files-win32.h"

namespace quorvel {

// How a finished copy gets its name: only where the name is free (CopyToFreeName), or in
// place of whatever stands there (CopyOver).
enum class Naming { kFreeNameOnly, kOver };

// The file open at `source`, from its first byte, to `to` as `naming` says: false, and nothing
// made, where the name is taken (kFreeNameOnly).
bool CopyFileTo(const UniqueHandle& source, const std::string& to, Naming naming);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_COPIES_WIN32_H_
