// The journal of a patch: what the patch is about to overwrite in the game file, put on the
// disk beside the game before its first write and removed once the game's new bytes are on the
// disk. A run that finds one knows that a patch was cut off (a kill, a crash, a power cut) and
// puts the old bytes back, so that the game is never left half patched.
//
// Its bytes, numbers low byte first (docs/reliability.md shows them too):
//   "QVJ1"                    4 bytes, what the file is, and its version
//   the game's size           8 bytes
//   the stretches' count N    4 bytes
//   N stretches               4 bytes offset, 4 bytes size, each
//   the old bytes             every stretch's, one after the other
//   the new bytes             the same
//   CRC-32                    4 bytes, of everything before it (base/crc32.h)
// A journal cut short, or whose check fails, was being written when its run ended: the game
// was not yet touched (its writes begin only once the journal is whole on the disk).
#ifndef QUORVEL_PATCHMAP_GAME_JOURNAL_H_
#define QUORVEL_PATCHMAP_GAME_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "patchmap/patch_map.h"

namespace quorvel {

// The name of the journal beside the game file `game_name`, as the game's name is spelled.
std::string JournalName(const std::string& game_name);

// The journal of a patch of a game of `game_size` bytes whose stretches (CellSpans(), laid end
// to end, HeldBytes() each) hold `old_bytes` and are to hold `new_bytes`.
std::string JournalBytes(std::uint64_t game_size, const std::uint8_t* old_bytes,
                         const std::uint8_t* new_bytes);

// The most bytes a journal of this build can have: a file under the journal's name that is
// longer is none of Quorvel's, and is never read further.
std::size_t MostJournalBytes();

struct GameJournal {
  enum class State {
    kWhole,       // as its patch wrote it: the fields below are set
    kUnfinished,  // cut short or failing its check: its patch never touched the game
    kForeign,     // not a journal of Quorvel's (another start, or a whole one that fits no map)
  };
  State state = State::kForeign;
  std::uint64_t game_size = 0;
  std::vector<FileSpan> stretches;
  std::vector<std::uint8_t> old_bytes;  // the stretches' bytes laid end to end
  std::vector<std::uint8_t> new_bytes;
};

// Reads the journal from its bytes.
GameJournal ParseJournal(std::span<const std::uint8_t> bytes);

// Whether the whole journal `journal` belongs to a game file of `game_size` bytes whose
// stretches of CellSpans() hold `held` (laid end to end): the journal names those very
// stretches, and each of their bytes holds its old value or its new one, as a patch cut off at
// any point leaves them. A game put back from a copy since, or patched with other values, does
// not fit.
bool JournalFitsGame(const GameJournal& journal, std::uint64_t game_size, const std::uint8_t* held);

}  // namespace quorvel

#endif  // QUORVEL_PATCHMAP_GAME_JOURNAL_H_
