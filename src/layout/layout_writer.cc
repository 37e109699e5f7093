#include "layout/layout_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/banner.h"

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

KeySlots KeySlotsFor(EntryKind kind) {
  KeySlots slots{};
  const std::span<const Column> columns = ColumnsOf(kind);
  for (std::size_t i = 0; i < std::min(columns.size(), slots.size()); ++i) {
    const std::string_view key = WrittenKey(columns[i], i == 0);
    std::copy(key.begin(), key.end(), slots[i].text.begin());
    slots[i].size = static_cast<std::uint8_t>(key.size());
  }
  return slots;
}

const KeySlots& KeySlotsOf(EntryKind kind) {
  static const auto kKeySlots = TableOfKinds<KeySlots>(KeySlotsFor);
  return kKeySlots[static_cast<std::size_t>(kind)];
}

// The most the value text of a cell can take: 255 or 65535.
std::size_t MostValueText(ValueCell cell) { return cell.width == 1 ? 3 : 5; }

// The most a value line of `entry` can take, its line end included, and room for the last
// key slot's spare bytes.
std::size_t MostValueLine(const MapEntry& entry) {
  std::size_t most = std::max<std::size_t>(entry.Label().size(), kLabelFieldWidth) + 2;
  for (const ValueCell cell : entry.Cells()) most += sizeof(KeySlot::text) + MostValueText(cell);
  return most;
}

// Writes the value text of `value` (its digits, right-aligned in at least 3 characters) at
// `out` and returns the end of it.
char* WriteValueText(char* out, std::uint32_t value) {
  if (value < 1000) {  // nearly every value: three characters, blank-filled
    out[0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
    out[1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
    out[2] = static_cast<char>('0' + value % 10);
    return out + 3;
  }
  char digits[10];
  int count = 0;
  for (; value != 0; value /= 10) digits[count++] = static_cast<char>('0' + value % 10);
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* WriteText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* WritePadRight(char* out, std::string_view text, std::uint8_t width, char fill) {
  out = WriteText(out, text);
  if (text.size() < width) {
    std::memset(out, fill, width - text.size());
    out += width - text.size();
  }
  return out;
}

// Writes one value line, without its line end, at `out` (room for MostValueLine(entry) bytes)
// and returns its end.
char* WriteValueLine(char* out, const MapEntry& entry,
                     const std::function<std::uint32_t(ValueCell)>& value_of) {
  // The label field, made as PadRight makes it.
  out = WritePadRight(out, entry.Label(), kLabelFieldWidth, '.');
  const KeySlots& keys = KeySlotsOf(entry.kind);
  const std::span<const ValueCell> cells = entry.Cells();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::memcpy(out, keys[i].text.data(), keys[i].text.size());
    // Only the cell's own bytes count, which also bounds the text's length.
    const std::uint32_t value = value_of(cells[i]) & (cells[i].width == 1 ? 0xFFu : 0xFFFFu);
    out = WriteValueText(out + keys[i].size, value);
  }
  return out;
}

}  // namespace

std::string PadRight(std::string_view text, std::uint8_t width, char fill) {
  std::string padded(std::max<std::size_t>(text.size(), width), fill);
  WritePadRight(padded.data(), text, width, fill);
  return padded;
}

std::string ValueText(std::uint32_t value) {
  char text[10];
  return std::string(text, WriteValueText(text, value));
}

std::string_view WrittenKey(Column column, bool first_on_line) {
  // Each key with its leading blank; the first key of a line drops the blank.
  static constexpr std::string_view kKeys[] = {" x=", " xd=", " y=", " yd=", " w=", " h=", " v="};
  const std::string_view key = kKeys[static_cast<int>(column)];
  return first_on_line ? key.substr(1) : key;
}

std::string ValueLine(const MapEntry& entry,
                      const std::function<std::uint32_t(ValueCell)>& value_of) {
  std::string line(MostValueLine(entry), '\0');
  line.resize(static_cast<std::size_t>(WriteValueLine(line.data(), entry, value_of) - line.data()));
  return line;
}

void WriteLayoutFile(const PatchMap& map, const std::function<std::uint32_t(ValueCell)>& value_of,
                     const std::function<void(std::string_view)>& sink) {
  // Lines are formatted in place in one small buffer, which is handed on whenever the next line
  // might not fit. Every line of the map fits an empty buffer many times over.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kLayoutPieceSize);
  char* const begin = buffer.get();
  char* out = begin;
  const auto make_room = [&](std::size_t most) {
    if (most > kLayoutPieceSize) throw std::length_error("layout line longer than a piece");
    if (static_cast<std::size_t>(begin + kLayoutPieceSize - out) < most) {
      sink(std::string_view(begin, static_cast<std::size_t>(out - begin)));
      out = begin;
    }
  };
  const auto line_end = [&out] { out = WriteText(out, "\r\n"); };
  make_room(2 * (kBanner.size() + 2));
  out = WriteText(out, kBanner);
  line_end();
  line_end();
  for (const MapEntry& entry : map.header_values) {
    make_room(MostValueLine(entry));
    out = WriteValueLine(out, entry, value_of);
    line_end();
  }
  for (const MapSection& section : map.sections) {
    make_room(2 + section.header.size() + 2);
    line_end();
    out = WriteText(out, section.header);
    line_end();
    for (const MapEntry& entry : section.entries) {
      make_room(MostValueLine(entry));
      out = WriteValueLine(out, entry, value_of);
      line_end();
    }
  }
  if (out != begin) sink(std::string_view(begin, static_cast<std::size_t>(out - begin)));
}

std::string LayoutFileText(const PatchMap& map,
                           const std::function<std::uint32_t(ValueCell)>& value_of) {
  std::string text;
  WriteLayoutFile(map, value_of, [&text](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace quorvel
