#include "ops/patch.h"

#include <algorithm>
#include <array>

#include "base/failure.h"
#include "layout/layout_check.h"
#include "layout/layout_writer.h"
#include "ops/guard.h"
#include "patchmap/game_file.h"

namespace quorvel {
namespace {

// The keys a line of each kind is read by, in column order, and an empty key after the last.
// A data-screen line is read by its first "=", whatever stands before it.
using ReadKeys = std::array<std::string_view, 5>;

constexpr ReadKeys ReadKeysFor(EntryKind kind) {
  ReadKeys keys{};
  const std::span<const Column> columns = ColumnsOf(kind);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    keys[i] = kind == EntryKind::kDataScreen ? "=" : WrittenKey(columns[i], true);
  }
  return keys;
}

// Made while the program is compiled.
constexpr auto kReadKeys = TableOfKinds<ReadKeys>(ReadKeysFor);

constexpr const ReadKeys& ReadKeysOf(EntryKind kind) {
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

std::string TooLong(int line_number) {
  return "Line " + std::to_string(line_number) + ": longer than " + std::to_string(kMaxLineSize) +
         " characters";
}

// The walk over the layout file's lines, entry by entry. Without findings it stops at the first
// problem, as the patch must; with them it notes each and reads on, as far as it can.
class LayoutWalk {
 public:
  LayoutWalk(LayoutReader& reader, LayoutFindings* findings)
      : reader_(reader), findings_(findings) {
    writes_.reserve(kPatchWrites);
  }

  void Skip(int lines) {
    for (int i = 0; i < lines && !stopped_; ++i) {
      ++line_number_;
      if (!reader_.SkipLine(kMaxLineSize)) Stop(TooLong(line_number_));
    }
  }

  // `section` and `index` place the entry for the check of moved lines; the header values have
  // no section.
  void ReadEntry(const MapEntry& entry, const MapSection* section = nullptr,
                 std::size_t index = 0) {
    if (stopped_) return;
    const std::optional<std::string_view> read = reader_.ReadLine(line_, kMaxLineSize);
    ++line_number_;
    if (!read) return Stop(TooLong(line_number_));
    const std::string_view line = *read;
    const KeyedLine keyed(line);
    const ReadKeys& keys = ReadKeysOf(entry.kind);
    const std::span<const ValueCell> cells = entry.Cells();
    bool whole = true;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string_view key = keys[i];
      const KeyedNumber found = keyed.Value(key, keys[i + 1]);
      const ValueCell cell = cells[i];
      if (found.status == KeyedNumber::Status::kFound && FitsCell(found.value, cell)) {
        if (findings_ != nullptr) WarnOfTypo(found, key);
        writes_.push_back({cell, static_cast<std::int32_t>(found.value), &entry,
                           static_cast<std::uint16_t>(line_number_), static_cast<std::uint8_t>(i),
                           false});
        continue;
      }
      whole = false;
      if (found.status == KeyedNumber::Status::kKeyMissing) {
        Note(LineProblem(line_number_, key, "missing key"));
        // A line with none of its keys is no value line at all (one added or removed above,
        // say): its first key tells that once.
        if (i == 0 && !HasAnyKey(keyed, keys, 1, cells.size())) break;
      } else if (found.status == KeyedNumber::Status::kNoNumber) {
        Note(LineProblem(line_number_, key, "no value for"));
      } else {
        Note(LineProblem(line_number_, key, "value out of range " + RangeText(cell) + " for"));
      }
    }
    if (entry.second_offset && whole) {
      CellWrite second = writes_.back();
      second.cell = {*entry.second_offset, 2};
      second.second_place = true;
      writes_.push_back(second);
    }
    if (findings_ != nullptr && section != nullptr) {
      if (const std::optional<int> home = shifts_.Look(line, line_number_, *section, index)) {
        Warn("label \"" + std::string(section->entries[index + *home - line_number_].Label()) +
             "\" belongs to line " + std::to_string(*home) +
             ": a line above may be missing or doubled");
      }
    }
  }

  std::vector<CellWrite> TakeWrites() { return std::move(writes_); }

 private:
  // Whether any of the keys [from, to) is on the line.
  static bool HasAnyKey(const KeyedLine& keyed, const ReadKeys& keys, std::size_t from,
                        std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (keyed.Value(keys[i]).status != KeyedNumber::Status::kKeyMissing) return true;
    }
    return false;
  }

  // A problem ends the patch's walk at once; a full check notes it and reads on.
  void Note(std::string problem) {
    if (findings_ == nullptr) throw Exception(std::move(problem));
    findings_->problems.push_back(std::move(problem));
  }

  // A line too long ends every walk: what follows it is not read.
  void Stop(std::string problem) {
    stopped_ = true;
    Note(std::move(problem));
  }

  void Warn(const std::string& what) {
    findings_->warnings.push_back("Line " + std::to_string(line_number_) + ": warning: " + what);
  }

  void WarnOfTypo(const KeyedNumber& found, std::string_view key) {
    if (const std::optional<std::string_view> typed = SuspectValueText(found)) {
      Warn("\"" + std::string(*typed) + "\" after \"" + std::string(key) + "\" is read as " +
           std::to_string(found.value));
    }
  }

  LayoutReader& reader_;
  LayoutFindings* findings_;
  int line_number_ = 0;
  bool stopped_ = false;
  std::string line_;  // the storage of a line the reader can't hand out in place
  std::vector<CellWrite> writes_;
  LineShiftCheck shifts_;
};

}  // namespace

