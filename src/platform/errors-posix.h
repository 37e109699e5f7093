// How POSIX errors are read: the one converter to the tool's I/O result codes, through which
// every errno is raised, and the errors that send a replacement in one step to the in-place
// road. Linux only.
#ifndef QUORVEL_PLATFORM_ERRORS_POSIX_H_
#define QUORVEL_PLATFORM_ERRORS_POSIX_H_

#include <string>

namespace quorvel {

// The one converter from errno to an I/O result code. The conditions the message table names
// become the tool's own codes; every other number is passed on as a system error and reads
// "I/O error N" with errno's own N. `path` is the file the call named, which the failure carries,
// and by which a missing file (2) is told from a missing folder on the way to it (3).
[[noreturn]] void RaiseErrno(int error, const std::string& path);

// Whether `error`, met while a new text is put beside the old file or swapped in, means the
// system lacks room, rights or a suitable mount for a second file there, or for the swap: the
// text is then written in place.
bool SendsInPlace(int error);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_ERRORS_POSIX_H_
