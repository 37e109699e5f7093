// Following the names that lead to a layout file on Linux: links, link chains, and names of this
// process's own descriptors (/dev/stdout, /proc/self/fd/N).
#ifndef QUORVEL_PLATFORM_LINKS_POSIX_H_
#define QUORVEL_PLATFORM_LINKS_POSIX_H_

#include <sys/stat.h>

#include <string>

namespace quorvel {

// The file a link names, as a path from the working folder (relative links are relative to the
// link's own folder); "" when it cannot be read.
std::string LinkTarget(const std::string& link);

// Where a chain of links that starts at `path` ends: the first name that is no link (a free
// name, for a dangling chain), each relative target taken from its own link's folder; "" when
// a link cannot be read or the chain is longer than the kernel follows.
std::string EndOfLinks(std::string path);

// The descriptor of this process, open for writing on the file `info`, that `path` leads to by
// name, following links on the way (`-c /dev/stderr`, `-c /dev/fd/3`, a link to either); or
// standard output when that writes to `info` (`-c out.txt >out.txt`); or -1. Written through
// that descriptor, the text goes where the descriptor stands, as the shell opened it (appending
// to a log, say), instead of over the file from its start. `named` is the name's own lstat,
// where the caller has it.
int OwnDescriptorFor(std::string path, const struct stat& info, const struct stat* named);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_LINKS_POSIX_H_
