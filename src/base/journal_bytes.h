// What Quorvel's journals (patchmap/game_journal.h, base/in_place_journal.h) share: numbers low
// byte first, and the reading of a journal's start and check.
#ifndef QUORVEL_BASE_JOURNAL_BYTES_H_
#define QUORVEL_BASE_JOURNAL_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// Appends the `bytes` low bytes of `value` to `out`, low byte first.
void PutLowFirst(std::string& out, std::uint64_t value, int bytes);

// The number of `count` bytes at `at` in `bytes`, low byte first.
std::uint64_t LowFirstAt(std::span<const std::uint8_t> bytes, std::size_t at, int count);

// Appends the CRC-32 of `out` (base/crc32.h) to it, which ends a journal.
void PutCheck(std::string& out);

// What a file's bytes are, as a journal that starts with `magic` and has a header of
// `header_bytes` and a CRC-32 of all before it at its end.
enum class JournalCheck {
  kForeign,     // it starts otherwise: someone else's file
  kUnfinished,  // it starts so (as far as it goes) but is cut short or fails its check
  kChecked,     // whole by its check: its fields are yet to be read
};
JournalCheck CheckJournal(std::span<const std::uint8_t> bytes, std::string_view magic,
                          std::size_t header_bytes);

// The bytes the check ends a journal with.
inline constexpr std::size_t kJournalCheckBytes = 4;

}  // namespace quorvel

#endif  // QUORVEL_BASE_JOURNAL_BYTES_H_
