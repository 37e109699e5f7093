// The POSIX backend's copies of an open file (RandomAccessFile::CopyToFreeName,
// SequentialFile::CopyOver): made in an unnamed file, or under a temporary name, and named only
// whole and on the disk.
#ifndef QUORVEL_PLATFORM_COPIES_POSIX_H_
#define QUORVEL_PLATFORM_COPIES_POSIX_H_

#include <string>

#include "platform/files-posix.h"

namespace quorvel {

// The file open at `source` (named `from`, for its failures), from its first byte, to the free
// name `to`: false, and nothing made, where the name is taken.
bool CopyFileToFreeName(const UniqueFd& source, const std::string& from, const std::string& to);
// The same in place of whatever file or link stands under `to`.
void CopyFileOver(const UniqueFd& source, const std::string& from, const std::string& to);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_COPIES_POSIX_H_
