/*
 * Pairs the stretches of the patch map with their old and new bytes, laid end to end in the same
 * order, and has base/journal.h encode them.
 */
#include "patchmap/game_journal.h"

#include <string_view>
#include <vector>

#include "base/journal.h"
#include "patchmap/patch_map.h"

namespace quorvel {

std::string JournalName(const std::string& game_name) { return JournalNameOf(game_name); }

std::string JournalBytes(std::uint64_t game_size, const std::uint8_t* old_bytes,
                         const std::uint8_t* new_bytes) {
  std::vector<JournalStretch> stretches;
  for (const FileSpan& span : CellSpans()) stretches.push_back({span.offset, span.size});
  const std::size_t held = HeldBytes();
  // The size goes in twice: a patch overwrites bytes in place, so the game's length stays the
  // same.
  return EncodeJournal(JournalKind::kGamePatch, game_size, game_size, stretches,
                       {reinterpret_cast<const char*>(old_bytes), held},
                       {reinterpret_cast<const char*>(new_bytes), held});
}

}  // namespace quorvel
