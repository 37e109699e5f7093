// The journal of a text written in place over a file (the export onto a link, a file with
// several names, a file with an ACL): the old bytes the new text goes over, and both lengths,
// put on the disk beside the file's name before its first byte changes and removed once the new
// text is on the disk. A run that finds one knows that such a write was cut off, and puts the
// old text back.
//
// Its bytes, numbers low byte first (docs/reliability.md shows them too):
//   "QVT1"                    4 bytes, what the file is, and its version
//   the old length            8 bytes
//   the new length N          8 bytes
//   the old bytes             the file's first min(old length, N) bytes as they were
//   the new bytes             the N bytes of the new text
//   CRC-32                    4 bytes, of everything before it (base/crc32.h)
// A journal cut short, or whose check fails, was being written when its run ended: the file
// was not yet touched.
#ifndef QUORVEL_BASE_IN_PLACE_JOURNAL_H_
#define QUORVEL_BASE_IN_PLACE_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// What the name of a journal adds to the name of the file it is kept for.
inline constexpr std::string_view kJournalSuffix = ".journal";

// The name of the journal of a write in place through the name `name`.
std::string InPlaceJournalName(const std::string& name);

// The journal of writing `text` over a file of `old_length` bytes whose first bytes are
// `old_start` (min(old_length, text's length) of them).
std::string InPlaceJournalBytes(std::uint64_t old_length, std::string_view old_start,
                                std::string_view text);

// The most bytes a file under the journal's name is read to: more than any journal of a layout
// text has.
inline constexpr std::size_t kMostInPlaceJournalBytes = 4 << 20;

struct InPlaceJournal {
  enum class State { kWhole, kUnfinished, kForeign };  // as GameJournal's
  State state = State::kForeign;
  std::uint64_t old_length = 0;
  std::string old_start;  // min(old length, new text's length) bytes
  std::string text;       // the new text
};

InPlaceJournal ParseInPlaceJournal(std::span<const std::uint8_t> bytes);

// What a file of `length` bytes that begins with `start` (its first min(length, the new text's
// length) bytes) is, as the journal sees it.
enum class InPlaceState {
  kNew,    // the new text, whole: the write was done, and only its journal is left
  kMixed,  // old and new bytes as a write cut off leaves them: the old start can go back
  kUnfit,  // anything else: changed since
};
InPlaceState InPlaceStateOf(const InPlaceJournal& journal, std::uint64_t length,
                            std::string_view start);

}  // namespace quorvel

#endif  // QUORVEL_BASE_IN_PLACE_JOURNAL_H_
