#include "layout/layout_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "base/catalogue.h"
#include "layout/layout_keys.h"
#include "platform/names.h"

namespace quorvel {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Blanks and tabs, which part words.
constexpr std::string_view kSpace = " \t";

// Where the word that begins at `at` ends: at the next blank or tab, or the text's end.
std::size_t WordEnd(std::string_view text, std::size_t at) {
  const std::size_t blank = text.find_first_of(kSpace, at);
  return blank == std::string_view::npos ? text.size() : blank;
}

// Whether a number's digits run straight into `rest`, the rest of its value's text: a letter or
// a byte beyond ASCII ("7O", "1e3", a digit of another script), a sign ("10-7", "5+3"), or a
// full stop or comma with a digit after it ("12.5"). (A key, and so any "=", ends the text.)
bool RunsOn(std::string_view rest) {
  if (rest.empty()) return false;
  const char next = rest[0];
  if (IsLetter(next) || static_cast<unsigned char>(next) >= 0x80) return true;
  if (next == '-' || next == '+') return true;
  return (next == '.' || next == ',') && rest.size() > 1 && IsDigit(rest[1]);
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether `rest` begins, after blanks or tabs, with another number ("1 2", "1\t2", "1 -2", and
// "1 $5" in the layout file's own hexadecimal).
std::optional<std::size_t> SecondNumberAt(std::string_view rest) {
  std::size_t at = rest.find_first_not_of(kSpace);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  if (rest[at] == '$') {
    if (at + 1 < rest.size() && IsHexDigit(rest[at + 1])) return at;
    return std::nullopt;
  }
  const std::size_t digit = rest[at] == '-' || rest[at] == '+' ? at + 1 : at;
  if (digit < rest.size() && IsDigit(rest[digit])) return at;
  return std::nullopt;
}

// The word that begins at `at` in `text`.
std::string_view WordAt(std::string_view text, std::size_t at) {
  return text.substr(at, WordEnd(text, at) - at);
}

}  // namespace

std::optional<std::string_view> SuspectValueText(const KeyedNumber& found) {
  if (found.status != KeyedNumber::Status::kFound) return std::nullopt;
  if (PlainlyTyped(found)) return std::nullopt;
  const std::string_view text = found.text;
  const std::size_t start = text.find_first_not_of(' ');
  const std::string_view rest = text.substr(found.number_end);
  // Digits that run to the end of the text run into what ends it: an "=" of no key's warns (the
  // text and the rest of the line are one stretch of the line), a key with letters does not.
  if (rest.empty()) {
    if (!found.after.starts_with('=')) return std::nullopt;
    const std::string_view line_on(text.data(), text.size() + found.after.size());
    return line_on.substr(start, WordEnd(line_on, found.number_end) - start);
  }
  if (RunsOn(rest)) return text.substr(start, WordEnd(text, found.number_end) - start);
  if (const std::optional<std::size_t> second = SecondNumberAt(rest)) {
    return text.substr(start, WordEnd(text, found.number_end + *second) - start);
  }
  return std::nullopt;
}

__attribute__((cold)) std::string NoNumberDetail(const KeyedNumber& found) {
  // What follows the key up to the next key: an "=" of no key's belongs to the stretch ("x==300").
  const std::string_view text =
      found.after.starts_with('=')
          ? std::string_view(found.text.data(), found.text.size() + found.after.size())
          : found.text;
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return {};
  if (text[at] == '\t') {
    at = text.find_first_not_of(kSpace, at);
    if (at == std::string_view::npos) return {};
    if (ParseLayoutNumber(text.substr(at))) {
      return Said(Text::kDetailTabBefore, {{Slot::kTyped, WordAt(text, at)}});
    }
  }
  return Said(Text::kDetailNotANumber, {{Slot::kTyped, WordAt(text, at)}});
}

__attribute__((cold)) std::string MissingKeyDetail(std::string_view line, std::string_view key) {
  const std::string_view letters = key.substr(0, key.size() - 1);
  if (letters.empty()) return {};
  for (std::size_t at = line.find(letters); at != std::string_view::npos;
       at = line.find(letters, at + 1)) {
    if (at > 0 && IsLetter(line[at - 1])) continue;  // the end of a word ("box =")
    const std::size_t after = at + letters.size();
    const std::size_t equals = line.find_first_not_of(kSpace, after);
    if (equals != after && equals != std::string_view::npos && line[equals] == '=') {
      return Said(Text::kDetailBlankBefore, {{Slot::kTyped, line.substr(at, equals + 1 - at)}});
    }
  }
  // The key's letters in capitals ("X=", "Xd="), after a blank as after a label glued to it
  // ("logoY="), as the key in small letters would be read there.
  for (std::size_t at = 0; at + key.size() <= line.size(); ++at) {
    const std::string_view typed = line.substr(at, key.size());
    if (typed.back() != '=' || !SameInAnyCase(typed.substr(0, letters.size()), letters)) {
      continue;
    }
    return Said(Text::kDetailCapitals, {{Slot::kTyped, typed}, {Slot::kKey, key}});
  }
  return {};
}

std::optional<std::string_view> SecondKey(std::string_view line, std::string_view key,
                                          std::size_t first_at) {
  const std::size_t at = line.find(key, first_at + key.size());
  if (at == std::string_view::npos) return std::nullopt;
  // The key and its value's first word, which ends where the next key begins.
  const char* const end = line.data() + line.size();
  const std::string_view rest(
      line.data() + at,
      static_cast<std::size_t>(ValueTextEnd(line.data() + at + key.size(), end) - line.data()) -
          at);
  const std::size_t word = rest.find_first_not_of(' ', key.size());
  return word == std::string_view::npos ? rest : rest.substr(0, WordEnd(rest, word));
}

std::optional<std::string_view> LabelBefore(std::string_view line, std::size_t key_at) {
  if (key_at == std::string_view::npos) return std::nullopt;
  std::string_view label = line.substr(0, key_at);
  while (!label.empty() && (label.back() == '.' || label.back() == ' ')) label.remove_suffix(1);
  return label;
}

namespace {

// The fixed texts, in the order LineShape::fixed counts them: the banner, then each section's
// header.
constexpr std::size_t kFixedTexts = 1 + std::tuple_size_v<decltype(PatchMap::sections)>;
constexpr std::size_t kLongestFixedText = 13;  // "SVGA DISTANCE"

std::string_view FixedText(std::size_t i) {
  return i == 0 ? Pattern(Text::kBanner) : ThePatchMap().sections[i - 1].header;
}

// The four bits a key is held by in LineShape::keys: a key of the layout file as itself (1 to 7,
// kColumnKeys' order), any other (in capitals, with a blank before its "=") as 8.
constexpr std::uint32_t kOtherKey = 8;

std::uint32_t KeyCode(std::string_view typed) {
  for (std::size_t i = 0; i < std::size(kColumnKeys); ++i) {
    if (typed == kColumnKeys[i]) return static_cast<std::uint32_t>(i + 1);
  }
  return kOtherKey;
}

// Where the key whose "=" stands at `equals` begins, when a letter stands before it (blanks and
// tabs between allowed); npos when none does. Keys are of one letter, or of "x" or "y" and "d".
std::size_t KeyBegin(std::string_view line, std::size_t equals) {
  std::size_t at = equals;
  while (at > 0 && (line[at - 1] == ' ' || line[at - 1] == '\t')) --at;
  if (at == 0 || !IsLetter(line[at - 1])) return std::string_view::npos;
  const bool two =
      at >= 2 && (line[at - 1] == 'd' || line[at - 1] == 'D') &&
      (line[at - 2] == 'x' || line[at - 2] == 'X' || line[at - 2] == 'y' || line[at - 2] == 'Y');
  return at - (two ? 2 : 1);
}

void SetLabel(LineShape& shape, std::string_view label) {
  shape.label_cut = label.size() > LineShape::kMostLabel;
  shape.label_size = static_cast<std::uint8_t>(shape.label_cut ? 0 : label.size());
  std::copy_n(label.data(), shape.label_size, shape.label.data());
}

LineShape ExpectedValueLine(const MapEntry& entry) {
  LineShape shape;
  shape.kind = LineShape::Kind::kValue;
  SetLabel(shape, *LabelBefore(entry.Label(), entry.Label().size()));
  const std::span<const Column> columns = ColumnsOf(entry.kind);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    shape.keys |= KeyCode(KeyOf(columns[i])) << (4 * i);
  }
  return shape;
}

LineShape ExpectedFixed(std::uint8_t fixed) {
  LineShape shape;
  shape.kind = LineShape::Kind::kFixed;
  shape.fixed = fixed;
  return shape;
}

}  // namespace

LineShape ShapeOf(std::string_view line) {
  LineShape shape;
  if (line.empty()) return shape;
  if (line.size() <= kLongestFixedText) {
    for (std::size_t i = 0; i < kFixedTexts; ++i) {
      if (line == FixedText(i)) return ExpectedFixed(static_cast<std::uint8_t>(i));
    }
  }
  shape.kind = LineShape::Kind::kValue;
  std::size_t label_end = std::string_view::npos;
  int count = 0;
  for (std::size_t equals = line.find('='); equals != std::string_view::npos;
       equals = line.find('=', equals + 1)) {
    const std::size_t begin = KeyBegin(line, equals);
    if (begin == std::string_view::npos) continue;
    if (label_end == std::string_view::npos) label_end = begin;
    // Eight keys are told apart, and a line of more is like none of the layout's (of four at
    // most) all the same.
    if (count < 8) shape.keys |= KeyCode(line.substr(begin, equals + 1 - begin)) << (4 * count);
    ++count;
  }
  SetLabel(shape,
           *LabelBefore(line, label_end == std::string_view::npos ? line.size() : label_end));
  return shape;
}

const std::array<LineShape, kLayoutLines>& ExpectedShapes() {
  // Made on the heap at first use and kept to the end: a static array of them, whose members
  // start other than zero, would be stored whole in the program file (31 KB of it).
  static const std::array<LineShape, kLayoutLines>& shapes = *[] {
    auto made = std::make_unique<std::array<LineShape, kLayoutLines>>();
    std::array<LineShape, kLayoutLines>& lines = *made;
    const PatchMap& map = ThePatchMap();
    std::size_t at = 0;
    lines[at++] = ExpectedFixed(0);
    lines[at++] = LineShape{};
    for (const MapEntry& entry : map.header_values) lines[at++] = ExpectedValueLine(entry);
    for (std::size_t i = 0; i < map.sections.size(); ++i) {
      lines[at++] = LineShape{};
      lines[at++] = ExpectedFixed(static_cast<std::uint8_t>(i + 1));
      for (const MapEntry& entry : map.sections[i].entries) {
        lines[at++] = ExpectedValueLine(entry);
      }
    }
    if (at != lines.size()) throw std::logic_error("the map is not of 411 lines");
    std::unordered_map<std::string_view, std::int16_t> first;  // of each label
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind != LineShape::Kind::kValue) continue;
      lines[i].label_number =
          first.emplace(lines[i].Label(), static_cast<std::int16_t>(i)).first->second;
    }
    return made.release();
  }();
  return shapes;
}

