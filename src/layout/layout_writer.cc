#include "layout/layout_writer.h"

#include "cli/entry.h"

namespace quorvel {

std::string PadRight(std::string_view text, std::uint8_t width, char fill) {
  std::string padded(text);
  if (padded.size() < width) padded.append(width - padded.size(), fill);
  return padded;
}

std::string ValueText(std::uint32_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), ' ');
  return digits;
}

std::string WrittenKey(Column column, bool first_on_line) {
  std::string key = first_on_line ? "" : " ";
  key += ColumnName(column);
  key += '=';
  return key;
}

std::string ValueLine(const MapEntry& entry,
                      const std::function<std::uint32_t(ValueCell)>& value_of) {
  std::string line = PadRight(entry.label, kLabelFieldWidth, '.');
  const std::span<const Column> columns = ColumnsOf(entry.kind);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    line += WrittenKey(columns[i], i == 0);
    line += ValueText(value_of(entry.cells[i]));
  }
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
  add_line(kBanner);
  add_line("");
  for (const MapEntry& entry : map.header_values) add_line(ValueLine(entry, value_of));
  for (const MapSection& section : map.sections) {
    add_line("");
    add_line(section.header);
    for (const MapEntry& entry : section.entries) add_line(ValueLine(entry, value_of));
  }
  return text;
}

}  // namespace quorvel
