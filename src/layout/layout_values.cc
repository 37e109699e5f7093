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

// The line a fixed text belongs on: the banner's, or a section header's.
struct FixedText {
  std::string_view text;
  int line;
};

// The banner and each section's header.
constexpr std::size_t kFixedTextCount = 1 + std::tuple_size_v<decltype(PatchMap::sections)>;

// The banner and every section header, with their lines.
std::array<FixedText, kFixedTextCount> FixedTexts(const PatchMap& map) {
  std::array<FixedText, kFixedTextCount> texts{FixedText{Pattern(Text::kBanner), 1}};
  int line = 4;  // the banner, an empty line, the two header values
  for (std::size_t i = 0; i < map.sections.size(); ++i) {
    line += 2;  // an empty line, the header
    texts[i + 1] = {map.sections[i].header, line};
    line += static_cast<int>(map.sections[i].entries.size());
  }
  return texts;
}

// The walk over the layout file's lines, entry by entry. Without findings it ends at the first
// problem, as the patch must: it reads on from there only to see whether a line above the
// problem seems to have moved, which would be the likely slip, and raises the problem at the end
// (Finish). With findings it notes each problem and reads on, as far as it can.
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
        image_(image),
        fixed_texts_(FixedTexts(ThePatchMap())) {
    if (image_ == nullptr) writes_.reserve(kPatchWrites);
  }

  // Lines that hold no value (the banner, an empty line, a section header): read for what a fixed
  // text on them tells of where the lines stand, and for the file's end.
  void Skip(int lines) {
    for (int i = 0; i < lines && !Done(); ++i) {
      const std::optional<std::string_view> read = reader_.ReadLine(line_, kMaxLineSize);
      ++line_number_;
      if (!read) return Stop(TooLong(line_number_));
      if (read->empty() && reader_.PassedTheEnd()) return EndsEarly();
      if (warnings_ != nullptr) LookAtFixedText(*read);
    }
  }

  // `section` and `index` place the entry, for the check of moved lines.
  void ReadEntry(const MapEntry& entry, const MapSection& section, std::size_t index) {
    if (Done()) return;
    const std::optional<std::string_view> read = reader_.ReadLine(line_, kMaxLineSize);
    ++line_number_;
    if (!read) return Stop(TooLong(line_number_));
    const std::string_view line = *read;
    if (line.empty() && reader_.PassedTheEnd()) return EndsEarly();
    const LineKeys& keys = ReadKeysOf(entry.kind);
    const KeyedLine keyed(line, keys);
    if (!pending_) ReadValues(entry, keyed);
    if (warnings_ == nullptr) return;
    if (!pending_ && !keyed.AsWritten()) WarnOfTyping(entry, line, keyed);
    if (line.size() <= kLongestFixedText && LookAtFixedText(line)) return;
    // The first key read is the one written first, but on data-screen lines ("=").
    const std::size_t key_at =
        entry.kind == EntryKind::kDataScreen ? line.find(KeyOf(Column::kV)) : keyed.KeyAt(0);
    if (const std::optional<MovedLine> move =
            shifts_.LookAt(line, key_at, line_number_, section, index)) {
      const MapEntry& home = section.entries[index + move->home - line_number_];
      Moved(*move, Said(Text::kWhatLabel, {{Slot::kLabel, home.Label()}}));
    }
  }

  // Ends the walk. A full check has every problem noted, and the warning of a line that seems to
  // have moved where the slip lies above the first problem marked first. The patch's walk raises
  // its first problem, where there is one, a moved line above it told in `moved`.
  void Finish() {
    const bool moved_first =
        first_move_ && first_problem_line_ != 0 && first_move_->from <= first_problem_line_;
    if (findings_ != nullptr) {
      if (moved_first) findings_->first_moved = first_move_warning_;
      return;
    }
    if (!pending_) return;
    if (moved_first && moved_ != nullptr) *moved_ = first_move_;
    throw Exception(std::move(*pending_));
  }

  std::vector<CellWrite> TakeWrites() { return std::move(writes_); }

 private:
  static constexpr std::size_t kLongestFixedText = 13;  // "SVGA DISTANCE"

  // Whether nothing more is to be read: a line too long, or the file's end, met; or the patch's
  // first problem met and the question of a line moved above it settled, by a move seen or by a
  // line seen in its place at or below the problem (any move later lies below it).
  bool Done() const {
    return stopped_ || (pending_ && (first_move_ || shifts_.LastInPlace() >= first_problem_line_));
  }

  // Reads the line's values: nearly every line has each of them there and fitting its cell. The
  // patch's go to the image, a full check's are kept with their lines.
  void ReadValues(const MapEntry& entry, const KeyedLine& keyed) {
    const std::span<const ValueCell> cells = entry.Cells();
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
  }

  // Whether `line` is a fixed text, and then what it tells of where the lines stand.
  bool LookAtFixedText(std::string_view line) {
    if (line.size() > kLongestFixedText) return false;
    for (const FixedText& fixed : fixed_texts_) {
      if (line != fixed.text) continue;
      if (const std::optional<MovedLine> move = shifts_.LookAtHome(line_number_, fixed.line)) {
        Moved(*move, Said(Text::kWhatText, {{Slot::kTyped, line}}));
      }
      return true;
    }
    return false;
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

  // Warns of the line that seems to have moved (`what` says what it holds), and keeps the first
  // such: where the slip lies above the first problem, it is the problem's likely cause.
  __attribute__((cold)) void Moved(const MovedLine& move, const std::string& what) {
    Warn(Text::kWarnMoved, {{Slot::kWhat, what},
                            {Slot::kHome, std::to_string(move.home)},
                            {Slot::kSlip, SlipWords(move)}});
    if (!first_move_) {
      first_move_ = move;
      first_move_warning_ = warnings_->size() - 1;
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
  std::array<FixedText, kFixedTextCount> fixed_texts_;
  int first_problem_line_ = 0;           // the line of the first problem, 0 for none
  std::optional<std::string> pending_;   // the patch's first problem, which Finish raises
  std::optional<MovedLine> first_move_;  // the first line that seems to have moved
  std::size_t first_move_warning_ = 0;   // its warning's place among the warnings
};

// Walks the whole layout file, line by line in map order, and ends the walk.
void WalkLayout(LayoutWalk& walk) {
  const PatchMap& map = ThePatchMap();
  walk.Skip(2);  // banner and empty line
  // The header values stand before every section, as if in one of their own.
  const MapSection header_values{{}, map.header_values};
  for (std::size_t i = 0; i < header_values.entries.size(); ++i) {
    walk.ReadEntry(header_values.entries[i], header_values, i);
  }
  for (const MapSection& section : map.sections) {
    walk.Skip(2);  // empty line and section header
    for (std::size_t i = 0; i < section.entries.size(); ++i) {
      walk.ReadEntry(section.entries[i], section, i);
    }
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
                     std::optional<MovedLine>* moved) {
  if (reader.StartsAsNoText()) throw NoLayoutText();
  reader.PassByteOrderMark();
  LayoutWalk walk(reader, nullptr, image, warnings, moved);
  WalkLayout(walk);
}

}  // namespace quorvel
