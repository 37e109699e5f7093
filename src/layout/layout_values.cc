#include "layout/layout_values.h"

#include <algorithm>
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

// The walk over the layout file's lines, entry by entry. Without findings it ends at the first
// problem, as the patch must: where a line at or above it shows other than the export writes,
// it reads on to the end all the same, to find the slip of lines that likely caused the problem,
// and raises the problem at the end (Finish). With findings it notes each problem and reads on,
// as far as it can.
//
// Where warnings are wanted, each line is held to what the export writes on it (its label field
// and keys, or its fixed text); where every line is, the file holds no slip and nothing more is
// done. From the first line that is not, what each line shows is kept (LineShape), and Finish
// aligns the lines with the layout (FindSlips) to tell the slips.
class LayoutWalk {
 public:
  // The values go to `image` when it is given (see ReadLayoutImage), else to TakeWrites(). The
  // warnings go to `warnings`, or with findings to theirs; with neither nothing looks for them.
  LayoutWalk(LayoutReader& reader, LayoutFindings* findings, std::uint8_t* image = nullptr,
             std::vector<std::string>* warnings = nullptr, std::optional<Slip>* slip = nullptr)
      : reader_(reader),
        findings_(findings),
        warnings_(findings != nullptr ? &findings->warnings : warnings),
        slip_(slip),
        image_(image) {
    if (image_ == nullptr) writes_.reserve(kPatchWrites);
  }

  // Two lines that hold no value (the banner, an empty line, a section header), which the export
  // writes as `first` and `second`: read for what they show of where the lines stand, and for the
  // file's end.
  void Skip(std::string_view first, std::string_view second) {
    for (const std::string_view written : {first, second}) {
      if (Done()) return;
      const std::optional<std::string_view> read = reader_.ReadLine(line_, kMaxLineSize);
      ++line_number_;
      if (!read) return Stop(TooLong(line_number_));
      if (read->empty() && reader_.PassedTheEnd()) return EndsEarly();
      if (warnings_ != nullptr && (!shapes_.empty() || *read != written)) {
        NoteShape(*read, *read == written);
      }
    }
  }

  void ReadEntry(const MapEntry& entry) {
    if (Done()) return;
    const std::optional<std::string_view> read = reader_.ReadLine(line_, kMaxLineSize);
    ++line_number_;
    if (!read) return Stop(TooLong(line_number_));
    const std::string_view line = *read;
    if (line.empty() && reader_.PassedTheEnd()) return EndsEarly();
    const LineKeys& keys = ReadKeysOf(entry.kind);
    const KeyedLine keyed(line, keys);
    if (!pending_) {
      ReadValues(entry, keyed);
    } else if (warnings_ != nullptr) {
      prints_[static_cast<std::size_t>(line_number_ - 1)] = ValuesPrint(entry, keyed);
    }
    if (warnings_ == nullptr) return;
    if (!pending_ && !keyed.AsWritten()) WarnOfTyping(entry, line, keyed);
    // The first key read is the one written first, but on data-screen lines ("=").
    const std::size_t key_at =
        entry.kind == EntryKind::kDataScreen ? line.find(KeyOf(Column::kV)) : keyed.KeyAt(0);
    // Nearly every line shows its label field and then its keys alone, in order (a line of one
    // key with an "=" in its label, as the LIGHTS lines are, is not read as written, but shows
    // them too: no "=" after its key); a line edited otherwise is looked at more closely.
    const bool as_written =
        (LabelFieldAsWritten(line, key_at, entry) &&
         (keyed.AsWritten() || keyed.KeysInOrderAlone() ||
          (keys.size() == 1 &&
           line.find('=', key_at + KeyOf(Column::kV).size()) == std::string_view::npos))) ||
        (shapes_.empty() && ShowsItsEntry(line, entry));
    if (!as_written || !shapes_.empty()) NoteShape(line, as_written);
  }

  // Ends the walk: the slips found, their warnings put among the others in line order. A full
  // check has every problem noted, and the warning of each slip that lies at or above the first
  // problem marked to be told first. The patch's walk raises its first problem, where there is
  // one, the first slip at or above it told in `slip`.
  void Finish() {
    if (!shapes_.empty()) {
      TellSlips(FindSlips(shapes_, std::span(prints_.data(), shapes_.size())));
    }
    if (findings_ != nullptr || !pending_) return;
    throw Exception(std::move(*pending_));
  }

  std::vector<CellWrite> TakeWrites() { return std::move(writes_); }

