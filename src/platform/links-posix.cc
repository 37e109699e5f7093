/*
 * Follows symbolic links one hop at a time, so that the walk can stop at a name along the way.
 * EndOfLinks stops at the first name that is no link; OwnDescriptorFor also stops at a name of one
 * of the process's descriptors and then checks what that descriptor writes to. Both take each step
 * through LinkTarget, whose empty string means failure.
 */
#include "platform/links-posix.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <utility>

#include "platform/files-posix.h"

namespace quorvel {
namespace {

// The descriptor number that `path` names as one of this process's own (/dev/fd/N,
// /proc/self/fd/N, /proc/PID/fd/N, /dev/stdin, /dev/stdout, /dev/stderr), or -1.
int DescriptorNamedBy(const std::string& path) {
  static constexpr std::pair<std::string_view, int> kStandard[] = {
      {"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
  for (const auto& [name, fd] : kStandard) {
    if (path == name) return fd;
  }
  if (!path.starts_with("/dev/fd/") && !path.starts_with("/proc/")) return -1;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string_view folder :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"), std::string_view(own)}) {
    if (!path.starts_with(folder)) continue;
    const std::string_view number = std::string_view(path).substr(folder.size());
    // Nine digits at most always fit an int, so std::stoi cannot throw.
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string_view::npos) {
      return -1;
    }
    return std::stoi(std::string(number));
  }
  return -1;
}

}  // namespace

std::string LinkTarget(const std::string& link) {
  std::array<char, PATH_MAX> target;
  const ssize_t size = ::readlink(link.c_str(), target.data(), target.size() - 1);
  // readlink adds no terminator, so the text is built from this size; being above zero, it also
  // makes front() valid below.
  if (size <= 0) return "";
  const std::string text(target.data(), static_cast<std::size_t>(size));
  return text.front() == '/' ? text : FolderOf(link) + "/" + text;
}

std::string EndOfLinks(std::string path) {
  // Follows up to 40 links; the 41st lookup must find a name that is no link.
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat link;
    if (Retried([&] { return ::lstat(path.c_str(), &link); }) != 0 || !S_ISLNK(link.st_mode)) {
      return path;
    }
    path = LinkTarget(path);
    if (path.empty()) return "";
  }
  return "";
}

int OwnDescriptorFor(std::string path, const struct stat& info, const struct stat* named) {
  const auto writes_to_info = [&info](int fd) {
    struct stat open;
    if (Retried([&] { return ::fstat(fd, &open); }) != 0 || IdentityOf(open) != IdentityOf(info)) {
      return false;
    }
    const int flags = Retried([&] { return ::fcntl(fd, F_GETFL); });
    // The access mode is a masked value, not a bit to test, as O_RDONLY is 0.
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
  };
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own bound on links in a row
    // Comes before lstat because names such as /dev/stdout may be links themselves, and following
    // them would lose the number. A named descriptor that fails the check gives -1, with no
    // fallback to standard output.
    if (const int fd = DescriptorNamedBy(path); fd >= 0) return writes_to_info(fd) ? fd : -1;
    struct stat link;
    // The caller's lstat describes the first name only.
    if (hop == 0 && named != nullptr) {
      link = *named;
    } else if (Retried([&] { return ::lstat(path.c_str(), &link); }) != 0) {
      break;
    }
    if (!S_ISLNK(link.st_mode)) break;
    // An unreadable link leaves an empty path, whose lstat fails and ends the walk.
    path = LinkTarget(path);
  }
  return writes_to_info(STDOUT_FILENO) ? STDOUT_FILENO : -1;
}

}  // namespace quorvel
