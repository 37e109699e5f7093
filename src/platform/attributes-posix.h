// Keeping what a Linux file is beyond its bytes (extended attributes, ACLs, chattr flags) when
// a new file takes its place.
#ifndef QUORVEL_PLATFORM_ATTRIBUTES_POSIX_H_
#define QUORVEL_PLATFORM_ATTRIBUTES_POSIX_H_

#include <optional>

namespace quorvel {

// Whether the file has any extended attribute (an ACL is one) that a new file would not get;
// one that cannot be listed counts as present, the safe side.
bool HasExtendedAttributes(int fd);

// The inode flags a user sets with chattr (nodump, noatime, sync, and the like) that a new file
// must take over to be the old one again, of the file at `fd`: 0 where the file system has none;
// nothing where they cannot be read, which counts as flags that cannot be passed on. Immutable
// and append-only are not among them: a file with either is refused for writing at the open.
std::optional<int> KeptFlagsOf(int fd);

// Gives the new file at `fd` the kept flags `flags` too; false where the system refuses.
bool TakesFlags(int fd, int flags);

// Takes from a new file the ACL its folder's default ACL gave it: the new text must have
// exactly the old file's access. True when the file has no extended attribute left.
bool DropsInheritedAcl(int fd);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_ATTRIBUTES_POSIX_H_