 private:
  // Whether nothing more is to be read: a line too long, or the file's end, met; or the patch's
  // first problem met with every line up to it as the export writes it (so no slip lies there).
  bool Done() const { return stopped_ || (pending_ && shapes_.empty()); }

  // Holds the line just read to what the export writes on it (`as_written`: it is, as the reading
  // already found), and from the first that is not on, keeps what each line shows.
  // (The table of what the export writes is made only once a line is not as written.)
  void NoteShape(std::string_view line, bool as_written) {
    if (shapes_.empty() && as_written) return;
    const std::array<LineShape, kLayoutLines>& layout = ExpectedShapes();
    const LineShape& expected = layout[static_cast<std::size_t>(line_number_ - 1)];
    if (shapes_.empty()) {
      const LineShape shape = ShapeOf(line);
      if (Unlikeness(expected, shape) == 0) return;
      // The lines above showed what the export writes.
      shapes_.reserve(kLayoutLines);
      shapes_.assign(layout.begin(), layout.begin() + (line_number_ - 1));
      shapes_.push_back(shape);
      return;
    }
    shapes_.push_back(as_written ? expected : ShapeOf(line));
  }

  // Puts the warning of each slip among the warnings of typing, in line order (a slip's before
  // those of its line), and marks those of the slips at or above the first problem: for -d, to
  // be told first; for the patch, the first of them in `slip_`.
  __attribute__((cold)) void TellSlips(const std::vector<Slip>& slips) {
    std::vector<const Slip*> order;
    for (const Slip& slip : slips) order.push_back(&slip);
    std::stable_sort(order.begin(), order.end(),
                     [](const Slip* a, const Slip* b) { return a->line < b->line; });
    const auto first_cause = [this](const Slip& slip) {
      return first_problem_line_ != 0 && slip.Moves() && slip.from <= first_problem_line_;
    };
    std::vector<std::string> merged;
    merged.reserve(warnings_->size() + order.size());
    std::size_t typed = 0;
    for (const Slip* slip : order) {
      while (typed < warnings_->size() && warning_lines_[typed] < slip->line) {
        merged.push_back(std::move((*warnings_)[typed++]));
      }
      if (findings_ != nullptr && first_cause(*slip))
        findings_->told_first.push_back(merged.size());
      merged.push_back(SlipWarning(*slip));
    }
    while (typed < warnings_->size()) merged.push_back(std::move((*warnings_)[typed++]));
    *warnings_ = std::move(merged);
    if (slip_ != nullptr) {
      for (const Slip& slip : slips) {
        if (!first_cause(slip)) continue;
        *slip_ = slip;
        break;
      }
    }
  }

  // Reads the line's values: nearly every line has each of them there and fitting its cell. The
  // patch's go to the image, a full check's are kept with their lines.
  void ReadValues(const MapEntry& entry, const KeyedLine& keyed) {
    const std::span<const ValueCell> cells = entry.Cells();
    std::size_t i = 0;
    std::uint32_t print = 0;
    if (image_ != nullptr) {
      for (; i < cells.size(); ++i) {
        const std::optional<std::int64_t> number = keyed.Number(i);
        if (!number || !FitsCell(*number, cells[i])) break;
        TakeIntoImage(cells[i], *number);
        print = Printed(print, *number);
      }
    } else {
      for (; i < cells.size(); ++i) {
        const std::optional<std::int64_t> number = keyed.Number(i);
        if (!number || !FitsCell(*number, cells[i])) break;
        TakeAsWrite(entry, i, *number);
        print = Printed(print, *number);
      }
    }
    prints_[static_cast<std::size_t>(line_number_ - 1)] = print;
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
  }

