// An LD_PRELOAD library that counts the file calls of a dynamically linked program and makes
// one of them, the k-th, misbehave as a real system might: fail with a chosen errno, move only
// part of its bytes, or be interrupted by a signal that ends the process.
//
// Set by the environment:
//   QUORVEL_FAULT_AT=k        the call to disturb, counted from 1 (absent or 0: none)
//   QUORVEL_FAULT_CALL=names  or: the first call of each name in a list parted by commas
//                             (open, write, renameat2, ...; open_tmpfile is an open of an
//                             unnamed file, O_TMPFILE, open_dir one of a folder, O_DIRECTORY)
//   QUORVEL_FAULT_ERRNO=n     fail it with errno n, doing nothing; a close still closes, as
//                             Linux does whatever close returns
//   QUORVEL_FAULT_SHORT=1     let a read or write move only half of its bytes (at least one);
//                             other calls go through
//   QUORVEL_FAULT_SIGNAL=s    raise signal s just before it
//   QUORVEL_FAULT_THEN_ERRNO=n  and fail the call right after it with errno n (a write that
//                             moved part of its bytes, then failed)
//   QUORVEL_FAULT_REPORT=path at exit, write there how many calls were counted and, when one
//                             was disturbed, its name: "<count> <name>"
//   QUORVEL_FAULT_TRACE=path  at exit, write there the name of every call counted, in order,
//                             one a line (fsync_dir: a folder's fsync)
//   QUORVEL_FAULT_SHRINK=name apart from the above: the first read of a file whose name ends in
//                             "/name" first cuts that file to half its length, as another
//                             program might right then; the read then meets the new end
//   QUORVEL_FAULT_PATH=name   apart from the above: the first stat or lstat of a path that is
//                             "name" or ends in "/name" fails with QUORVEL_FAULT_ERRNO
//   QUORVEL_FAULT_LACKS=list  apart from the above: a file system that lacks some calls, as FAT
//                             and exFAT do: every call of a name in the list ("name=errno"
//                             parted by commas) fails with that errno once it is counted and
//                             came through the above; "cut_nothing" is an ftruncate that
//                             shortens nothing (FAT's FUSE driver refuses those)
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

long g_count = 0;
long g_fault_at = 0;
int g_errno = 0;
bool g_short = false;
int g_signal = 0;
int g_then_errno = 0;
bool g_then_pending = false;
const char* g_fired = "";
const char* g_call = nullptr;
char g_fired_calls[256] = ",";  // the names disturbed so far, each between commas

// Whether `name` stands in the comma-separated `list`, or in g_fired_calls.
bool Listed(const char* list, const char* name) {
  const size_t length = strlen(name);
  for (const char* at = strstr(list, name); at != nullptr; at = strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ',';
    const bool ends = at[length] == '\0' || at[length] == ',';
    if (starts && ends) return true;
  }
  return false;
}

long EnvNumber(const char* name) {
  const char* text = getenv(name);
  return text == nullptr ? 0 : strtol(text, nullptr, 10);
}

// The calls QUORVEL_FAULT_LACKS names, and the errno each fails with.
struct Lack {
  char name[32];
  int error;
};
Lack g_lacks[16];
int g_lack_count = 0;

void ReadLacks() {
  const char* text = getenv("QUORVEL_FAULT_LACKS");
  while (text != nullptr && *text != '\0' && g_lack_count < 16) {
    const char* const equals = strchr(text, '=');
    if (equals == nullptr || static_cast<size_t>(equals - text) >= sizeof g_lacks[0].name) break;
    Lack& lack = g_lacks[g_lack_count++];
    memcpy(lack.name, text, static_cast<size_t>(equals - text));
    lack.name[equals - text] = '\0';
    char* end = nullptr;
    lack.error = static_cast<int>(strtol(equals + 1, &end, 10));
    text = *end == ',' ? end + 1 : end;
  }
}

// The errno the file system fails every call named `name` with, or 0 where it has the call.
int LackOf(const char* name) {
  for (int i = 0; i < g_lack_count; ++i) {
    if (strcmp(g_lacks[i].name, name) == 0) return g_lacks[i].error;
  }
  return 0;
}

// Whether the call named `name` fails as the file system lacks it: errno set then.
bool Lacks(const char* name) {
  const int error = LackOf(name);
  if (error == 0) return false;
  errno = error;
  return true;
}

__attribute__((constructor)) void Start() {
  ReadLacks();
  g_fault_at = EnvNumber("QUORVEL_FAULT_AT");
  g_errno = static_cast<int>(EnvNumber("QUORVEL_FAULT_ERRNO"));
  g_short = EnvNumber("QUORVEL_FAULT_SHORT") != 0;
  g_signal = static_cast<int>(EnvNumber("QUORVEL_FAULT_SIGNAL"));
  g_call = getenv("QUORVEL_FAULT_CALL");
  g_then_errno = static_cast<int>(EnvNumber("QUORVEL_FAULT_THEN_ERRNO"));
}

