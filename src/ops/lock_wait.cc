#include "ops/lock_wait.h"

#include <optional>
#include <string>

#include "base/catalogue.h"
#include "base/failure.h"
#include "ops/message_line.h"

namespace quorvel {
namespace {

// The line that says this run waits for another that uses `name`, named by its process number
// where the system tells it (`holder`).
__attribute__((cold)) std::string WaitingLine(const std::string& name,
                                              std::optional<unsigned> holder) {
  if (!holder) return Said(Text::kWaitingForAnotherRun, {{Slot::kFile, name}});
  return Said(Text::kWaitingForAnotherRunNamed,
              {{Slot::kProcess, std::to_string(*holder)}, {Slot::kFile, name}});
}

[[noreturn]] __attribute__((cold)) void RefuseAsStillUsed(const std::string& name) {
  throw Exception(Said(Text::kAnotherRunStillUsing, {{Slot::kFile, name}}),
                  Said(Text::kAnotherRunStillUsingHint));
}

}  // namespace

void LockForThisRun(Env& env, RandomAccessFile& file, LockKind kind, const std::string& name) {
  // A run that finds the file free, as nearly every run does, says nothing.
  if (file.Lock(kind, kLockMoment) != Locked::kHeld) return;
  WriteLine(env, WaitingLine(name, file.LockHolder()));
  if (file.Lock(kind, kLockBound - kLockMoment) != Locked::kHeld) return;
  RefuseAsStillUsed(name);
}

}  // namespace quorvel
