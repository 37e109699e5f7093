/*
 * Sorts errno values with two switches: one ends in a raised failure, the other picks out those
 * after which a text is written in place. Both look at the number alone, except that ENOENT also
 * asks the file system about the folder of the path.
 */
#include "platform/errors-posix.h"

#include <errno.h>
#include <sys/stat.h>

#include "base/failure.h"
#include "platform/files-posix.h"

namespace quorvel {
namespace {

bool IsFolder(const std::string& path) {
  struct stat info;
  return Retried([&] { return ::stat(path.c_str(), &info); }) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

[[noreturn]] void RaiseErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      // For "a/b.txt" the folder "a" is looked up: if it stands, just the file is missing. The
      // lookup can change errno, but `error` is a copy.
      RaiseIoError(path.empty() || IsFolder(FolderOf(path)) ? kCodeFileNotFound : kCodePathNotFound,
                   path);
    case ENOTDIR:
      RaiseIoError(kCodePathNotFound, path);
    case EMFILE:
    case ENFILE:
      RaiseIoError(kCodeTooManyOpenFiles, path);
    case EACCES:
    case EPERM:
    case EISDIR:
      RaiseIoError(kCodeAccessDenied, path);
    case EROFS:
      RaiseIoError(kCodeReadOnlyDisk, path);
    case ENOSPC:
    case EDQUOT:
      RaiseIoError(kCodeDiskFull, path);
    case EEXIST:
      RaiseIoError(kCodeNamesTaken, path);
    case EPIPE:
      RaiseIoError(kCodeReaderGone, path);
    default:
      RaiseSystemError(error, path);
  }
}

bool SendsInPlace(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EACCES:
    case EPERM:
    case EROFS:
    case EXDEV:
    case EBUSY:
    case ENAMETOOLONG:
      return true;
    default:
      return false;
  }
}

}  // namespace quorvel