char g_trace[1 << 16];  // the calls' names, one a line, as far as they fit
size_t g_trace_size = 0;

__attribute__((destructor)) void Trace() {
  const char* path = getenv("QUORVEL_FAULT_TRACE");
  if (path == nullptr) return;
  FILE* out = fopen(path, "w");
  if (out == nullptr) return;
  fwrite(g_trace, 1, g_trace_size, out);
  fclose(out);
}

__attribute__((destructor)) void Report() {
  const char* path = getenv("QUORVEL_FAULT_REPORT");
  if (path == nullptr) return;
  FILE* out = fopen(path, "w");
  if (out == nullptr) return;
  fprintf(out, "%ld %s\n", g_count, g_fired);
  fclose(out);
}

enum class Fault { kNone, kFail, kShort };

// Counts one call named `name` and says what to do with it.
Fault Step(const char* name, bool transfers) {
  ++g_count;
  if (const size_t length = strlen(name); g_trace_size + length + 1 <= sizeof g_trace) {
    memcpy(g_trace + g_trace_size, name, length);
    g_trace[g_trace_size + length] = '\n';
    g_trace_size += length + 1;
  }
  if (g_then_pending) {
    g_then_pending = false;
    errno = g_then_errno;
    return Fault::kFail;
  }
  if (g_call != nullptr) {
    if (!Listed(g_call, name) || Listed(g_fired_calls, name)) return Fault::kNone;
    if (strlen(g_fired_calls) + strlen(name) + 2 <= sizeof g_fired_calls) {
      strcat(g_fired_calls, name);
      strcat(g_fired_calls, ",");
    }
  } else if (g_count != g_fault_at) {
    return Fault::kNone;
  }
  g_fired = name;
  g_then_pending = g_then_errno != 0;
  if (g_signal != 0) {
    raise(g_signal);
    return Fault::kNone;  // where the signal is caught or ignored, the call goes on
  }
  if (g_short) return transfers ? Fault::kShort : Fault::kNone;
  errno = g_errno;
  return g_errno != 0 ? Fault::kFail : Fault::kNone;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

size_t Part(size_t size) { return size > 1 ? size / 2 : size; }

}  // namespace

#define REAL(name) static const auto real = Next<decltype(&name)>(#name)

