#include "layout/layout_writer.h"

#include <algorithm>
#include <cstring>

#include "cli/entry.h"

namespace quorvel {

namespace {

// The most a value line can take: a label field, four keys and four 5-digit values, CR LF.
constexpr std::size_t kMaxValueLine = kLabelFieldWidth + 4 * (4 + 5) + 2;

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

// Writes one value line, without its line end, at `out` (room for kMaxValueLine bytes, or
// more for a label longer than the field) and returns its end.
char* WriteValueLine(char* out, const MapEntry& entry,
                     const std::function<std::uint32_t(ValueCell)>& value_of) {
  out = WritePadRight(out, entry.label, kLabelFieldWidth, '.');
  const std::span<const Column> columns = ColumnsOf(entry.kind);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    out = WriteText(out, WrittenKey(columns[i], i == 0));
    out = WriteValueText(out, value_of(entry.cells[i]));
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
  std::string line(kMaxValueLine + entry.label.size(), '\0');
  line.resize(static_cast<std::size_t>(WriteValueLine(line.data(), entry, value_of) - line.data()));
  return line;
}

std::string LayoutFileText(const PatchMap& map,
                           const std::function<std::uint32_t(ValueCell)>& value_of) {
  // Written straight into one buffer sized for the longest possible file, then trimmed.
  std::size_t most = 2 * (kBanner.size() + 2) + map.sections.size() * 2 * 2;
  const auto room_for = [](const MapEntry& entry) { return kMaxValueLine + entry.label.size(); };
  for (const MapEntry& entry : map.header_values) most += room_for(entry);
  for (const MapSection& section : map.sections) {
    most += section.header.size();
    for (const MapEntry& entry : section.entries) most += room_for(entry);
  }
  std::string text(most, '\0');
  char* out = text.data();
  const auto line_end = [&out] { out = WriteText(out, "\r\n"); };
  out = WriteText(out, kBanner);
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
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

}  // namespace quorvel
