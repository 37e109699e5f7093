#include "layout/layout_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/catalogue.h"
#include "layout/layout_keys.h"

namespace quorvel {

namespace {

// A written key in a fixed-size slot, so that it is copied with a single move: the slot's bytes
// beyond `size` are overwritten by the value that follows.
struct KeySlot {
  std::array<char, 4> text;
  std::uint8_t size;
};

// The written keys of an entry of each kind, in column order.
using KeySlots = std::array<KeySlot, 4>;

constexpr KeySlots KeySlotsFor(EntryKind kind) {
  KeySlots slots{};
  const std::span<const Column> columns = ColumnsOf(kind);
  for (std::size_t i = 0; i < std::min(columns.size(), slots.size()); ++i) {
    // The first key of a line stands at its start; the others after a blank.
    const std::string_view key = KeyOf(columns[i]);
    const std::size_t blank = i == 0 ? 0 : 1;
    slots[i].text[0] = ' ';
    for (std::size_t j = 0; j < key.size(); ++j) slots[i].text[blank + j] = key[j];
    slots[i].size = static_cast<std::uint8_t>(blank + key.size());
  }
  return slots;
}

// Made while the program is compiled.
constexpr auto kKeySlots = TableOfKinds<KeySlots>(KeySlotsFor);

constexpr const KeySlots& KeySlotsOf(EntryKind kind) {
  return kKeySlots[static_cast<std::size_t>(kind)];
}

// The value texts of 0 to 999, right-aligned in three characters with blanks, four bytes a
// value: one load and one store make nearly every value's text.
constexpr auto kShortValueTexts = [] {
  std::array<std::array<char, 4>, 1000> texts{};
  for (std::size_t value = 0; value < texts.size(); ++value) {
    texts[value][0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
    texts[value][1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
    texts[value][2] = static_cast<char>('0' + value % 10);
  }
  return texts;
}();

// The two digits of 0 to 99, "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<std::array<char, 2>, 100> pairs{};
  for (std::size_t value = 0; value < pairs.size(); ++value) {
    pairs[value] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  }
  return pairs;
}();

// The value texts of 1000 to 65535, the most two bytes hold, for WriteValueText: the hundreds
// from the table, then two digits.
char* WriteLongValueText(char* out, std::uint32_t value) {
  const std::uint32_t high = value / 100;
  const std::uint32_t low = value % 100;
  if (high >= 100) {
    std::memcpy(out, kShortValueTexts[high].data(), 4);  // three digits, no blank
    out += 3;
  } else {
    std::memcpy(out, kDigitPairs[high].data(), 2);
    out += 2;
  }
  std::memcpy(out, kDigitPairs[low].data(), 2);
  return out + 2;
}

// Writes the value text of `value`, a cell's (0 to 65535), at `out`: its digits, right-aligned
// in at least 3 characters with blanks. `out` has room for one byte more than the text; returns
// the end of the text.
inline char* WriteValueText(char* out, std::uint32_t value) {
  if (value < 1000) {  // nearly every value of a real game: three characters, blank-filled
    std::memcpy(out, kShortValueTexts[value].data(), 4);
    return out + 3;
  }
  return WriteLongValueText(out, value);
}

char* WriteText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Writes one value line, without its line end, at `out` and returns its end. `value_of` gives each
// cell's value within the cell's own bytes.
template <typename ValueOf>
char* WriteValueLine(char* out, const MapEntry& entry, const ValueOf& value_of) {
  // The label field, padded as the map lays it out: one move of a fixed size.
  std::memcpy(out, entry.label_field.data(), kLabelFieldWidth);
  out += kLabelFieldWidth;
  const KeySlots& keys = KeySlotsOf(entry.kind);
  const std::span<const ValueCell> cells = entry.Cells();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::memcpy(out, keys[i].text.data(), keys[i].text.size());
    out = WriteValueText(out + keys[i].size, value_of(cells[i]));
  }
  return out;
}

// The whole text at `out`, which has room for kMostLayoutText bytes; returns its end.
template <typename ValueOf>
char* WriteLayoutTextWith(char* out, const PatchMap& map, const ValueOf& value_of) {
  const auto line_end = [&out] {
    std::memcpy(out, "\r\n", 2);
    out += 2;
  };
  out = WriteText(out, Pattern(Text::kBanner));
  line_end();
  line_end();
  for (const MapEntry& entry : map.header_values) {
    out = WriteValueLine(out, entry, value_of);
    line_end();
  }
  for (const MapSection& section : map.sections) {
    line_end();
    out = WriteText(out, section.header);
    line_end();
    for (const MapEntry& entry : section.entries) {
      out = WriteValueLine(out, entry, value_of);
      line_end();
    }
  }
  return out;
}

}  // namespace

char* WriteLayoutText(char* out, const PatchMap& map, const GameFile& game) {
  return WriteLayoutTextWith(out, map, [&game](ValueCell cell) { return game.HeldValue(cell); });
}

}  // namespace quorvel
