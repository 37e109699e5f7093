// An Env that passes every call to another Env, counting the file and console operations,
// and makes exactly one of them, the k-th, fail with a chosen I/O result code (or, when asked,
// the k-th and every later one of its kind). Console output is kept here instead of reaching
// standard output.
#ifndef QUORVEL_TESTS_SUPPORT_FAULTY_ENV_H_
#define QUORVEL_TESTS_SUPPORT_FAULTY_ENV_H_

#include <map>
#include <string>

#include "platform/env.h"
#include "support/env_wrapper.h"

namespace quorvel::testing {

class FaultyEnv final : public EnvWrapper {
 public:
  // `fail_at` counts from 1; 0 lets every operation through.
  FaultyEnv(Env& base, int fail_at, int code, bool fail_on = false)
      : EnvWrapper(base), fail_at_(fail_at), code_(code), fail_on_(fail_on) {}

  // Counts one operation named `what`, and raises the fault when it is the chosen one.
  void Step(const char* what);

  int operations() const { return operations_; }
  int code() const { return code_; }
  bool fired() const { return !failed_operation_.empty(); }
  const std::string& failed_operation() const { return failed_operation_; }
  // Game-file writes that went through before the fault.
  int game_writes() const { return game_writes_; }
  // The operation that was the last game-file write to go through, 0 for none.
  int last_game_write() const { return last_game_write_; }
  // The operation that was the last of kind `what` ("journal remove") to go through, 0 for none.
  int last_of(const std::string& what) const {
    const auto found = last_of_.find(what);
    return found == last_of_.end() ? 0 : found->second;
  }
  void CountGameWrite() {
    ++game_writes_;
    last_game_write_ = operations_;
  }
  const std::string& console() const { return console_; }

  std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) override;
  std::unique_ptr<RandomAccessFile> OpenReadOnly(const std::string& path) override;
  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<OutputFile> OpenOutput(const std::string& path) override;
  void MakeFileOnDisk(const std::string& path, std::string_view bytes) override;
  void RemoveFileOnDisk(const std::string& path) override;
  void WriteMessageBytes(std::string_view bytes) override;
  // Its console is its own string, whatever the name: nothing to keep apart.
  void KeepStandardOutputFor(const std::string&) override {}
  // The runs it serves end by the fault they meet, never by a request from outside: the lines
  // such a request would write are the real backends' (end-to-end tests meet them there), and
  // are not set in the test program's own process.
  void SetInterruptedLine(std::string_view) override {}
  void SetInterruptedLineOnceWritten(std::string_view) override {}
  // Looks, holds and the rest pass through uncounted (EnvWrapper): they change nothing, and the
  // real system's failures of them are tried at the system calls (syscall_fault_test.cc).

 private:
  int fail_at_;
  int code_;
  bool fail_on_;
  int operations_ = 0;
  int last_game_write_ = 0;
  int game_writes_ = 0;
  std::string failed_operation_;
  std::map<std::string, int> last_of_;
  std::string console_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_FAULTY_ENV_H_
