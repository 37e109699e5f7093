#include "ops/patch.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "base/failure.h"
#include "layout/layout_check.h"
#include "layout/layout_writer.h"
#include "ops/guard.h"
#include "ops/original_copy.h"
#include "patchmap/game_file.h"

namespace quorvel {
namespace {

// The keys a line of each kind is read by, in column order. A data-screen line is read by its
// first "=", whatever stands before it.
constexpr LineKeys ReadKeysFor(EntryKind kind) {
  std::array<std::string_view, LineKeys::kMostKeys> keys{};
  const std::span<const Column> columns = ColumnsOf(kind);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    keys[i] = kind == EntryKind::kDataScreen ? "=" : WrittenKey(columns[i], true);
  }
  return LineKeys(std::span(keys.data(), columns.size()));
}

// Made while the program is compiled.
constexpr auto kReadKeys = TableOfKinds<LineKeys>(ReadKeysFor);

constexpr const LineKeys& ReadKeysOf(EntryKind kind) {
  return kReadKeys[static_cast<std::size_t>(kind)];
}

// The problem and warning paths are marked cold: compiled small, and out of the way of the
// reading of sound lines.
__attribute__((cold)) std::string LineProblem(int line_number, std::string_view key,
                                              std::string_view problem) {
  return "Line " + std::to_string(line_number) + ": " + std::string(problem) + " \"" +
         std::string(key) + "\"";
}

constexpr std::size_t kPatchWrites = 1072;

bool FitsCell(std::int64_t value, ValueCell cell) {
  return cell.width == 1 ? value >= -128 && value <= 255 : value >= -32768 && value <= 65535;
}

std::string RangeText(ValueCell cell) { return cell.width == 1 ? "-128..255" : "-32768..65535"; }

// The limit is on bytes, which is what it bounds (a character beyond ASCII takes two to four).
__attribute__((cold)) std::string TooLong(int line_number) {
  return "Line " + std::to_string(line_number) + ": longer than " + std::to_string(kMaxLineSize) +
         " bytes";
}

// The walk over the layout file's lines, entry by entry. Without findings it stops at the first
// problem, as the patch must; with them it notes each and reads on, as far as it can.
class LayoutWalk {
 public:
  // The values go to `image` when it is given (see ReadLayoutImage), else to TakeWrites(). The
  // warnings go to `warnings`, or with findings to theirs; with neither nothing looks for them.
  LayoutWalk(LayoutReader& reader, LayoutFindings* findings, std::uint8_t* image = nullptr,
             std::vector<std::string>* warnings = nullptr, std::string* moved = nullptr)
      : reader_(reader),
        findings_(findings),
        warnings_(findings != nullptr ? &findings->warnings : warnings),
        moved_(moved),
        image_(image) {
    if (image_ == nullptr) writes_.reserve(kPatchWrites);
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
    const std::span<const ValueCell> cells = entry.Cells();
    const LineKeys& keys = ReadKeysOf(entry.kind);
    const KeyedLine keyed(line, keys);
    // Nearly every line: each value there and fitting its cell. The patch's go to the image,
    // a full check's are kept with their lines.
    std::size_t i = 0;
    if (image_ != nullptr) {
      for (; i < cells.size(); ++i) {
        const std::optional<std::int64_t> number = keyed.Number(i);
        if (!number || !FitsCell(*number, cells[i])) break;
        Put(cells[i], *number);
      }
    } else {
      for (; i < cells.size(); ++i) {
        const std::optional<std::int64_t> number = keyed.Number(i);
        if (!number || !FitsCell(*number, cells[i])) break;
        Keep(entry, i, *number);
      }
    }
    const bool whole = i == cells.size();
    if (!whole) NoteProblems(entry, keyed, i);
    if (entry.second_offset && whole) {
      // The line's value again (a data-screen line has one).
      if (image_ != nullptr) {
        Put(entry.SecondCell(), *keyed.Number(cells.size() - 1));
      } else {
        CellWrite second = writes_.back();
        second.cell = entry.SecondCell();
        second.second_place = true;
        writes_.push_back(second);
      }
    }
    if (warnings_ == nullptr) return;
    for (std::size_t j = 0; j < cells.size(); ++j) {  // of the values the patch would take
      const KeyedNumber found = keyed.Value(j);
      if (found.status == KeyedNumber::Status::kFound && FitsCell(found.value, cells[j]) &&
          !PlainlyTyped(found)) {
        WarnOfTypo(found, keys[j]);
      }
    }
    if (section != nullptr) {
      // The first key read is the one written first, but on data-screen lines ("=").
      const std::size_t key_at = entry.kind == EntryKind::kDataScreen
                                     ? line.find(WrittenKey(Column::kV, true))
                                     : keyed.KeyAt(0);
      if (const std::optional<int> home =
              shifts_.LookAt(line, key_at, line_number_, *section, index)) {
        NoteMoved(*home);
        Warn("label \"" + std::string(section->entries[index + *home - line_number_].Label()) +
             "\" belongs to line " + std::to_string(*home) +
             ": a line above may be missing or doubled");
      }
    }
  }

