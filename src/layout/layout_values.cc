#include "layout/layout_values.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/catalogue.h"
#include "base/failure.h"
#include "layout/layout_check.h"
#include "layout/layout_keys.h"

namespace quorvel {
namespace {

// The keys a line of each kind is read by, in column order. A data-screen line is read by its
// first "=", whatever stands before it.
constexpr LineKeys ReadKeysFor(EntryKind kind) {
  std::array<std::string_view, LineKeys::kMostKeys> keys{};
  const std::span<const Column> columns = ColumnsOf(kind);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    keys[i] = kind == EntryKind::kDataScreen ? "=" : KeyOf(columns[i]);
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
__attribute__((cold)) std::string LineProblem(int line_number, Text problem, std::string_view key,
                                              std::string_view detail = {}) {
  return Said(
      problem,
      {{Slot::kLine, std::to_string(line_number)}, {Slot::kKey, key}, {Slot::kDetail, detail}});
}

constexpr std::size_t kPatchWrites = 1072;

bool FitsCell(std::int64_t value, ValueCell cell) {
  return cell.width == 1 ? value >= -128 && value <= 255 : value >= -32768 && value <= 65535;
}

std::string RangeText(ValueCell cell) { return cell.width == 1 ? "-128..255" : "-32768..65535"; }

// The limit is on bytes, which is what it bounds (a character beyond ASCII takes two to four).
__attribute__((cold)) std::string TooLong(int line_number) {
  return Said(Text::kTooLong, {{Slot::kLine, std::to_string(line_number)},
                               {Slot::kMost, std::to_string(kMaxLineSize)}});
}

// The walk over the layout file's lines, entry by entry. Without findings it stops at the first
// problem, as the patch must; with them it notes each and reads on, as far as it can.
class LayoutWalk {
 public:
  // The values go to `image` when it is given (see ReadLayoutImage), else to TakeWrites(). The
  // warnings go to `warnings`, or with findings to theirs; with neither nothing looks for them.
  LayoutWalk(LayoutReader& reader, LayoutFindings* findings, std::uint8_t* image = nullptr,
             std::vector<std::string>* warnings = nullptr,
             std::optional<MovedLine>* moved = nullptr)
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
        TakeIntoImage(cells[i], *number);
      }
    } else {
      for (; i < cells.size(); ++i) {
        const std::optional<std::int64_t> number = keyed.Number(i);
        if (!number || !FitsCell(*number, cells[i])) break;
        TakeAsWrite(entry, i, *number);
      }
    }
    const bool whole = i == cells.size();
    if (!whole) NoteProblems(entry, keyed, i);
    if (entry.second_offset && whole) {
      // The line's value again (a data-screen line has one).
      if (image_ != nullptr) {
        TakeIntoImage(entry.SecondCell(), *keyed.Number(cells.size() - 1));
      } else {
        CellWrite second = writes_.back();
        second.cell = entry.SecondCell();
        second.second_place = true;
        writes_.push_back(second);
      }
    }
    if (warnings_ == nullptr) return;
    if (!keyed.AsWritten()) WarnOfTyping(entry, line, keyed);
    if (section != nullptr) {
      // The first key read is the one written first, but on data-screen lines ("=").
      const std::size_t key_at =
          entry.kind == EntryKind::kDataScreen ? line.find(KeyOf(Column::kV)) : keyed.KeyAt(0);
      if (const std::optional<int> home =
              shifts_.LookAt(line, key_at, line_number_, *section, index)) {
        NoteMoved(*home);
        Warn(Text::kWarnLabelMoved,
             {{Slot::kLabel, section->entries[index + *home - line_number_].Label()},
              {Slot::kHome, std::to_string(*home)}});
      }
    }
  }

  std::vector<CellWrite> TakeWrites() { return std::move(writes_); }

 private:
  // Takes the value of the entry's cell `column`: into the image for the patch, else as a write
  // with its line for a full check.
  void Take(const MapEntry& entry, std::size_t column, std::int64_t value) {
    if (image_ != nullptr) {
      TakeIntoImage(entry.cells[column], value);
    } else {
      TakeAsWrite(entry, column, value);
    }
  }

  void TakeAsWrite(const MapEntry& entry, std::size_t column, std::int64_t value) {
    writes_.push_back({entry.cells[column], static_cast<std::int32_t>(value), &entry,
                       static_cast<std::uint16_t>(line_number_), static_cast<std::uint8_t>(column),
                       false});
  }

