// The wait of a run for a lock that another run of Quorvel holds: said once after a moment,
// given up after a bound.
#ifndef QUORVEL_OPS_LOCK_WAIT_H_
#define QUORVEL_OPS_LOCK_WAIT_H_

#include <chrono>
#include <string>

#include "platform/env.h"

namespace quorvel {

// How long a run waits for another run's lock before it says that it waits, and in all.
inline constexpr std::chrono::milliseconds kLockMoment{1000};
inline constexpr std::chrono::milliseconds kLockBound{30000};

// Takes the lock of `kind` on `file`, the file named `name`, for this run. Where another run
// holds one that keeps it out, it waits: after kLockMoment it says so in a line of its own,
// written at once, and where the other run still holds it after kLockBound, the run stops there
// (Exception), leaving the file as it is. On a file system that keeps no locks the run goes on
// without, as runs did before there were locks.
void LockForThisRun(Env& env, RandomAccessFile& file, LockKind kind, const std::string& name);

}  // namespace quorvel

#endif  // QUORVEL_OPS_LOCK_WAIT_H_
