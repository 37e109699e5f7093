// How Windows errors are read: the one converter to the tool's I/O result codes, through which
// every Windows error is raised, and the errors that send a replacement in one step to the
// in-place road. Windows only.
#ifndef QUORVEL_PLATFORM_ERRORS_WIN32_H_
#define QUORVEL_PLATFORM_ERRORS_WIN32_H_

#include <optional>
#include <string_view>

namespace quorvel {

// The tool's own code for a Windows error whose condition the message table names (a missing
// file or folder, a name Windows cannot take, too many open files, a refused access or a
// write-protected disk, a full disk, a pipe whose reader went away), or nothing for any other
// error, which is reported as "I/O error N" with Windows' own N, also where N equals one of the
// tool's codes.
std::optional<int> ToolCodeOfWindowsError(unsigned long error);

// Whether `error`, met while a new text is put beside the old file or swapped in, means the
// system lacks room, rights or a name for a second file there: the text is then written in place.
bool SendsInPlace(unsigned long error);

// What a refused making of a new file means, `error` being what the system said: a name Windows
// says is taken (ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS) counts as taken only where something
// stands under it (`name_stands`); where nothing does (Wine says so of a file it could not make
// on a full disk), the cause is a disk without room (`free_bytes` under what a layout text or a
// journal takes), else ERROR_CANNOT_MAKE. Any other error is the cause as it stands.
unsigned long CauseOfRefusedMaking(unsigned long error, bool name_stands,
                                   std::optional<unsigned long long> free_bytes);

// Raises `error` as the one converter reads it (ToolCodeOfWindowsError), met on `path` (the name
// as the backend was given it, which the failure carries; none where the caller has none):
// every Windows error the backend meets is raised through here.
[[noreturn]] void RaiseWindowsError(unsigned long error, std::string_view path = {});
// The same for the calling thread's last error.
[[noreturn]] void RaiseLastError(std::string_view path = {});

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_ERRORS_WIN32_H_