bool ShowsItsEntry(std::string_view line, const MapEntry& entry) {
  return Unlikeness(ExpectedValueLine(entry), ShapeOf(line)) == 0;
}

namespace {

// One step of the edit script: a line of the layout and a line of the file paired, a line of the
// layout missing from the file, or a line of the file added; at layout line `expected` and file
// line `found`, both from 0.
struct Step {
  enum class Kind : std::uint8_t { kPaired, kMissing, kAdded };
  Kind kind;
  int expected;
  int found;
};

// What the alignment compares of a line, packed small: a row of the file's lines is read 411
// times.
struct Packed {
  LineShape::Kind kind;
  std::uint8_t fixed;
  std::int16_t label;  // LineShape::label_number, known
  std::uint32_t keys;
};

Packed PackedOf(const LineShape& shape) {
  return {shape.kind, shape.fixed, shape.label_number, shape.keys};
}

int PairCost(const Packed& expected, const Packed& found) {
  return UnlikenessOf(expected.kind, expected.fixed, found.kind, found.fixed,
                      expected.label == found.label, expected.keys == found.keys);
}

// The cheapest edit script, pairing as early as it can among scripts that cost the same: the
// costs of aligning every tail of the layout with every tail of the file, a row at a time, and
// each pair's first step kept, followed from the start. Lines alike from the start on (Unlikeness
// 0) are paired first and left out of the rest: some cheapest script pairs them (a line lost or
// added there would cost as much again, or more), and so does this one, which pairs as early as
// it can. `file`'s labels are known by number.
std::vector<Step> EditScript(std::span<const LineShape> file) {
  const std::array<LineShape, kLayoutLines>& layout = ExpectedShapes();
  const int all = static_cast<int>(std::min<std::size_t>(file.size(), kLayoutLines));
  int start = 0;
  while (start < all && Unlikeness(layout[static_cast<std::size_t>(start)],
                                   file[static_cast<std::size_t>(start)]) == 0) {
    ++start;
  }
  const int n = kLayoutLines - start;  // the lines left of each, from `start` on
  const int m = all - start;
  std::vector<Packed> expected(static_cast<std::size_t>(n));
  std::vector<Packed> found(static_cast<std::size_t>(m));
  for (int i = 0; i < n; ++i) {
    expected[static_cast<std::size_t>(i)] = PackedOf(layout[static_cast<std::size_t>(start + i)]);
  }
  for (int j = 0; j < m; ++j) {
    found[static_cast<std::size_t>(j)] = PackedOf(file[static_cast<std::size_t>(start + j)]);
  }
  const auto width = static_cast<std::size_t>(m + 1);
  // Every step is set below before it is read: left unfilled, as a fill costs a tenth of the work.
  const auto first =
      std::make_unique_for_overwrite<Step::Kind[]>(static_cast<std::size_t>(n + 1) * width);
  std::vector<int> below(width);  // the costs of the row after the one being worked out
  std::vector<int> row(width);
  for (int j = 0; j <= m; ++j) {
    below[static_cast<std::size_t>(j)] = (m - j) * kLineCost;  // the file's lines, all added
    first[static_cast<std::size_t>(n) * width + static_cast<std::size_t>(j)] = Step::Kind::kAdded;
  }
  for (int i = n - 1; i >= 0; --i) {
    Step::Kind* const steps = first.get() + static_cast<std::size_t>(i) * width;
    const Packed line = expected[static_cast<std::size_t>(i)];
    // The layout's last lines, where the file has no more. (They cost as much where the file goes
    // on unread past line 411: else lines added would cost half what lines replaced do.)
    row[static_cast<std::size_t>(m)] = below[static_cast<std::size_t>(m)] + kLineCost;
    steps[m] = Step::Kind::kMissing;
    for (int j = m - 1; j >= 0; --j) {
      const auto u = static_cast<std::size_t>(j);
      const int paired = PairCost(line, found[u]) + below[u + 1];
      const int missing = kLineCost + below[u];
      const int added = kLineCost + row[u + 1];
      int best = paired;
      Step::Kind step = Step::Kind::kPaired;
      if (missing < best) {
        best = missing;
        step = Step::Kind::kMissing;
      }
      if (added < best) {
        best = added;
        step = Step::Kind::kAdded;
      }
      row[u] = best;
      steps[j] = step;
    }
    std::swap(row, below);
  }
  std::vector<Step> script;
  script.reserve(static_cast<std::size_t>(kLayoutLines + all));
  for (int k = 0; k < start; ++k) script.push_back({Step::Kind::kPaired, k, k});
  for (int i = 0, j = 0; i < n || j < m;) {
    if (j == m) break;  // the layout's last lines, beyond the file: no slip of the file's
    const Step::Kind step =
        i == n ? Step::Kind::kAdded
               : first[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(j)];
    script.push_back({step, start + i, start + j});
    if (step != Step::Kind::kAdded) ++i;
    if (step != Step::Kind::kMissing) ++j;
  }
  return script;
}

// Whether `label` is the label of a value line of the layout.
bool AnyEntrysLabel(std::string_view label) {
  for (const LineShape& shape : ExpectedShapes()) {
    if (shape.kind == LineShape::Kind::kValue && shape.Label() == label) return true;
  }
  return false;
}

// The layout line, from 0, nearest `near` whose label is `label`, but for `near` and `other_than`;
// -1 for none.
int NearestNamesake(std::string_view label, int near, int other_than) {
  const std::array<LineShape, kLayoutLines>& layout = ExpectedShapes();
  for (int distance = 1; distance < kLayoutLines; ++distance) {
    for (const int at : {near - distance, near + distance}) {
      if (at >= 0 && at < kLayoutLines && at != other_than &&
          layout[static_cast<std::size_t>(at)].kind == LineShape::Kind::kValue &&
          layout[static_cast<std::size_t>(at)].Label() == label) {
        return at;
      }
    }
  }
  return -1;
}

// What a paired line alike to its layout line shows, for a person: its label, or its fixed text;
// nothing for an empty line, or one unlike its layout line.
std::optional<std::string> Shown(const LineShape& expected, const LineShape& found) {
  // A free line holding another text shows nothing of its place.
  const int unlike = Unlikeness(expected, found);
  if (expected.kind == LineShape::Kind::kEmpty || unlike > kKeysUnlike ||
      (expected.kind == LineShape::Kind::kFixed && unlike != 0)) {
    return std::nullopt;
  }
  if (expected.kind == LineShape::Kind::kFixed) {
    return Said(Text::kWhatText, {{Slot::kTyped, FixedText(expected.fixed)}});
  }
  return Said(Text::kWhatLabel, {{Slot::kLabel, expected.Label()}});
}

// Gives a slip of lines missing or added, between steps `begin` and `end` of the script, the line
// that bears it out: the nearest line below it (up to the next slip) that shows what belongs on
// another line, and not on its own as well (lines 60 and 61 share a label), else the nearest above
// it.
void FindWitness(Slip& slip, const std::vector<Step>& script, std::size_t begin, std::size_t end,
                 std::span<const LineShape> file) {
  const std::array<LineShape, kLayoutLines>& layout = ExpectedShapes();
  const auto witness = [&](const Step& step) {
    if (step.kind != Step::Kind::kPaired) return false;
    const std::optional<std::string> shown = Shown(layout[static_cast<std::size_t>(step.expected)],
                                                   file[static_cast<std::size_t>(step.found)]);
    if (!shown || shown == Shown(layout[static_cast<std::size_t>(step.found)],
                                 file[static_cast<std::size_t>(step.found)])) {
      return false;
    }
    slip.line = step.found + 1;
    slip.home = step.expected + 1;
    slip.what = *shown;
    return true;
  };
  for (std::size_t k = end; k < script.size() && script[k].kind == Step::Kind::kPaired; ++k) {
    if (witness(script[k])) return;
  }
  for (std::size_t k = begin; k-- > 0 && script[k].kind == Step::Kind::kPaired;) {
    if (witness(script[k])) return;
  }
}

// Whether the paired step `step` pairs a value line with a line that shows another entry's label.
bool HoldsAnotherLabel(const Step& step, std::span<const LineShape> file) {
  const LineShape& expected = ExpectedShapes()[static_cast<std::size_t>(step.expected)];
  const LineShape& found = file[static_cast<std::size_t>(step.found)];
  return step.kind == Step::Kind::kPaired && expected.kind == LineShape::Kind::kValue &&
         found.kind == LineShape::Kind::kValue && !found.label_cut &&
         found.Label() != expected.Label() && AnyEntrysLabel(found.Label());
}

// The slip of the replaced lines of steps `begin` to `end`: two lines of each other's labels are
// swapped.
Slip Replaced(const std::vector<Step>& script, std::size_t begin, std::size_t end,
              std::span<const LineShape> file) {
  const std::array<LineShape, kLayoutLines>& layout = ExpectedShapes();
  const Step& head = script[begin];
  const int count = static_cast<int>(end - begin);
  const auto label_at = [&](const Step& step) {
    return file[static_cast<std::size_t>(step.found)].Label();
  };
  const auto own_at = [&](const Step& step) {
    return layout[static_cast<std::size_t>(step.expected)].Label();
  };
  Slip slip{Slip::Kind::kReplaced,
            head.found + 1,
            head.found + count,
            count,
            head.found + 1,
            0,
            {},
            {},
            {}};
  if (count == 2 && label_at(head) == own_at(script[begin + 1]) &&
      label_at(script[begin + 1]) == own_at(head)) {
    slip.kind = Slip::Kind::kSwapped;
  }
  // The line that shows it holds what belongs on another line, and not on the line of its own
  // number (which the lines above, slipped, may have made another's).
  slip.home = NearestNamesake(label_at(head), head.expected, head.found) + 1;
  if (slip.home != 0) slip.what = Said(Text::kWhatLabel, {{Slot::kLabel, label_at(head)}});
  return slip;
}

// Where a line added alone stands among lines alike (the same shape: "Fuel (Laps) ]" twice), any
// of them could be the one added at the same cost, and the script tells the last; the line added
// is moved up among them to the first that is a copy of the line above it (`prints` the same),
// where one is: the line the player doubled, whose removal loses nothing.
void MoveAddedLinesToCopies(std::vector<Step>& script, std::span<const LineShape> file,
                            std::span<const std::uint32_t> prints) {
  const auto copy_of_above = [&](int j) {
    const auto u = static_cast<std::size_t>(j);
    return j > 0 && prints[u] == prints[u - 1] && file[u] == file[u - 1];
  };
  for (std::size_t s = 1; s < script.size(); ++s) {
    if (script[s].kind != Step::Kind::kAdded || script[s - 1].kind == Step::Kind::kAdded ||
        (s + 1 < script.size() && script[s + 1].kind == Step::Kind::kAdded) ||
        copy_of_above(script[s].found)) {
      continue;
    }
    // Up through the paired lines alike to it: each could be the one added instead.
    std::size_t to = s;
    while (to > 0 && script[to - 1].kind == Step::Kind::kPaired &&
           file[static_cast<std::size_t>(script[to - 1].found)] ==
               file[static_cast<std::size_t>(script[s].found)] &&
           !copy_of_above(script[to].found)) {
      --to;
    }
    if (to == s || !copy_of_above(script[to].found)) continue;
    // Steps to..s-1 paired layout lines e.. with file lines j..; step s added the next file line.
    // Now step `to` adds line j, and each later step pairs the layout line one step before.
    const int added = script[to].found;
    for (std::size_t k = s; k > to; --k) {
      script[k] = {Step::Kind::kPaired, script[k - 1].expected, script[k - 1].found + 1};
    }
    script[to] = {Step::Kind::kAdded, script[to + 1].expected, added};
  }
}

// `file` with each label told by number.
std::vector<LineShape> WithLabelNumbers(std::span<const LineShape> file) {
  std::unordered_map<std::string_view, std::int16_t> numbers;
  for (const LineShape& shape : ExpectedShapes()) {
    if (shape.kind == LineShape::Kind::kValue) numbers.emplace(shape.Label(), shape.label_number);
  }
  std::vector<LineShape> numbered(file.begin(), file.end());
  for (LineShape& shape : numbered) {
    const auto found = shape.label_cut ? numbers.end() : numbers.find(shape.Label());
    shape.label_number = found == numbers.end() ? LineShape::kNoLayoutLabel : found->second;
  }
  return numbered;
}

}  // namespace

