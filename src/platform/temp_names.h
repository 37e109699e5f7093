// The temporary names Quorvel gives a file it makes beside another before the file takes its
// own name, the same on every system: ".quorvel-PID-N.tmp" in that folder, N counting from 0.
#ifndef QUORVEL_PLATFORM_TEMP_NAMES_H_
#define QUORVEL_PLATFORM_TEMP_NAMES_H_

#include <string>

namespace quorvel {

// How many names one making of a file tries before it gives up (kCodeNamesTaken). The names
// carry the run's process number, so only files that a crashed run of the same number left
// behind, or files planted there, take them: a hundred and one is far more than the first ever
// are, and the second are given up on at once.
inline constexpr int kTempNameAttempts = 101;

// The last part of the name that attempt `attempt` of the run with process number `process`
// tries.
inline std::string TempNameLastPart(unsigned long process, int attempt) {
  return ".quorvel-" + std::to_string(process) + "-" + std::to_string(attempt) + ".tmp";
}

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_TEMP_NAMES_H_
