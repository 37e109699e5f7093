#include "ops/patch.h"

#include "cli/failure.h"
#include "layout/layout_writer.h"
#include "ops/guard.h"
#include "patchmap/game_file.h"

namespace quorvel {
namespace {

// The key a value is found by. A data-screen line is read by its first "=", whatever stands
// before it.
std::string_view ReadKey(EntryKind kind, Column column) {
  return kind == EntryKind::kDataScreen ? "=" : WrittenKey(column, true);
}

std::string LineProblem(int line_number, std::string_view key, std::string_view problem) {
  return "Line " + std::to_string(line_number) + ": " + std::string(problem) + " \"" +
         std::string(key) + "\"";
}

constexpr std::size_t kPatchWrites = 1072;

bool FitsCell(std::int64_t value, ValueCell cell) {
  return cell.width == 1 ? value >= -128 && value <= 255 : value >= -32768 && value <= 65535;
}

std::string RangeText(ValueCell cell) { return cell.width == 1 ? "-128..255" : "-32768..65535"; }

class LayoutWalk {
 public:
  explicit LayoutWalk(LayoutReader& reader) : reader_(reader) { writes_.reserve(kPatchWrites); }

  void Skip(int lines) {
    reader_.SkipLines(lines);
    line_number_ += lines;
  }

  void ReadEntry(const MapEntry& entry) {
    reader_.ReadLine(line_);
    const std::string_view line = line_;
    ++line_number_;
    const std::span<const Column> columns = ColumnsOf(entry.kind);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string_view key = ReadKey(entry.kind, columns[i]);
      const std::string_view next_key =
          i + 1 < columns.size() ? ReadKey(entry.kind, columns[i + 1]) : "";
      const KeyedNumber found = KeyedValue(line, key, next_key);
      const ValueCell cell = entry.cells[i];
      switch (found.status) {
        case KeyedNumber::Status::kKeyMissing:
          throw Exception(LineProblem(line_number_, key, "missing key"));
        case KeyedNumber::Status::kNoNumber:
          throw Exception(LineProblem(line_number_, key, "no value for"));
        case KeyedNumber::Status::kFound:
          break;
      }
      if (!FitsCell(found.value, cell)) {
        throw Exception(
            LineProblem(line_number_, key, "value out of range " + RangeText(cell) + " for"));
      }
      writes_.push_back({cell, found.value});
    }
    if (entry.second_offset) writes_.push_back({{*entry.second_offset, 2}, writes_.back().value});
  }

  std::vector<CellWrite> TakeWrites() { return std::move(writes_); }

 private:
  LayoutReader& reader_;
  int line_number_ = 0;
  std::string line_;  // reused from line to line
  std::vector<CellWrite> writes_;
};

}  // namespace

std::vector<CellWrite> ReadLayoutValues(LayoutReader& reader) {
  const PatchMap& map = ThePatchMap();
  LayoutWalk walk(reader);
  walk.Skip(2);  // banner and empty line
  for (const MapEntry& entry : map.header_values) walk.ReadEntry(entry);
  for (const MapSection& section : map.sections) {
    walk.Skip(2);  // empty line and section header
    for (const MapEntry& entry : section.entries) walk.ReadEntry(entry);
  }
  return walk.TakeWrites();
}

int PatchGameFile(const std::string& name, Env& env) {
  const auto body = [&name, &env] {
    LayoutReader reader(env, name);
    GameFile game(env);
    if (reader.Identity() == game.Identity()) throw Exception(std::string(kSameFileMessage));
    const std::vector<CellWrite> writes = ReadLayoutValues(reader);
    reader.Close();
    game.Load();
    for (const CellWrite& write : writes) game.WriteValue(write.cell, write.value);
    game.Store();
    game.Close();
  };
  return RunOperation(env, kExitPatchFailed, body, "GP2.EXE patched succesfully.");
}

}  // namespace quorvel
