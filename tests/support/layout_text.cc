#include "support/layout_text.h"

#include <memory>
#include <string>
#include <vector>

#include "layout/layout_writer.h"
#include "patchmap/game_file.h"
#include "support/memory_env.h"

namespace quorvel::testing {
namespace {

// Every entry of the map in the order of the layout file's lines, with the line it stands on.
template <typename Visit>
void ForEachEntry(Visit visit) {
  const PatchMap& map = ThePatchMap();
  std::size_t line = 3;  // after the banner and the empty line
  for (const MapEntry& entry : map.header_values) visit(entry, line++);
  for (const MapSection& section : map.sections) {
    line += 2;  // the empty line and the section's header
    for (const MapEntry& entry : section.entries) visit(entry, line++);
  }
}

// The text WriteLayoutText makes of a game whose held cells are `held` (HeldBytes() bytes).
std::string TextOf(const std::vector<std::uint8_t>& held) {
  MemoryEnv env;
  MemoryEnv::SpanFile& game = env.span_files["gp2.exe"];
  const FileSpan& last = CellSpans().back();
  game.size = last.offset + last.size;
  game.spans.assign(CellSpans().begin(), CellSpans().end());
  game.bytes = held;
  GameFile file(env, GameFile::Access::kReadOnly);
  file.Load();
  std::string text(kMostLayoutText, '\0');
  text.resize(
      static_cast<std::size_t>(WriteLayoutText(text.data(), ThePatchMap(), file) - text.data()));
  return text;
}

// Line `number` (from 1) of `text`.
std::string LineOf(const std::string& text, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < number; ++i) start = text.find("\r\n", start) + 2;
  return text.substr(start, text.find("\r\n", start) - start);
}

}  // namespace

std::string LayoutFileText(const ValueOf& value_of) {
  std::vector<std::uint8_t> held(HeldBytes());
  ForEachEntry([&](const MapEntry& entry, std::size_t) {
    for (const ValueCell cell : entry.Cells()) {
      PutCellBytes(held.data() + cell.held, cell, value_of(cell));
    }
  });
  return TextOf(held);
}

std::string ValueLine(const MapEntry& entry, const ValueOf& value_of) {
  std::vector<std::uint8_t> held(HeldBytes());
  for (const ValueCell cell : entry.Cells()) {
    PutCellBytes(held.data() + cell.held, cell, value_of(cell));
  }
  std::size_t number = 0;
  ForEachEntry([&](const MapEntry& each, std::size_t line) {
    if (&each == &entry) number = line;
  });
  return number == 0 ? std::string() : LineOf(TextOf(held), number);
}

}  // namespace quorvel::testing
