#include "layout/layout_writer.h"

#include "cli/entry.h"

#include <algorithm>

namespace quorvel {

void AppendPadRight(std::string& out, std::string_view text, std::uint8_t width, char fill) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), fill);
}

std::string PadRight(std::string_view text, std::uint8_t width, char fill) {
  std::string padded;
  AppendPadRight(padded, text, width, fill);
  return padded;
}

namespace {

// Writes the value text of `value` (its digits, right-aligned in at least 3 characters) so
// that it ends at `end`, and returns where it begins.
char* ValueTextEndingAt(char* end, std::uint32_t value) {
  char* begin = end;
  do {
    *--begin = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (end - begin < 3) *--begin = ' ';
  return begin;
}

void AppendValueText(std::string& out, std::uint32_t value) {
  char text[10];
  const char* begin = ValueTextEndingAt(text + sizeof text, value);
  out.append(begin, static_cast<std::size_t>(text + sizeof text - begin));
}

}  // namespace

std::string ValueText(std::uint32_t value) {
  std::string text;
  AppendValueText(text, value);
  return text;
}

std::string_view WrittenKey(Column column, bool first_on_line) {
  // Each key with its leading blank; the first key of a line drops the blank.
  static constexpr std::string_view kKeys[] = {" x=", " xd=", " y=", " yd=", " w=", " h=", " v="};
  const std::string_view key = kKeys[static_cast<int>(column)];
  return first_on_line ? key.substr(1) : key;
}

void AppendValueLine(std::string& out, const MapEntry& entry,
                     const std::function<std::uint32_t(ValueCell)>& value_of) {
  AppendPadRight(out, entry.label, kLabelFieldWidth, '.');
  // The keys and values are put together in a small buffer and appended at once: an export
  // writes a thousand of them, and the appends would cost more than the rest of its work.
  char pairs[4 * (4 + 10)];
  char* at = pairs;
  const std::span<const Column> columns = ColumnsOf(entry.kind);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string_view key = WrittenKey(columns[i], i == 0);
    at = std::copy(key.begin(), key.end(), at);
    char text[10];
    const char* begin = ValueTextEndingAt(text + sizeof text, value_of(entry.cells[i]));
    at = std::copy(begin, static_cast<const char*>(text + sizeof text), at);
  }
  out.append(pairs, static_cast<std::size_t>(at - pairs));
}

std::string ValueLine(const MapEntry& entry,
                      const std::function<std::uint32_t(ValueCell)>& value_of) {
  std::string line;
  AppendValueLine(line, entry, value_of);
  return line;
}

std::string LayoutFileText(const PatchMap& map,
                           const std::function<std::uint32_t(ValueCell)>& value_of) {
  constexpr std::string_view kLineEnd = "\r\n";
  std::string text;
  text.reserve(24 * 1024);
  const auto add_line = [&text, kLineEnd](std::string_view line) {
    text += line;
    text += kLineEnd;
  };
  const auto add_value_line = [&text, &value_of, kLineEnd](const MapEntry& entry) {
    AppendValueLine(text, entry, value_of);
    text += kLineEnd;
  };
  add_line(kBanner);
  add_line("");
  for (const MapEntry& entry : map.header_values) add_value_line(entry);
  for (const MapSection& section : map.sections) {
    add_line("");
    add_line(section.header);
    for (const MapEntry& entry : section.entries) add_value_line(entry);
  }
  return text;
}

}  // namespace quorvel
