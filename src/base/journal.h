// The journal of a write Quorvel makes into a file that stands already: the game's patch, and a
// layout text written in place over its old one (a link, a file with several names or an ACL).
// Before the file's first byte changes, the journal is put on the disk beside the name written
// through (NAME.journal); it is removed once the file's new bytes are on the disk. A run that
// finds one knows that such a write was cut off, and tells from the file what it holds.
//
// One format serves both, numbers low byte first (docs/reliability.md shows it too):
//   "QVJ2"                    4 bytes, what the file is, and its version
//   the kind                  1 byte: 1 a patch of the game, 2 a text written in place
//   the old length            8 bytes, the file's length before the write
//   the new length            8 bytes, and after it
//   the stretches' count N    4 bytes
//   N stretches               8 bytes offset, 8 bytes size, each, in order, none overlapping
//   the old bytes             each stretch's bytes below the old length, one after the other
//   the new bytes             each stretch's bytes below the new length, the same
//   CRC-32                    4 bytes, of everything before it (base/crc32.h)
// A patch writes the game's stretches, and keeps its length; a text written in place is one
// stretch from the file's first byte, as long as the new text, and the file then takes the new
// length. A journal cut short, or whose check fails, was being written when its run ended: the
// file was not yet touched.
//
// Journals of the first release stay readable, as players' disks may hold them: "QVJ1" (a
// patch: the game's size, 4 bytes count, 4 bytes offset and size each, the old bytes, the new
// bytes, CRC-32) and "QVT1" (a text: the old length, the new length N, the file's first
// min(old length, N) bytes as they were, the N new bytes, CRC-32).
#ifndef QUORVEL_BASE_JOURNAL_H_
#define QUORVEL_BASE_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// What the name of a journal adds to the name of the file it is kept for.
inline constexpr std::string_view kJournalSuffix = ".journal";

// The name of the journal of a write through the name `name`.
std::string JournalNameOf(std::string_view name);

// The most bytes a file under a journal's name is read to: more than any journal of a layout
// text or of the game has.
inline constexpr std::size_t kMostJournalBytes = 4 << 20;

enum class JournalKind : std::uint8_t {
  kGamePatch = 1,
  kTextInPlace = 2,
};

struct JournalStretch {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The bytes of `stretch` that a file of `length` bytes has.
std::uint64_t HeldIn(const JournalStretch& stretch, std::uint64_t length);

struct Journal {
  enum class Read {
    kWhole,       // as its run wrote it: the fields below are set
    kUnfinished,  // cut short or failing its check: its write never began
    kForeign,     // not a journal of Quorvel's (another start, or a whole one that does not add up)
  };
  Read read = Read::kForeign;
  JournalKind kind = JournalKind::kGamePatch;
  std::uint64_t old_length = 0;
  std::uint64_t new_length = 0;
  std::vector<JournalStretch> stretches;
  std::string old_bytes;  // each stretch's HeldIn(old_length) bytes, laid end to end
  std::string new_bytes;  // each stretch's HeldIn(new_length) bytes, laid end to end
};

// The journal of a write of `kind` into a file of `old_length` bytes that leaves it
// `new_length` bytes long, with the stretches' bytes before (`old_bytes`) and after
// (`new_bytes`), laid end to end as Journal holds them.
std::string EncodeJournal(JournalKind kind, std::uint64_t old_length, std::uint64_t new_length,
                          std::span<const JournalStretch> stretches, std::string_view old_bytes,
                          std::string_view new_bytes);

// Reads a journal, of this format or of the first release's, from its bytes. Bounds are checked
// before anything is kept: a count or size the bytes cannot hold is a foreign file.
Journal DecodeJournal(std::span<const std::uint8_t> bytes);

// Whether `bytes` begin with a whole start of a journal of Quorvel's (of any version): the test
// for a file under another name than the one a run expects.
bool StartsAsJournal(std::span<const std::uint8_t> bytes);

// What a file of `length` bytes is, whose bytes in the whole journal's stretches are `held`
// (each stretch's HeldIn(length) bytes, laid end to end). A byte equal in the old file and the
// new one counts as both.
enum class FileState {
  kOld,    // every byte and the length as before the write: the write left nothing
  kNew,    // every byte and the length as after it: the write was done, only its journal is left
  kMixed,  // old and new bytes as a write cut off leaves them: the old ones can go back
  kUnfit,  // anything else: changed since
};
FileState StateOf(const Journal& journal, std::uint64_t length, std::string_view held);

}  // namespace quorvel

#endif  // QUORVEL_BASE_JOURNAL_H_