  std::vector<CellWrite> TakeWrites() { return std::move(writes_); }

 private:
  void Add(const MapEntry& entry, std::size_t column, std::int64_t value) {
    if (image_ != nullptr) {
      Put(entry.cells[column], value);
    } else {
      Keep(entry, column, value);
    }
  }

  void Keep(const MapEntry& entry, std::size_t column, std::int64_t value) {
    writes_.push_back({entry.cells[column], static_cast<std::int32_t>(value), &entry,
                       static_cast<std::uint16_t>(line_number_), static_cast<std::uint8_t>(column),
                       false});
  }

  // Sets the cell's bytes in image_ to `value`.
  void Put(ValueCell cell, std::int64_t value) { PutCellBytes(image_ + cell.held, cell, value); }

  // The problems of a line from column `first` on, which has one; the values there that fit are
  // taken all the same (of use only to a full check, which goes on).
  __attribute__((cold)) void NoteProblems(const MapEntry& entry, const KeyedLine& keyed,
                                          std::size_t first) {
    const std::span<const ValueCell> cells = entry.Cells();
    const LineKeys& keys = ReadKeysOf(entry.kind);
    for (std::size_t i = first; i < cells.size(); ++i) {
      const ValueCell cell = cells[i];
      const KeyedNumber found = keyed.Value(i);
      const std::string_view key = keys[i];
      if (found.status == KeyedNumber::Status::kFound && FitsCell(found.value, cell)) {
        Add(entry, i, found.value);
      } else if (found.status == KeyedNumber::Status::kKeyMissing) {
        Note(LineProblem(line_number_, key, "missing key"));
        // A line with none of its keys is no value line at all (one added or removed above,
        // say): its first key tells that once.
        if (i == 0 && !HasAnyKey(keyed, 1, cells.size())) break;
      } else if (found.status == KeyedNumber::Status::kNoNumber) {
        Note(LineProblem(line_number_, key, "no value for"));
      } else {
        Note(LineProblem(line_number_, key, "value out of range " + RangeText(cell) + " for"));
      }
    }
  }