  // The line's numbers, as far as they are read and fit, in one word: two lines alike in their
  // labels and keys whose words are the same are taken for a line and its copy.
  static std::uint32_t Printed(std::uint32_t print, std::int64_t number) {
    return print * 31 + static_cast<std::uint32_t>(number);
  }
  __attribute__((cold)) static std::uint32_t ValuesPrint(const MapEntry& entry,
                                                         const KeyedLine& keyed) {
    std::uint32_t print = 0;
    for (std::size_t i = 0; i < entry.Cells().size(); ++i) {
      const std::optional<std::int64_t> number = keyed.Number(i);
      if (!number || !FitsCell(*number, entry.Cells()[i])) break;
      print = Printed(print, *number);
    }
    return print;
  }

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
    // A line with none of its keys is no value line at all (one added or removed above, say):
    // its first key tells that once, and the others only where they stand as typed ("Y=").
    const bool none = first == 0 && !HasAnyKey(keyed, 0, cells.size());
    for (std::size_t i = first; i < cells.size(); ++i) {
      const ValueCell cell = cells[i];
      const KeyedNumber found = keyed.Value(i);
      const std::string_view key = keys[i];
      if (found.status == KeyedNumber::Status::kFound && FitsCell(found.value, cell)) {
        Take(entry, i, found.value);
      } else if (found.status == KeyedNumber::Status::kKeyMissing) {
        // A data-screen line is read by its first "=", but a line with none is told the key to
        // type, the one the export writes.
        const std::string_view typed_key =
            entry.kind == EntryKind::kDataScreen ? KeyOf(Column::kV) : key;
        const std::string detail = MissingKeyDetail(keyed.Line(), typed_key);
        if (none && i > 0 && detail.empty()) continue;
        Note(LineProblem(line_number_, Text::kMissingKey, typed_key, detail));
      } else if (found.status == KeyedNumber::Status::kNoNumber) {
        Note(LineProblem(line_number_, Text::kNoValue, key, NoNumberDetail(found)));
      } else {
        // The number as typed: from its first digit or sign to where its reading stopped.
        const std::size_t start = found.text.find_first_not_of(' ');
        Note(Said(Text::kOutOfRange,
                  {{Slot::kLine, std::to_string(line_number_)},
                   {Slot::kRange, RangeText(cell)},
                   {Slot::kKey, key},
                   {Slot::kTyped, found.text.substr(start, found.number_end - start)}}));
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

  // A full check notes every problem; the patch keeps its first, which ends its reading of
  // values (Finish raises it).
  __attribute__((cold)) void Note(std::string problem) {
    if (first_problem_line_ == 0) first_problem_line_ = line_number_;
    if (findings_ != nullptr) {
      findings_->problems.push_back(std::move(problem));
    } else if (!pending_) {
      pending_ = std::move(problem);
    }
  }

  // A line too long ends every walk: what follows it is not read.
  __attribute__((cold)) void Stop(std::string problem) {
    stopped_ = true;
    Note(std::move(problem));
  }

  // The line being read lies past the file's end: one problem says where the file ends, and
  // where a Ctrl-Z ended it, that too (an old editor may have put one there).
  __attribute__((cold)) void EndsEarly() {
    const std::string last = std::to_string(line_number_ - 1);
    Stop(line_number_ == 1        ? Said(Text::kFileIsEmpty)
         : reader_.EndedAtCtrlZ() ? Said(Text::kFileEndsAtCtrlZ, {{Slot::kLine, last}})
                                  : Said(Text::kFileEndsEarly, {{Slot::kLine, last}}));
  }

  // A warning of the line being read: `text` with the line's number and `fills`.
  __attribute__((cold)) void Warn(Text text, std::initializer_list<Fill> fills) {
    const std::string number = std::to_string(line_number_);
    std::vector<Fill> all{Fill{Slot::kLine, number}};
    all.insert(all.end(), fills.begin(), fills.end());
    warnings_->push_back(Said(text, all));
    warning_lines_.push_back(line_number_);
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
  std::vector<int> warning_lines_;  // the line of each warning
  std::optional<Slip>* slip_;
  int line_number_ = 0;
  bool stopped_ = false;
  std::string line_;  // the storage of a line the reader can't hand out in place
  std::uint8_t* image_;
  std::vector<CellWrite> writes_;
  std::vector<LineShape> shapes_;  // what each line shows, from the first not as written; or none
  std::array<std::uint32_t, kLayoutLines> prints_{};  // each value line's numbers (Printed)
  int first_problem_line_ = 0;                        // the line of the first problem, 0 for none
  std::optional<std::string> pending_;  // the patch's first problem, which Finish raises
};

// Walks the whole layout file, line by line in map order, and ends the walk.
void WalkLayout(LayoutWalk& walk) {
  const PatchMap& map = ThePatchMap();
  walk.Skip(Pattern(Text::kBanner), "");
  // The header values stand before every section, as if in one of their own.
  for (const MapEntry& entry : map.header_values) walk.ReadEntry(entry);
  for (const MapSection& section : map.sections) {
    walk.Skip("", section.header);
    for (const MapEntry& entry : section.entries) walk.ReadEntry(entry);
  }
  walk.Finish();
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
                     std::optional<Slip>* slip) {
  if (reader.StartsAsNoText()) throw NoLayoutText();
  reader.PassByteOrderMark();
  LayoutWalk walk(reader, nullptr, image, warnings, slip);
  WalkLayout(walk);
}

}  // namespace quorvel