  // Sets the cell's bytes in image_ to `value`, its low 8 or 16 bits.
  void TakeIntoImage(ValueCell cell, std::int64_t value) {
    PutCellBytes(image_ + cell.held, cell, value);
  }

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
        Take(entry, i, found.value);
      } else if (found.status == KeyedNumber::Status::kKeyMissing) {
        Note(
            LineProblem(line_number_, Text::kMissingKey, key, MissingKeyDetail(keyed.Line(), key)));
        // A line with none of its keys is no value line at all (one added or removed above,
        // say): its first key tells that once.
        if (i == 0 && !HasAnyKey(keyed, 1, cells.size())) break;
      } else if (found.status == KeyedNumber::Status::kNoNumber) {
        Note(LineProblem(line_number_, Text::kNoValue, key, NoNumberDetail(found)));
      } else {
        Note(Said(Text::kOutOfRange, {{Slot::kLine, std::to_string(line_number_)},
                                      {Slot::kRange, RangeText(cell)},
                                      {Slot::kKey, key}}));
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
    if (moved_ != nullptr && !*moved_) {
      *moved_ = MovedLine{line_number_, home};
    }
  }

  // A warning of the line being read: `text` with the line's number and `fills`.
  __attribute__((cold)) void Warn(Text text, std::initializer_list<Fill> fills) {
    const std::string number = std::to_string(line_number_);
    std::vector<Fill> all{Fill{Slot::kLine, number}};
    all.insert(all.end(), fills.begin(), fills.end());
    warnings_->push_back(Said(text, all));
  }

  // Of each key of the line that stands on it twice: only its first place is read.
  __attribute__((cold)) void WarnOfKeysTwice(const MapEntry& entry, std::string_view line,
                                             const KeyedLine& keyed) {
    const std::span<const Column> columns = ColumnsOf(entry.kind);
    for (std::size_t j = 0; j < columns.size(); ++j) {
      // A data-screen line is read by its first "=", and written with "v=".
      const std::string_view key = KeyOf(columns[j]);
      const std::size_t first =
          entry.kind == EntryKind::kDataScreen ? line.find(key) : keyed.KeyAt(j);
      if (first == std::string_view::npos) continue;
      if (const std::optional<std::string_view> second = SecondKey(line, key, first)) {
        Warn(Text::kWarnKeyTwice, {{Slot::kKey, key}, {Slot::kSecond, *second}});
      }
    }
  }

  // Of the values the patch would take that likely do not read as typed, and of keys twice.
  __attribute__((cold)) void WarnOfTyping(const MapEntry& entry, std::string_view line,
                                          const KeyedLine& keyed) {
    const std::span<const ValueCell> cells = entry.Cells();
    const LineKeys& keys = ReadKeysOf(entry.kind);
    for (std::size_t j = 0; j < cells.size(); ++j) {
      const KeyedNumber found = keyed.Value(j);
      if (found.status == KeyedNumber::Status::kFound && FitsCell(found.value, cells[j]) &&
          !PlainlyTyped(found)) {
        WarnOfTypo(found, keys[j]);
      }
    }
    if (!keyed.KeysInOrderAlone()) WarnOfKeysTwice(entry, line, keyed);
  }

  void WarnOfTypo(const KeyedNumber& found, std::string_view key) {
    if (const std::optional<std::string_view> typed = SuspectValueText(found)) {
      Warn(
          Text::kWarnReadAs,
          {{Slot::kTyped, *typed}, {Slot::kKey, key}, {Slot::kValue, std::to_string(found.value)}});
    }
  }

  LayoutReader& reader_;
  LayoutFindings* findings_;
  std::vector<std::string>* warnings_;
  std::optional<MovedLine>* moved_;
  int line_number_ = 0;
  bool stopped_ = false;
  std::string line_;  // the storage of a line the reader can't hand out in place
  std::uint8_t* image_;
  std::vector<CellWrite> writes_;
  LineShiftCheck shifts_;
};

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

std::vector<CellWrite> ReadLayoutValues(LayoutReader& reader, LayoutFindings& findings) {
  if (reader.StartsAsNoText()) throw NoLayoutText();
  reader.PassByteOrderMark();
  LayoutWalk walk(reader, &findings);
  WalkLayout(walk);
  return walk.TakeWrites();
}

void ReadLayoutImage(LayoutReader& reader, std::uint8_t* image, std::vector<std::string>* warnings,
                     std::optional<MovedLine>* moved) {
  if (reader.StartsAsNoText()) throw NoLayoutText();
  reader.PassByteOrderMark();
  LayoutWalk walk(reader, nullptr, image, warnings, moved);
  WalkLayout(walk);
}

}  // namespace quorvel
