// The layout file as the export writes it: 411 lines, each ended by CR LF.
//
// Line 1 is the banner, line 2 empty, lines 3 and 4 the two header values; then each section
// is an empty line, its header, and one value line per entry. A value line is the label padded
// with full stops to 31 characters, then its keys ("x=", " xd=", ...) each followed by its value
// right-aligned in at least 3 characters.
#ifndef QUORVEL_LAYOUT_LAYOUT_WRITER_H_
#define QUORVEL_LAYOUT_LAYOUT_WRITER_H_

#include <cstddef>

#include "patchmap/game_file.h"
#include "patchmap/patch_map.h"

namespace quorvel {

// Room that the writing of a value line may touch beyond the line itself: its moves are of
// fixed size (a key's slot of four bytes, a short value's text of four).
inline constexpr std::size_t kLineSpareRoom = 4;

// The most a layout file's text can take: 411 lines, none longer than a label field, four keys
// (4 bytes each) with five-digit values and a line end; and the spare room of the last line.
inline constexpr std::size_t kMostLayoutText =
    411 * (kLabelFieldWidth + 4 * (4 + 5) + 2) + kLineSpareRoom;

// The whole layout file, every line ended by CR LF and nothing after the last one, written at
// `out`, which has room for kMostLayoutText bytes, with the values of the loaded `game`; returns
// the text's end. No copy, no call per value.
char* WriteLayoutText(char* out, const PatchMap& map, const GameFile& game);

}  // namespace quorvel

#endif  // QUORVEL_LAYOUT_LAYOUT_WRITER_H_
