#include "platform/attributes-posix.h"

#ifdef __linux__
#include <linux/fs.h>
#endif
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>

#include "platform/files-posix.h"

namespace quorvel {
namespace {

// What the kernel sets by itself (extents, inline data) is no one's choice, and so not kept.
#ifdef __linux__
constexpr int kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                           FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_DIRSYNC_FL |
                           FS_TOPDIR_FL | FS_NOCOW_FL | FS_PROJINHERIT_FL;
#endif

}  // namespace

bool HasExtendedAttributes(int fd) {
#ifdef __linux__
  const ssize_t size = Retried([&] { return ::flistxattr(fd, nullptr, 0); });
  if (size < 0) return errno != ENOTSUP;  // unknown counts as present: the safe side
  return size > 0;
#else
  (void)fd;
  return true;  // not looked for here: the file is written in place
#endif
}

std::optional<int> KeptFlagsOf(int fd) {
#ifdef __linux__
  int flags = 0;
  if (Retried([&] { return ::ioctl(fd, FS_IOC_GETFLAGS, &flags); }) != 0) {
    if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL) return 0;
    return std::nullopt;
  }
  return flags & kKeptFlags;
#else
  (void)fd;
  return 0;
#endif
}

bool TakesFlags(int fd, int flags) {
#ifdef __linux__
  if (flags == 0) return true;
  int now = 0;
  if (Retried([&] { return ::ioctl(fd, FS_IOC_GETFLAGS, &now); }) != 0) return false;
  now |= flags;
  if (Retried([&] { return ::ioctl(fd, FS_IOC_SETFLAGS, &now); }) != 0) return false;
  return KeptFlagsOf(fd) == flags;
#else
  (void)fd;
  return flags == 0;
#endif
}

bool DropsInheritedAcl(int fd) {
  if (!HasExtendedAttributes(fd)) return true;  // as a new file nearly always is
#ifdef __linux__
  Retried([&] { return ::fremovexattr(fd, "system.posix_acl_access"); });
#endif
  return !HasExtendedAttributes(fd);
}

}  // namespace quorvel
