// How the layout file spells its keys, in one table: the writer writes them from it, and the
// reader and the checks of a file look for them by it.
#ifndef QUORVEL_LAYOUT_LAYOUT_KEYS_H_
#define QUORVEL_LAYOUT_LAYOUT_KEYS_H_

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "patchmap/patch_map.h"

namespace quorvel {

// The key of each Column, in Column's order: a name of one or two letters and "=".
inline constexpr std::string_view kColumnKeys[] = {"x=", "xd=", "y=", "yd=", "w=", "h=", "v="};
static_assert(std::size(kColumnKeys) == static_cast<std::size_t>(Column::kV) + 1);

constexpr std::string_view KeyOf(Column column) {
  return kColumnKeys[static_cast<std::size_t>(column)];
}

// The keys of every kind of line the layout file has, the longest first, then "=" alone, by
// which data-screen lines are read: "xd=", "yd=", "x=", "y=", "w=", "h=", "v=", "=".
inline constexpr std::array<std::string_view, std::size(kColumnKeys) + 1> kAnyKey = [] {
  std::array<std::string_view, std::size(kColumnKeys) + 1> keys{};
  std::size_t count = 0;
  for (std::size_t size = 3; size >= 2; --size) {
    for (const std::string_view key : kColumnKeys) {
      if (key.size() == size) keys[count++] = key;
    }
  }
  keys[count++] = "=";
  // Every key found a place: none is shorter or longer than the layout file's keys are.
  if (count != keys.size()) throw "a key of another length";
  return keys;
}();

}  // namespace quorvel

#endif  // QUORVEL_LAYOUT_LAYOUT_KEYS_H_