std::vector<Slip> FindSlips(std::span<const LineShape> lines,
                            std::span<const std::uint32_t> prints) {
  const std::vector<LineShape> numbered = WithLabelNumbers(lines);
  const std::span<const LineShape> file(numbered);
  std::vector<Step> script = EditScript(file);
  if (prints.size() == file.size()) MoveAddedLinesToCopies(script, file, prints);
  const std::array<LineShape, kLayoutLines>& layout = ExpectedShapes();
  std::vector<Slip> slips;
  for (std::size_t k = 0; k < script.size();) {
    const Step& step = script[k];
    std::size_t end = k + 1;
    if (step.kind != Step::Kind::kPaired) {
      while (end < script.size() && script[end].kind == step.kind) ++end;
      const int count = static_cast<int>(end - k);
      const bool missing = step.kind == Step::Kind::kMissing;
      Slip slip{missing ? Slip::Kind::kMissing : Slip::Kind::kAdded,
                step.found + 1,
                missing ? step.found + 1 : step.found + count,
                count,
                step.found + 1,
                0,
                {},
                {},
                {}};
      FindWitness(slip, script, k, end, file);
      slips.push_back(std::move(slip));
    } else if (HoldsAnotherLabel(step, file)) {
      while (end < script.size() && HoldsAnotherLabel(script[end], file)) ++end;
      // One line alone that shows another line's label, but has its own keys: a label typed
      // there, or the line pasted over.
      slips.push_back(Replaced(script, k, end, file));
    } else {
      const LineShape& expected = layout[static_cast<std::size_t>(step.expected)];
      const LineShape& found = file[static_cast<std::size_t>(step.found)];
      if (Unlikeness(expected, found) == kLabelUnlike && !found.label_cut) {
        Slip slip{
            Slip::Kind::kLabelNotOwn,   step.found + 1,  step.found + 1, 1, step.found + 1, 0, {},
            std::string(found.Label()), expected.Label()};
        slips.push_back(std::move(slip));
      }
    }
    k = end;
  }
  return slips;
}

