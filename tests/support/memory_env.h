// An Env whose files are byte vectors in memory and whose console is a string: for fuzzing the
// operations without touching the disk.
#ifndef QUORVEL_TESTS_SUPPORT_MEMORY_ENV_H_
#define QUORVEL_TESTS_SUPPORT_MEMORY_ENV_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"

namespace quorvel::testing {

class MemoryEnv final : public Env {
 public:
  // The files by name; a name that is not here does not exist (code 2).
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::string console;

  std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) override;
  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<OutputFile> OpenOutput(const std::string& path) override;
  void WriteConsole(std::string_view bytes) override { console += bytes; }
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_MEMORY_ENV_H_
