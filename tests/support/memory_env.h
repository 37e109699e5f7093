// An Env whose files are byte vectors in memory and whose console is a string: for fuzzing the
// operations without touching the disk.
#ifndef QUORVEL_TESTS_SUPPORT_MEMORY_ENV_H_
#define QUORVEL_TESTS_SUPPORT_MEMORY_ENV_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "patchmap/patch_map.h"
#include "platform/env.h"
#include "support/no_process_env.h"

namespace quorvel::testing {

class MemoryEnv final : public NoProcessEnv {
 public:
  // The files by name; a name that is not here does not exist (code 2).
  std::map<std::string, std::vector<std::uint8_t>> files;

  // A file of `size` bytes of which only the stretches `spans` are held (with their bytes one
  // after the other in `bytes`): a whole gp2.exe costs a few kilobytes. Reading or writing
  // outside the spans aborts, as a bug of the caller's. Looked up before `files`.
  struct SpanFile {
    std::uint64_t size = 0;
    std::vector<FileSpan> spans;
    std::vector<std::uint8_t> bytes;
  };
  std::map<std::string, SpanFile> span_files;
  std::string console;

  // Another run that holds its lock of `kind` on a file (by name): a lock of this run's that it
  // keeps out waits, in no time at all, and finds it still held for `tries` attempts; on the
  // next, the other run ends (`ends`, what it leaves: a patch done, say) and lets the lock go.
  struct OtherRun {
    LockKind kind = LockKind::kExclusive;
    int tries = 0;
    std::function<void()> ends;
  };
  std::map<std::string, OtherRun> other_runs;
  // Every lock this run took, by name, in order; with `no_locks`, none can be (kNoLocks).
  std::vector<std::pair<std::string, LockKind>> locks_taken;
  bool no_locks = false;
  // RandomAccessFile::Lock on the file `path`, as the files of this Env take it.
  Locked TakeLock(const std::string& path, LockKind kind);

  // Its CopyToFreeName copies the file or span file under `to`, unless either map has that name.
  std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) override;
  // The same, but aborts on a write, as a bug of the caller's.
  std::unique_ptr<RandomAccessFile> OpenReadOnly(const std::string& path) override;
  // Its CopyOver copies the file under `to`, in place of what `files` held there.
  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<OutputFile> OpenOutput(const std::string& path) override;
  // Made in `files`; refused (code 80) where either map has the name.
  void MakeFileOnDisk(const std::string& path, std::string_view bytes) override;
  void RemoveFileOnDisk(const std::string& path) override;
  // No run of Quorvel leaves anything here.
  std::vector<std::string> TemporaryNamesLeftIn(const std::string&) override { return {}; }
  // The names of both maps, in byte order.
  std::vector<std::string> NamesEndingIn(const std::string& folder,
                                         std::string_view ending) override;
  // A file of either map, or a free name.
  NameFacts LookAt(const std::string& path) override;
  void WriteMessageBytes(std::string_view bytes) override { console += bytes; }
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_MEMORY_ENV_H_
