// The temporary names Quorvel gives a file it makes beside another before the file takes its
// own name, the same on every system: ".quorvel-PID-N.tmp" in that folder, N counting from 0.
#ifndef QUORVEL_PLATFORM_TEMP_NAMES_H_
#define QUORVEL_PLATFORM_TEMP_NAMES_H_

#include <optional>
#include <string>
#include <string_view>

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

// The process number in `last_part` where it is such a name, as TempNameLastPart makes them
// (digits only, no sign, no leading zero, within range, and an attempt a making tries: below
// kTempNameAttempts); nothing for any other name (".quorvel-999999999-notes.tmp",
// ".quorvel-1-101.tmp").
inline std::optional<unsigned long> TempNameProcess(std::string_view last_part) {
  constexpr std::string_view kStart = ".quorvel-";
  constexpr std::string_view kEnd = ".tmp";
  if (!last_part.starts_with(kStart) || !last_part.ends_with(kEnd)) return std::nullopt;
  const std::string_view middle =
      last_part.substr(kStart.size(), last_part.size() - kStart.size() - kEnd.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<unsigned long> {
    if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) {
      return std::nullopt;
    }
    unsigned long value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value;
  };
  const std::optional<unsigned long> process = number(middle.substr(0, dash));
  const std::optional<unsigned long> attempt = number(middle.substr(dash + 1));
  if (!process || !attempt || *attempt >= static_cast<unsigned long>(kTempNameAttempts)) {
    return std::nullopt;
  }
  return process;
}

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_TEMP_NAMES_H_
