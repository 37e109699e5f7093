// The export's layout text for chosen values: the program's own writer (WriteLayoutText) run on
// a game held in memory whose cells hold those values, so that the tests of the writer and of
// the checks of its lines meet the text the export writes.
#ifndef QUORVEL_TESTS_SUPPORT_LAYOUT_TEXT_H_
#define QUORVEL_TESTS_SUPPORT_LAYOUT_TEXT_H_

#include <cstdint>
#include <functional>
#include <string>

#include "patchmap/patch_map.h"

namespace quorvel::testing {

// What a cell of the game holds; only its low 8 or 16 bits (the cell's width) are kept.
using ValueOf = std::function<std::uint32_t(ValueCell)>;

// The whole layout text, every line ended by CR LF, for a game whose every cell holds what
// `value_of` gives it (asked once a cell, in the order of the lines).
std::string LayoutFileText(const ValueOf& value_of);

// The value line of `entry`, one of the map's own, without its line end, for a game whose cells
// of that entry hold what `value_of` gives them (asked in column order) and every other cell 0.
std::string ValueLine(const MapEntry& entry, const ValueOf& value_of);

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_LAYOUT_TEXT_H_
