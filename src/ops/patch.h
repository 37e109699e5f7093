// The patch behind "-p": every value of a layout file into gp2.exe; and "-d", which shows what
// the patch would change and writes nothing.
#ifndef QUORVEL_OPS_PATCH_H_
#define QUORVEL_OPS_PATCH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "layout/layout_reader.h"
#include "patchmap/game_file.h"
#include "patchmap/patch_map.h"
#include "platform/env.h"

namespace quorvel {

// One value bound for the game file, and the line it comes from.
struct CellWrite {
  ValueCell cell;
  std::int32_t value;     // checked to fit the cell
  const MapEntry* entry;  // the entry of the line
  std::uint16_t line;     // the line's number, from 1
  std::uint8_t column;    // the index of the value's column in the entry's cells
  bool second_place;      // the entry's second offset, which takes the line's value again
};

// The longest value line the patch reads. An exported line has at most 61 characters; this
// leaves room for any hand edit and bounds the memory a patch takes whatever the file holds.
inline constexpr std::size_t kMaxValueLineSize = 4096;

// Reads the 411 lines of a layout file by position and returns the 1072 writes of the patch
// in map order (the third data-screen entry's value twice, first and second offset). Every
// value line must hold each of its keys with a number that fits the cell (-128..255 for one
// byte, -32768..65535 for two), and be at most kMaxValueLineSize bytes long; the first that
// does not raises an Exception naming the line (and the key). Lines without values are not
// looked at, whatever their length, nor is anything after line 411.
std::vector<CellWrite> ReadLayoutValues(LayoutReader& reader);

// Patches gp2.exe in the working directory from the layout file `name` and prints
// "GP2.EXE patched succesfully.". Returns 0, or 2 after printing the failure's message.
// The whole layout file is checked, and gp2.exe found to hold every cell, before the first
// byte is written; a problem with either leaves gp2.exe unchanged.
int PatchGameFile(const std::string& name, Env& env);

// What `writes` would do to the loaded game file `game`, for a person to read: one line per
// value of the layout file that the patch would change, in file order, as
//   Line 168 F1 x=: 320 -> 300
// marked " (overwritten by line 126: 7)" where a later line sets the same cell to another
// value, and with " (second place: 77 -> 300)" where an entry's second offset differs from the
// new value; then a closing line that counts the values that would change. Lines end in CR LF,
// but for the last.
std::string PatchPreview(const std::vector<CellWrite>& writes, const GameFile& game);

// Reads and checks the layout file `name` as PatchGameFile does, with the same refusals and
// exit status, and prints PatchPreview against gp2.exe, which is opened for reading only.
// Writes no file. Returns 0, or 2 after printing the failure's message.
int PreviewPatch(const std::string& name, Env& env);

}  // namespace quorvel

#endif  // QUORVEL_OPS_PATCH_H_
