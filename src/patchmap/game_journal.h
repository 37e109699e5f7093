// The journal of a patch, in the one format of base/journal.h: what the patch is about to
// overwrite in the game file, the stretches of CellSpans() old and new, put on the disk beside
// the game before its first write and removed once the game's new bytes are on the disk. A run
// that finds one knows that a patch was cut off (a kill, a crash, a power cut) and puts the old
// bytes back where the game holds a mix, so that the game is never left half patched.
#ifndef QUORVEL_PATCHMAP_GAME_JOURNAL_H_
#define QUORVEL_PATCHMAP_GAME_JOURNAL_H_

#include <cstdint>
#include <string>

namespace quorvel {

// The name of the journal beside the game file `game_name`, as the game's name is spelled.
std::string JournalName(const std::string& game_name);

// The journal of a patch of a game of `game_size` bytes whose stretches (CellSpans(), laid end
// to end, HeldBytes() each) hold `old_bytes` and are to hold `new_bytes`.
std::string JournalBytes(std::uint64_t game_size, const std::uint8_t* old_bytes,
                         const std::uint8_t* new_bytes);

}  // namespace quorvel

#endif  // QUORVEL_PATCHMAP_GAME_JOURNAL_H_
