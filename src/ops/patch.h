// The patch behind "-p": every value of a layout file into gp2.exe, and the reading of a layout
// file's values that it shares with "-d" (ops/preview.h).
#ifndef QUORVEL_OPS_PATCH_H_
#define QUORVEL_OPS_PATCH_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "layout/layout_reader.h"
#include "ops/guard.h"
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

// The longest line the patch reads, up to line 411. An exported line has at most 56 characters;
// this leaves room for any hand edit and bounds the time and memory a patch takes whatever the
// file holds (an endless line, as /dev/zero gives, is given up at this length).
inline constexpr std::size_t kMaxLineSize = 4096;

// What a full check of a layout file finds beside its values, each a line for a person, in
// file order: the problems that make the patch refuse the file, worded as the patch words them,
// and warnings of text that the patch reads but a person likely mistyped.
struct LayoutFindings {
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
  // Which of the warnings is the first of a line that seems to have moved (LineShiftCheck), where
  // it stands above every problem: the likely cause of the problems below it.
  std::optional<std::size_t> first_moved;
};

// Raised by ReadLayoutValues and ReadLayoutImage, before any line is read, for a file that holds
// no text at all (LayoutReader::StartsAsNoText): a program, a file with a NUL byte.
struct NoLayoutText {};

// How many of a refused file's problems -d lists by their lines; the count covers them all.
inline constexpr std::size_t kMostProblemsListed = 20;

// Reads the 411 lines of a layout file by position and returns the 1072 writes of the patch
// in map order (the third data-screen entry's value twice, first and second offset). Every
// value line must hold each of its keys with a number that fits the cell (-128..255 for one
// byte, -32768..65535 for two), and every line up to line 411 be at most kMaxLineSize bytes
// long (a byte-order mark at the file's start counts in none). Without `findings`, the first line that fails raises an Exception naming the line (and
// the key). With it, the walk goes on and records every problem and warning there (a line too
// long ends the walk: nothing after it is read); the writes are then of use only when no
// problem was found. Nothing after line 411 is read.
std::vector<CellWrite> ReadLayoutValues(LayoutReader& reader, LayoutFindings* findings = nullptr);

// The same reading, for the patch alone: raises the first problem, and sets the bytes of each
// cell of the map (second places too) in `image` (HeldBytes() bytes, the stretches laid end to
// end as GameFile holds them) to the value the file gives it, the later line's where two lines
// name one cell. Once it returns every cell's bytes are set; no other byte is touched. With
// `warnings`, the full check's warnings go there too, and where a line above the first problem
// seems to have moved, `moved` (when given) says which, as "Line 100 holds the label of line 101",
// before the problem is raised.
void ReadLayoutImage(LayoutReader& reader, std::uint8_t* image,
                     std::vector<std::string>* warnings = nullptr, std::string* moved = nullptr);

// Patches gp2.exe in the working directory from the layout file `name` and prints
// "GP2.EXE patched succesfully.", after the warnings that -d gives for the file (which stop
// nothing). Returns 0, or 2 after printing the failure's message.
// The whole layout file is checked, and gp2.exe found to hold every cell, before the first
// byte is written; a problem with either leaves gp2.exe unchanged. A file's first problem is
// followed by a line saying so and that -d lists every problem, or, where a line above it seems
// to have moved, naming that line as the likely slip. Then, where no copy of the
// game stands under its way-back name yet (OriginalCopyName: gp2.exe.orig), the game as it was is
// copied there whole (the success line is followed by a line that says so); a copy that cannot
// be made, or a file under that name that cannot be the copy (KeepOriginalCopy), leaves gp2.exe
// unchanged too. A run ended from outside says which it left: gp2.exe unchanged or patched whole
// (Env::SetInterruptedLine; the writes and that line change under one hold).
int PatchGameFile(const std::string& name, Env& env);

// Runs `read`, a reading of the layout file `name`, and returns what it does; a file that is no
// text at all (NoLayoutText) is refused in one line that names it, rather than a problem for
// every line.
template <typename Read>
auto ReadingLayout(const std::string& name, Read read) {
  try {
    return read();
  } catch (const NoLayoutText&) {
    throw Exception(NoLayoutFileMessage(name));
  }
}

}  // namespace quorvel

#endif  // QUORVEL_OPS_PATCH_H_