std::string SlipWords(const Slip& slip) {
  const std::string from = std::to_string(slip.from);
  const std::string to = std::to_string(slip.to);
  const std::string count = std::to_string(slip.count);
  const bool one = slip.count == 1;
  switch (slip.kind) {
    case Slip::Kind::kMissing:
      if (one) return Said(Text::kSlipMissingAt, {{Slot::kFrom, from}});
      if (slip.from == 1) return Said(Text::kSlipMissingFirst, {{Slot::kCount, count}});
      return Said(Text::kSlipMissingAfter,
                  {{Slot::kCount, count}, {Slot::kFrom, std::to_string(slip.from - 1)}});
    case Slip::Kind::kAdded:
      return one ? Said(Text::kSlipAddedAt, {{Slot::kFrom, from}})
                 : Said(Text::kSlipAddedLines, {{Slot::kFrom, from}, {Slot::kTo, to}});
    case Slip::Kind::kSwapped:
      return Said(Text::kSlipSwapped, {{Slot::kFrom, from}, {Slot::kTo, to}});
    case Slip::Kind::kReplaced:
    case Slip::Kind::kLabelNotOwn:
      break;
  }
  return one ? Said(Text::kSlipReplacedAt, {{Slot::kFrom, from}})
             : Said(Text::kSlipReplacedLines, {{Slot::kFrom, from}, {Slot::kTo, to}});
}

std::string SlipWarning(const Slip& slip) {
  const std::string line = std::to_string(slip.line);
  if (slip.kind == Slip::Kind::kLabelNotOwn) {
    return Said(Text::kWarnLabelNotOwn,
                {{Slot::kLine, line}, {Slot::kTyped, slip.typed}, {Slot::kLabel, slip.own}});
  }
  if (slip.home == 0)
    return Said(Text::kWarnSlip, {{Slot::kLine, line}, {Slot::kSlip, SlipWords(slip)}});
  return Said(Text::kWarnMoved, {{Slot::kLine, line},
                                 {Slot::kWhat, slip.what},
                                 {Slot::kHome, std::to_string(slip.home)},
                                 {Slot::kSlip, SlipWords(slip)}});
}

}  // namespace quorvel
