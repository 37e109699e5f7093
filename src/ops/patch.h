// The patch behind "-p": every value of a layout file into gp2.exe.
#ifndef QUORVEL_OPS_PATCH_H_
#define QUORVEL_OPS_PATCH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "layout/layout_reader.h"
#include "patchmap/patch_map.h"
#include "platform/env.h"

namespace quorvel {

// One value bound for the game file.
struct CellWrite {
  ValueCell cell;
  std::int32_t value;  // checked to fit the cell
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

}  // namespace quorvel

#endif  // QUORVEL_OPS_PATCH_H_