extern "C" {

// open and open64: the mode is there only when the flags create a file.
#define OPEN(name)                                                                    \
  int name(const char* path, int flags, ...) {                                        \
    REAL(name);                                                                       \
    mode_t mode = 0;                                                                  \
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {                                       \
      va_list args;                                                                   \
      va_start(args, flags);                                                          \
      mode = static_cast<mode_t>(va_arg(args, int));                                  \
      va_end(args);                                                                   \
    }                                                                                 \
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;                            \
    const bool folder = !unnamed && (flags & O_DIRECTORY) != 0;                       \
    const char* const call = unnamed ? "open_tmpfile" : folder ? "open_dir" : "open"; \
    if (Step(call, false) == Fault::kFail || Lacks(call)) {                           \
      return -1;                                                                      \
    }                                                                                 \
    return real(path, flags, mode);                                                   \
  }

OPEN(open)
OPEN(open64)

int close(int fd) {
  REAL(close);
  if (Step("close", false) == Fault::kFail) {
    const int error = errno;
    real(fd);  // released all the same, as on Linux
    errno = error;
    return -1;
  }
  return real(fd);
}

// Cuts the file open at `fd` to half its length where it is the one QUORVEL_FAULT_SHRINK names,
// once a run. Its own calls are not counted.
static void ShrinkOnce(int fd) {
  static bool done = false;
  const char* const name = getenv("QUORVEL_FAULT_SHRINK");
  if (done || name == nullptr) return;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  const size_t name_length = strlen(name);
  if (static_cast<size_t>(length) <= name_length || path[length - name_length - 1] != '/' ||
      strcmp(path + length - name_length, name) != 0) {
    return;
  }
  static const auto real_fstat = Next<decltype(&fstat)>("fstat");
  struct stat info;
  if (real_fstat(fd, &info) != 0) return;
  done = truncate(path, info.st_size / 2) == 0;
}

ssize_t read(int fd, void* data, size_t size) {
  REAL(read);
  ShrinkOnce(fd);
  const Fault fault = Step("read", true);
  if (fault == Fault::kFail) return -1;
  return real(fd, data, fault == Fault::kShort ? Part(size) : size);
}

ssize_t write(int fd, const void* data, size_t size) {
  REAL(write);
  const Fault fault = Step("write", true);
  if (fault == Fault::kFail) return -1;
  return real(fd, data, fault == Fault::kShort ? Part(size) : size);
}

// pread, pwrite and their 64-bit names: positional transfers.
#define TRANSFER_AT(name, step, buffer)                                        \
  ssize_t name(int fd, buffer data, size_t size, off_t offset) {               \
    REAL(name);                                                                \
    const Fault fault = Step(step, true);                                      \
    if (fault == Fault::kFail) {                                               \
      return -1;                                                               \
    }                                                                          \
    return real(fd, data, fault == Fault::kShort ? Part(size) : size, offset); \
  }

TRANSFER_AT(pread, "pread", void*)
TRANSFER_AT(pread64, "pread", void*)
TRANSFER_AT(pwrite, "pwrite", const void*)
TRANSFER_AT(pwrite64, "pwrite", const void*)

// The calls that move no bytes: they fail or go through whole.
#define PASS_OR_FAIL(result, name, params, args)              \
  result name params {                                        \
    REAL(name);                                               \
    if (Step(#name, false) == Fault::kFail || Lacks(#name)) { \
      return -1;                                              \
    }                                                         \
    return real args;                                         \
  }

PASS_OR_FAIL(int, fstat, (int fd, struct stat* info), (fd, info))

// Whether this look at `path` is the one QUORVEL_FAULT_PATH fails, once a run.
static bool FailsTheLookAt(const char* path) {
  static bool done = false;
  const char* const name = getenv("QUORVEL_FAULT_PATH");
  if (done || name == nullptr) return false;
  const size_t length = strlen(path);
  const size_t name_length = strlen(name);
  if (length < name_length || strcmp(path + length - name_length, name) != 0 ||
      (length > name_length && path[length - name_length - 1] != '/')) {
    return false;
  }
  done = true;
  errno = g_errno;
  return true;
}

// stat and lstat: a look at a path, which QUORVEL_FAULT_PATH can fail too.
#define LOOK(name)                                                    \
  int name(const char* path, struct stat* info) {                     \
    REAL(name);                                                       \
    if (Step(#name, false) == Fault::kFail || FailsTheLookAt(path)) { \
      return -1;                                                      \
    }                                                                 \
    return real(path, info);                                          \
  }

LOOK(stat)
LOOK(lstat)
PASS_OR_FAIL(int, rename, (const char* from, const char* to), (from, to))
PASS_OR_FAIL(int, renameat2,
             (int from_dir, const char* from, int to_dir, const char* to, unsigned flags),
             (from_dir, from, to_dir, to, flags))
PASS_OR_FAIL(int, unlink, (const char* path), (path))

// A cut, which a file system may refuse where it shortens nothing.
int ftruncate(int fd, off_t size) {
  REAL(ftruncate);
  static const auto real_fstat = Next<decltype(&fstat)>("fstat");
  if (Step("ftruncate", false) == Fault::kFail || Lacks("ftruncate")) return -1;
  struct stat info;
  if (LackOf("cut_nothing") != 0 && real_fstat(fd, &info) == 0 && size >= info.st_size) {
    return Lacks("cut_nothing") ? -1 : 0;
  }
  return real(fd, size);
}
PASS_OR_FAIL(int, fallocate, (int fd, int mode, off_t offset, off_t size), (fd, mode, offset, size))
PASS_OR_FAIL(int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))
PASS_OR_FAIL(int, fchmod, (int fd, mode_t mode), (fd, mode))
PASS_OR_FAIL(ssize_t, flistxattr, (int fd, char* names, size_t size), (fd, names, size))
PASS_OR_FAIL(int, fremovexattr, (int fd, const char* name), (fd, name))
PASS_OR_FAIL(int, linkat, (int from_dir, const char* from, int to_dir, const char* to, int flags),
             (from_dir, from, to_dir, to, flags))
PASS_OR_FAIL(int, flock, (int fd, int operation), (fd, operation))

// A folder's flush is told from a file's: "fsync_dir".
int fsync(int fd) {
  REAL(fsync);
  static const auto real_fstat = Next<decltype(&fstat)>("fstat");
  struct stat info;
  const bool folder = real_fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  if (Step(folder ? "fsync_dir" : "fsync", false) == Fault::kFail) return -1;
  return real(fd);
}
PASS_OR_FAIL(int, futimens, (int fd, const struct timespec* times), (fd, times))

// The inode flags (chattr) are read and set through ioctl.
int ioctl(int fd, unsigned long request, ...) {
  REAL(ioctl);
  va_list args;
  va_start(args, request);
  void* const argument = va_arg(args, void*);
  va_end(args);
  if (Step("ioctl", false) == Fault::kFail || Lacks("ioctl")) return -1;
  return real(fd, request, argument);
}

}  // extern "C"