std::vector<CellWrite> ReadLayoutValues(LayoutReader& reader, LayoutFindings* findings) {
  const PatchMap& map = ThePatchMap();
  LayoutWalk walk(reader, findings);
  walk.Skip(2);  // banner and empty line
  for (const MapEntry& entry : map.header_values) walk.ReadEntry(entry);
  for (const MapSection& section : map.sections) {
    walk.Skip(2);  // empty line and section header
    for (std::size_t i = 0; i < section.entries.size(); ++i) {
      walk.ReadEntry(section.entries[i], &section, i);
    }
  }
  return walk.TakeWrites();
}

namespace {

// Opens the layout file and then gp2.exe, as the patch does, and reads the layout file's values
// (with `findings`, every problem and warning too; then gp2.exe is not loaded if there are
// problems, and `use` not called).
template <typename Use>
std::string WithLayoutValues(const std::string& name, Env& env, GameFile::Access access,
                             LayoutFindings* findings, Use use) {
  LayoutReader reader(env, name);
  GameFile game(env, access);
  if (reader.Identity() == game.Identity()) throw Exception(std::string(kSameFileMessage));
  const std::vector<CellWrite> writes = ReadLayoutValues(reader, findings);
  reader.Close();
  if (findings != nullptr && !findings->problems.empty()) return {};
  game.Load();
  std::string text = use(writes, game);
  game.Close();
  return text;
}

// The value a cell holds after `value` is written into it.
std::uint32_t Stored(std::int32_t value, ValueCell cell) {
  return static_cast<std::uint32_t>(value) & (cell.width == 1 ? 0xFFu : 0xFFFFu);
}

std::string Counted(int count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

int PatchGameFile(const std::string& name, Env& env) {
  const auto body = [&name, &env] {
    return WithLayoutValues(name, env, GameFile::Access::kReadWrite, nullptr,
                            [](const std::vector<CellWrite>& writes, GameFile& game) {
                              for (const CellWrite& write : writes) {
                                game.WriteValue(write.cell, write.value);
                              }
                              game.Store();
                              return std::string("GP2.EXE patched succesfully.");
                            });
  };
  return RunOperation(env, kExitPatchFailed, body);
}

std::string PatchPreview(const std::vector<CellWrite>& writes, const GameFile& game,
                         const std::vector<std::string>& warnings) {
  // The write that each cell ends with (several TEXT lines name the same byte): the writes
  // ordered by cell, in file order within one cell, and each group's last one.
  std::vector<std::uint32_t> order(writes.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&writes](std::uint32_t a, std::uint32_t b) {
    return writes[a].cell.offset < writes[b].cell.offset;
  });
  std::vector<const CellWrite*> last_write(writes.size());
  for (std::size_t end = order.size(); end > 0;) {
    const std::uint32_t offset = writes[order[end - 1]].cell.offset;
    const CellWrite* const last = &writes[order[end - 1]];
    for (; end > 0 && writes[order[end - 1]].cell.offset == offset; --end) {
      last_write[order[end - 1]] = last;
    }
  }

  std::string text;
  for (const std::string& warning : warnings) text += warning + "\r\n";
  int changed = 0;
  int overwritten = 0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const CellWrite& write = writes[i];
    if (write.second_place) continue;  // shown on its line, with the line's value
    const std::uint32_t before = game.ReadValue(write.cell);
    const std::uint32_t after = Stored(write.value, write.cell);
    const bool has_second = i + 1 < writes.size() && writes[i + 1].second_place;
    const std::uint32_t second_before = has_second ? game.ReadValue(writes[i + 1].cell) : after;
    const CellWrite& last = *last_write[i];
    if (&last == &write) changed += before != after || second_before != after ? 1 : 0;
    if (before == after && second_before == after) continue;

    const Column column = ColumnsOf(write.entry->kind)[write.column];
    text += "Line " + std::to_string(write.line) + " " + std::string(write.entry->Label()) + " " +
            std::string(WrittenKey(column, true)) + ": " + std::to_string(before) + " -> " +
            std::to_string(after);
    if (second_before != after) {
      text +=
          " (second place: " + std::to_string(second_before) + " -> " + std::to_string(after) + ")";
    }
    if (const std::uint32_t end = Stored(last.value, last.cell); end != after) {
      text +=
          " (overwritten by line " + std::to_string(last.line) + ": " + std::to_string(end) + ")";
      ++overwritten;
    }
    text += "\r\n";
  }
  text += changed == 0 ? "No value would change."
                       : Counted(changed, "value", "values") + " would change.";
  if (overwritten > 0) {
    text += " " + Counted(overwritten, "edit is", "edits are") + " overwritten by a later line.";
  }
  return text;
}

int PreviewPatch(const std::string& name, Env& env) {
  const auto body = [&name, &env] {
    LayoutFindings findings;
    std::string text =
        WithLayoutValues(name, env, GameFile::Access::kReadOnly, &findings,
                         [&findings](const std::vector<CellWrite>& writes, const GameFile& game) {
                           return PatchPreview(writes, game, findings.warnings);
                         });
    if (findings.problems.empty()) return text;
    // A file the patch would refuse: its failure, reported as every problem the file has.
    for (const std::string& line : findings.problems) text += line + "\r\n";
    for (const std::string& line : findings.warnings) text += line + "\r\n";
    const int count = static_cast<int>(findings.problems.size());
    throw Exception(text + Counted(count, "problem", "problems") +
                    ": -p would refuse this file and change nothing.");
  };
  return RunOperation(env, kExitPatchFailed, body);
}

}  // namespace quorvel
