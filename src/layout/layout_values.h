// The reading of a layout file's values by position, the other half of layout_writer.h: the
// patch's reading straight into an image of the game's stretches, and the full check that -d
// makes, which goes on past a problem and collects every problem and warning.
#ifndef QUORVEL_LAYOUT_LAYOUT_VALUES_H_
#define QUORVEL_LAYOUT_LAYOUT_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout/layout_check.h"
#include "layout/layout_reader.h"
#include "patchmap/patch_map.h"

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
  // Which of the warnings tell a slip of lines (FindSlips) that lies at or above the first
  // problem, in order: the likely cause of the problems.
  std::vector<std::size_t> told_first;
};

// Raised by ReadLayoutValues and ReadLayoutImage, before any line is read, for a file that holds
// no text at all (LayoutReader::StartsAsNoText): a program, a file with a NUL byte.
struct NoLayoutText {};

// Reads the 411 lines of a layout file by position and returns the 1072 writes of the patch
// in map order (the third data-screen entry's value twice, first and second offset). Every
// value line must hold each of its keys with a number that fits the cell (-128..255 for one
// byte, -32768..65535 for two), and every line up to line 411 be there and at most kMaxLineSize
// bytes long (a byte-order mark at the file's start counts in none). A line that fails does not
// stop the walk: every problem and warning is recorded in `findings` (a line too long, or the
// file's end before line 411, ends the walk with one problem: nothing after it is read); the
// writes are of use only when no problem was found. Nothing after line 411 is read.
std::vector<CellWrite> ReadLayoutValues(LayoutReader& reader, LayoutFindings& findings);

// The same reading, for the patch alone: raises the first problem, and sets the bytes of each
// cell of the map (second places too) in `image` (HeldBytes() bytes, the stretches laid end to
// end as GameFile holds them) to the value the file gives it, the later line's where two lines
// name one cell. Once it returns every cell's bytes are set; no other byte is touched. With
// `warnings`, the full check's warnings go there too, and where a slip of lines lies at or above
// the first problem (found from the whole file, the lines below the problem too), `slip` (when
// given) says the first, before the problem is raised.
void ReadLayoutImage(LayoutReader& reader, std::uint8_t* image,
                     std::vector<std::string>* warnings = nullptr,
                     std::optional<Slip>* slip = nullptr);

}  // namespace quorvel

#endif  // QUORVEL_LAYOUT_LAYOUT_VALUES_H_
