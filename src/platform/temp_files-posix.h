// The one way a file of this run's comes to stand under a temporary name beside another
// (temp_names.h) on Linux: while its text is written, or on its way to its own name.
#ifndef QUORVEL_PLATFORM_TEMP_FILES_POSIX_H_
#define QUORVEL_PLATFORM_TEMP_FILES_POSIX_H_

#include <sys/stat.h>

#include <string>

namespace quorvel {

// A file under a temporary name.
struct TemporaryFile {
  std::string name;
  struct stat made {};  // its status
};

// Both put a file under the first free temporary name beside `path`, and a signal that ends the
// process removes the name from the moment it stands (SignalCleanup::Arm; the caller disarms
// once the file has its own name or is gone). Where none is made, errno says why (EEXIST: every
// name tried is taken) and nothing is left.

// A new empty file made there, open for writing (with `mode`, less the umask): its descriptor, or
// -1.
int MakeTemporaryBeside(const std::string& path, TemporaryFile& temp, mode_t mode = 0600);

// The unnamed file `fd` (OpenUnnamedIn), whose status is `made`, linked there: false where not.
bool NameTemporaryBeside(const std::string& path, int fd, const struct stat& made,
                         TemporaryFile& temp);

// Gives the whole file under the temporary name `temp` the name `to`, never replacing anything
// that stands there: renamed without replacing (RENAME_NOREPLACE), or where the file system
// cannot, linked and the temporary name removed, or where it has no hard links either (FAT,
// exFAT), renamed after a look that finds the name free. False, with nothing changed, where
// the name is taken; any other failure is raised, told as `to`'s. The caller removes `temp`
// where it still stands.
bool RenameToFreeName(const std::string& temp, const std::string& to);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_TEMP_FILES_POSIX_H_
