#include "ops/patch.h"

#include <array>

#include "base/failure.h"
#include "layout/layout_writer.h"
#include "ops/guard.h"
#include "patchmap/game_file.h"

namespace quorvel {
namespace {

// The keys a line of each kind is read by, in column order, and an empty key after the last.
// A data-screen line is read by its first "=", whatever stands before it.
using ReadKeys = std::array<std::string_view, 5>;

ReadKeys ReadKeysFor(EntryKind kind) {
  ReadKeys keys;
  const std::span<const Column> columns = ColumnsOf(kind);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    keys[i] = kind == EntryKind::kDataScreen ? "=" : WrittenKey(columns[i], true);
  }
  return keys;
}

const ReadKeys& ReadKeysOf(EntryKind kind) {
  static const auto kReadKeys = TableOfKinds<ReadKeys>(ReadKeysFor);
  return kReadKeys[static_cast<std::size_t>(kind)];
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
    const std::optional<std::string_view> read = reader_.ReadLine(line_, kMaxValueLineSize);
    ++line_number_;
    if (!read) {
      throw Exception("Line " + std::to_string(line_number_) + ": longer than " +
                      std::to_string(kMaxValueLineSize) + " characters");
    }
    const std::string_view line = *read;
    const KeyedLine keyed(line);
    const ReadKeys& keys = ReadKeysOf(entry.kind);
    const std::span<const ValueCell> cells = entry.Cells();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string_view key = keys[i];
      const KeyedNumber found = keyed.Value(key, keys[i + 1]);
      const ValueCell cell = cells[i];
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
      writes_.push_back({cell, static_cast<std::int32_t>(found.value)});
    }
    if (entry.second_offset) writes_.push_back({{*entry.second_offset, 2}, writes_.back().value});
  }

  std::vector<CellWrite> TakeWrites() { return std::move(writes_); }

 private:
  LayoutReader& reader_;
  int line_number_ = 0;
  std::string line_;  // the storage of a line the reader can't hand out in place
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