  // Whether any of the keys [from, to) is on the line.
  static bool HasAnyKey(const KeyedLine& keyed, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (keyed.KeyAt(i) != std::string_view::npos) return true;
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

  // Keeps the first line that seems to have moved above every problem, which the warning about
  // to be given for it tells: the likely cause of the problems below.
  __attribute__((cold)) void NoteMoved(int home) {
    if (findings_ != nullptr && !findings_->first_moved && findings_->problems.empty()) {
      findings_->first_moved = warnings_->size();
    }
    if (moved_ != nullptr && moved_->empty()) {
      *moved_ = Spelled("Line @ holds the label of line @",
                        {std::to_string(line_number_), std::to_string(home)});
    }
  }

  __attribute__((cold)) void Warn(const std::string& what) {
    warnings_->push_back("Line " + std::to_string(line_number_) + ": warning: " + what);
  }

  void WarnOfTypo(const KeyedNumber& found, std::string_view key) {
    if (const std::optional<std::string_view> typed = SuspectValueText(found)) {
      Warn("\"" + std::string(*typed) + "\" after \"" + std::string(key) + "\" is read as " +
           std::to_string(found.value));
    }
  }

  LayoutReader& reader_;
  LayoutFindings* findings_;
  std::vector<std::string>* warnings_;
  std::string* moved_;
  int line_number_ = 0;
  bool stopped_ = false;
  std::string line_;  // the storage of a line the reader can't hand out in place
  std::uint8_t* image_;
  std::vector<CellWrite> writes_;
  LineShiftCheck shifts_;
};

}  // namespace

namespace {

// Walks the whole layout file, line by line in map order.
void WalkLayout(LayoutWalk& walk) {
  const PatchMap& map = ThePatchMap();
  walk.Skip(2);  // banner and empty line
  for (const MapEntry& entry : map.header_values) walk.ReadEntry(entry);
  for (const MapSection& section : map.sections) {
    walk.Skip(2);  // empty line and section header
    for (std::size_t i = 0; i < section.entries.size(); ++i) {
      walk.ReadEntry(section.entries[i], &section, i);
    }
  }
}

}  // namespace

std::vector<CellWrite> ReadLayoutValues(LayoutReader& reader, LayoutFindings* findings) {
  if (reader.StartsAsNoText()) throw NoLayoutText();
  LayoutWalk walk(reader, findings);
  WalkLayout(walk);
  return walk.TakeWrites();
}

void ReadLayoutImage(LayoutReader& reader, std::uint8_t* image, std::vector<std::string>* warnings,
                     std::string* moved) {
  if (reader.StartsAsNoText()) throw NoLayoutText();
  LayoutWalk walk(reader, nullptr, image, warnings, moved);
  WalkLayout(walk);
}

namespace {

// Runs `read`, a reading of the layout file `name`, and returns what it does; a file that is no
// text at all is refused in one line that names it, rather than a problem for every line.
template <typename Read>
auto ReadingLayout(const std::string& name, Read read) {
  try {
    return read();
  } catch (const NoLayoutText&) {
    throw Exception(NoLayoutFileMessage(name));
  }
}

// Opens the layout file and then gp2.exe, as the patch does, and reads the layout file's values
// (with `findings`, every problem and warning too; then gp2.exe is not loaded if there are
// problems, and `use` not called).
template <typename Use>
std::string WithLayoutValues(const std::string& name, Env& env, GameFile::Access access,
                             LayoutFindings* findings, Use use) {
  const FileRole game_role =
      access == GameFile::Access::kReadOnly ? FileRole::kGameToRead : FileRole::kGameToPatch;
  std::optional<LayoutReader> reader;
  OnFile(env, FileRole::kLayoutToRead, name, [&] { reader.emplace(env, name); });
  std::optional<GameFile> game;
  OnFile(env, game_role, kGameFileName, [&] { game.emplace(env, access); });
  if (reader->Identity() == game->Identity()) throw Exception(std::string(kSameFileMessage));
  const std::vector<CellWrite> writes = OnFile(env, FileRole::kLayoutToRead, name, [&] {
    std::vector<CellWrite> read =
        ReadingLayout(name, [&] { return ReadLayoutValues(*reader, findings); });
    reader->Close();
    return read;
  });
  if (findings != nullptr && !findings->problems.empty()) return {};
  return OnFile(env, game_role, game->Name(), [&] {
    game->Load();
    std::string text = use(writes, *game);
    game->Close();
    return text;
  });
}

std::string Counted(int count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

namespace {

// The line after the first problem of a layout file the patch refuses: that the game is unchanged
// and how to see every problem; where a line above it seems to have moved (`moved`), that first,
// as the likely slip.
__attribute__((cold)) std::string RefusalHint(const std::string& moved, const std::string& game,
                                              const std::string& name) {
  const bool quoted = name.find_first_of(" \t") != std::string::npos;
  const std::string typed = quoted ? Spelled("\"@\"", {name}) : name;
  if (moved.empty()) {
    return Spelled("@ is unchanged; quorvel -d @ lists every problem.", {game, typed});
  }
  return Spelled(
      "@, so a line above it may be missing or doubled; @ is unchanged, and quorvel -d @ "
      "lists every problem.",
      {moved, game, typed});
}

}  // namespace

int PatchGameFile(const std::string& name, Env& env) {
  const auto body = [&name, &env] {
    // Each step's failure names its file (OnFile).
    std::optional<LayoutReader> reader;
    OnFile(env, FileRole::kLayoutToRead, name, [&] { reader.emplace(env, name); });
    std::optional<GameFile> game;
    OnFile(env, FileRole::kGameToPatch, kGameFileName,
           [&] { game.emplace(env, GameFile::Access::kReadWrite); });
    if (reader->Identity() == game->Identity()) throw Exception(std::string(kSameFileMessage));
    // The values go straight to an image of the loaded stretches, which gp2.exe's own bytes
    // join once the whole layout file is read: no list of 1,072 writes, and the file's problems
    // still come before gp2.exe's.
    const auto image = std::make_unique_for_overwrite<std::uint8_t[]>(HeldBytes());
    std::vector<std::string> warnings;  // -d's, repeated before the success line
    std::string moved;                  // a line above the first problem that seems to have moved
    OnFile(env, FileRole::kLayoutToRead, name, [&] {
      ReadingLayout(name, [&] {
        try {
          ReadLayoutImage(*reader, image.get(), &warnings, &moved);
        } catch (EInOutError&) {
          throw;
        } catch (Exception& problem) {
          problem.SetHint(RefusalHint(moved, game->Name(), name));
          throw;
        }
        return 0;
      });
      reader->Close();
    });
    OnFile(env, FileRole::kGameToPatch, game->Name(), [&] {
      game->Load();
      game->TakeCells(image.get());
    });
    // Only now, with the whole layout file read and gp2.exe found to hold every cell: a file the
    // patch refuses makes no copy.
    const bool kept = KeepOriginalCopy(env, *game);
    OnFile(env, FileRole::kGameToPatch, game->Name(), [&] {
      game->Store();
      game->Close();
    });
    return SuccessText(warnings, "GP2.EXE patched succesfully.",
                       kept ? CopyKeptLine(game->Name()) : std::string());
  };
  return RunOperation(env, kExitPatchFailed, body);
}

namespace {

// What -d says of a line whose value stays while its second place, now `second`, would become
// the line's `value`.
__attribute__((cold)) std::string SecondPlaceOnly(std::uint32_t value, std::uint32_t second) {
  return Spelled("@ stays (its second place, @, becomes @: every patch sets it)",
                 {std::to_string(value), std::to_string(second), std::to_string(value)});
}

}  // namespace

std::string PatchPreview(const std::vector<CellWrite>& writes, const GameFile& game,
                         const std::vector<std::string>& warnings) {
  // Which writes are the last to their cell (several TEXT lines name the same byte): from the
  // end, the first write met of each cell.
  std::vector<std::uint8_t> last(writes.size(), 1);
  std::vector<std::uint64_t> written((HeldBytes() + 63) / 64);  // a bit a byte
  for (std::size_t i = writes.size(); i-- > 0;) {
    const std::uint16_t held = writes[i].cell.held;
    if (held == kNotHeld) continue;  // none of the map's cells
    const std::uint64_t bit = std::uint64_t{1} << (held % 64);
    last[i] = (written[held / 64] & bit) == 0;
    written[held / 64] |= bit;
  }
  // The write a cell ends with, for one overwritten: rare, so looked for when needed.
  const auto last_write = [&writes, &last](std::size_t i) -> const CellWrite& {
    std::size_t j = i;
    while (!last[j] || writes[j].cell.offset != writes[i].cell.offset) ++j;
    return writes[j];
  };

  // The map's own cells are reached at once.
  const auto value_of = [&game](ValueCell cell) {
    return cell.held != kNotHeld ? game.HeldValue(cell) : game.ReadValue(cell);
  };
  std::string text;
  for (const std::string& warning : warnings) text += warning + "\r\n";
  int changed = 0;
  int seconds_only = 0;  // lines whose value stays, but not their second place
  int overwritten = 0;
  const std::size_t count = writes.size();
  for (std::size_t i = 0; i < count; ++i) {
    const CellWrite& write = writes[i];
    if (write.second_place) continue;  // shown on its line, with the line's value
    const std::uint32_t before = value_of(write.cell);
    const std::uint32_t after = CellBits(write.cell, write.value);
    const bool has_second = i + 1 < count && writes[i + 1].second_place;
    const std::uint32_t second_before = has_second ? value_of(writes[i + 1].cell) : after;
    const bool value_changes = before != after;
    if (!value_changes && second_before == after) continue;
    if (last[i] != 0) ++(value_changes ? changed : seconds_only);

    const Column column = ColumnsOf(write.entry->kind)[write.column];
    text += "Line " + std::to_string(write.line) + " " + std::string(write.entry->Label()) + " " +
            std::string(WrittenKey(column, true)) + ": ";
    if (!value_changes) {
      // No edit of the player's: the second place every patch sets to its line's value, which
      // differs only in a game never patched before.
      text += SecondPlaceOnly(after, second_before);
    } else {
      text += std::to_string(before) + " -> " + std::to_string(after);
      if (second_before != after) {
        text += " (second place: " + std::to_string(second_before) + " -> " +
                std::to_string(after) + ")";
      }
    }
    if (!last[i]) {
      const CellWrite& final_write = last_write(i);
      if (const std::uint32_t end = CellBits(final_write.cell, final_write.value); end != after) {
        text += " (overwritten by line " + std::to_string(final_write.line) + ": " +
                std::to_string(end) + ")";
        ++overwritten;
      }
    }
    text += "\r\n";
  }
  text += changed == 0 ? "No value would change"
                       : Counted(changed, "value", "values") + " would change";
  if (seconds_only > 0) {
    text +=
        Spelled(changed == 0 ? " but @, which every patch sets" : ", and @, which every patch sets",
                {Counted(seconds_only, "second place", "second places")});
    text += " (a game never patched before shows them)";
  }
  text += ".";
  if (overwritten > 0) {
    text += " " + Counted(overwritten, "edit is", "edits are") + " overwritten by a later line.";
  }
  return text;
}

namespace {

// Raises, after the `preview`, the refusal the patch would meet at the copy of the game it keeps
// (CheckedOriginalCopy), where it would meet one; a failure to look is raised as it is.
__attribute__((cold)) void RefusedCopyAfter(const std::string& preview, Env& env,
                                            const GameFile& game) {
  try {
    CheckedOriginalCopy(env, game);
  } catch (const EInOutError&) {
    throw;
  } catch (const Exception& refusal) {
    throw Exception(Spelled("@\r\n@\r\n-p would refuse to patch @ while it stands there.",
                            {preview, refusal.Message(), game.Name()}));
  }
}

}  // namespace

int PreviewPatch(const std::string& name, Env& env) {
  const auto body = [&name, &env] {
    LayoutFindings findings;
    std::string text =
        WithLayoutValues(name, env, GameFile::Access::kReadOnly, &findings,
                         [&](const std::vector<CellWrite>& writes, const GameFile& game) {
                           std::string preview = PatchPreview(writes, game, findings.warnings);
                           RefusedCopyAfter(preview, env, game);
                           return preview;
                         });
    if (findings.problems.empty()) return text;
    // A file the patch would refuse: its failure, reported as every problem the file has, the
    // first kMostProblemsListed of them by their lines (a file far from a layout file has one
    // on nearly every line).
    // A line that seems to have moved above them all comes first: it likely explains the rest.
    if (findings.first_moved) text += findings.warnings[*findings.first_moved] + "\r\n";
    const std::size_t listed = std::min(findings.problems.size(), kMostProblemsListed);
    for (std::size_t i = 0; i < listed; ++i) text += findings.problems[i] + "\r\n";
    if (findings.problems.size() > listed) {
      text += "... and " + std::to_string(findings.problems.size() - listed) + " more\r\n";
    }
    for (std::size_t i = 0; i < findings.warnings.size(); ++i) {
      if (i != findings.first_moved) text += findings.warnings[i] + "\r\n";
    }
    const int count = static_cast<int>(findings.problems.size());
    throw Exception(text + Counted(count, "problem", "problems") +
                    ": -p would refuse this file and change nothing.");
  };
  return RunOperation(env, kExitPatchFailed, body);
}

}  // namespace quorvel
