// The patch map: every value Quorvel moves between gp2.exe and the layout file, in map order.
//
// Map order is also the order of the layout file's lines: the two header values, then ten
// sections, each with its entries; an entry is one layout line and holds one value cell per
// column. The map fits one build of the game and is never checked against the file at hand.
#ifndef QUORVEL_PATCHMAP_PATCH_MAP_H_
#define QUORVEL_PATCHMAP_PATCH_MAP_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvel {

// Where a cell has no known place among the stretches of CellSpans() laid end to end.
inline constexpr std::uint16_t kNotHeld = 0xFFFF;

// One value in the game file: the offset of its first byte and its width, 1 or 2 bytes.
// 2-byte values are little-endian. The map's own cells also know where their first byte lies
// when the stretches of CellSpans() are laid end to end (as GameFile holds them), so that
// reaching a cell takes no search; any other cell says kNotHeld.
struct ValueCell {
  std::uint32_t offset;
  std::uint8_t width;
  std::uint16_t held = kNotHeld;
};

// What a cell holds once `value` is written into it: its low 8 or 16 bits (-5: 251 or 65531).
constexpr std::uint32_t CellBits(ValueCell cell, std::int64_t value) {
  return static_cast<std::uint32_t>(value) & (cell.width == 1 ? 0xFFu : 0xFFFFu);
}

// Writes CellBits(cell, value) at `bytes`, where the cell's bytes are, low byte first.
inline void PutCellBytes(std::uint8_t* bytes, ValueCell cell, std::int64_t value) {
  const std::uint32_t bits = CellBits(cell, value);
  bytes[0] = static_cast<std::uint8_t>(bits & 0xFF);
  if (cell.width == 2) bytes[1] = static_cast<std::uint8_t>(bits >> 8);
}

// Named after the keys that show them in the layout file.
enum class Column : std::uint8_t { kX, kXd, kY, kYd, kW, kH, kV };

// What an entry is decides its columns and how its line is keyed.
enum class EntryKind : std::uint8_t {
  kSingleValue,  // v: the two header values and the LIGHTS entries
  kText,         // x, xd, y, yd, 1 byte each
  kDataScreen,   // v, read back by the line's first "="
  kPosition,     // x, y: cockpit items, MOVE and DISTANCE entries
  kSize,         // w, h
};

inline constexpr Column kSingleColumns[] = {Column::kV};
inline constexpr Column kTextColumns[] = {Column::kX, Column::kXd, Column::kY, Column::kYd};
inline constexpr Column kPositionColumns[] = {Column::kX, Column::kY};
inline constexpr Column kSizeColumns[] = {Column::kW, Column::kH};

constexpr std::span<const Column> ColumnsOf(EntryKind kind) {
  switch (kind) {
    case EntryKind::kText:
      return kTextColumns;
    case EntryKind::kPosition:
      return kPositionColumns;
    case EntryKind::kSize:
      return kSizeColumns;
    case EntryKind::kSingleValue:
    case EntryKind::kDataScreen:
      return kSingleColumns;
  }
  return {};
}

inline constexpr std::size_t kEntryKindCount = 5;
static_assert(static_cast<std::size_t>(EntryKind::kSize) + 1 == kEntryKindCount);

// A table of one T for each kind of entry, `make(kind)`, to be indexed by the kind.
template <typename T, typename Make>
constexpr std::array<T, kEntryKindCount> TableOfKinds(Make make) {
  std::array<T, kEntryKindCount> table{};
  for (std::size_t k = 0; k < table.size(); ++k) table[k] = make(static_cast<EntryKind>(k));
  return table;
}

// The longest label of the map.
inline constexpr std::size_t kMaxLabelSize = 29;

// How wide the layout file's label field is: each label padded with full stops to this width.
inline constexpr std::uint8_t kLabelFieldWidth = 31;
static_assert(kMaxLabelSize <= kLabelFieldWidth, "every label fits the field");

struct MapEntry {
  // The label's bytes are held in the entry itself rather than pointed to: a table without
  // pointers is plain read-only data, which the program's start-up need not fix up page by page.
  // They are followed by the full stops of the label field, so that the field as the layout file
  // shows it is one move, or one comparison, of a fixed size.
  std::array<char, kLabelFieldWidth> label_field;
  std::uint8_t label_size;
  EntryKind kind;
  std::uint16_t second_held;       // where the second offset lies, as ValueCell::held
  std::array<ValueCell, 4> cells;  // in the order of ColumnsOf(kind); the rest unused
  // Only the third data-screen entry of each cockpit section has one: the patch writes the
  // entry's value there too, the export never reads it.
  std::optional<std::uint32_t> second_offset;
  // Whether another entry of its section has the same label ("RPM 1 LED" four times): such a
  // label does not tell which line it stands on.
  bool label_shared = false;

  // The second offset as a cell: two bytes, held.
  constexpr ValueCell SecondCell() const { return {*second_offset, 2, second_held}; }

  constexpr std::string_view Label() const { return {label_field.data(), label_size}; }
  // The label padded with full stops to kLabelFieldWidth, as the export writes it.
  std::string_view LabelField() const { return {label_field.data(), label_field.size()}; }
  constexpr std::span<const ValueCell> Cells() const {
    return {cells.data(), kColumnCounts[static_cast<std::size_t>(kind)]};
  }

  // How many columns an entry of each kind has: the size of ColumnsOf(kind), known here so that
  // Cells() costs no call.
  static constexpr std::array<std::uint8_t, kEntryKindCount> kColumnCounts = {1, 4, 1, 2, 2};
};

struct MapSection {
  std::string_view header;
  std::span<const MapEntry> entries;
};

struct PatchMap {
  std::array<MapEntry, 2> header_values;  // screen-data Y limit, LCD unit Y value
  std::array<MapSection, 10> sections;
};

// The one map, complete before any file is opened.
const PatchMap& ThePatchMap();

// A stretch of the game file that holds cells of the map.
struct FileSpan {
  std::uint32_t offset;
  std::uint32_t size;
};

// Every byte the map reads or writes (second offsets included) lies in one of these spans,
// given in rising order: the whole map is moved in a handful of transfers.
std::span<const FileSpan> CellSpans();

// How many bytes the spans of CellSpans() hold: each cell's `held` is below this.
std::size_t HeldBytes();

}  // namespace quorvel

#endif  // QUORVEL_PATCHMAP_PATCH_MAP_H_
