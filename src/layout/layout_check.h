// What a person likely got wrong in a layout file: typed values whose tail the patch drops, keys
// written twice, and lines lost, added, replaced or swapped, which "-d" warns of and the patch
// repeats before its success line (they change nothing it writes); and, for a problem the patch
// refuses a line for, what was typed in the key's or the number's place.
#ifndef QUORVEL_LAYOUT_LAYOUT_CHECK_H_
#define QUORVEL_LAYOUT_LAYOUT_CHECK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout_reader.h"
#include "patchmap/patch_map.h"

namespace quorvel {

// The text of a value that the layout file's number rules read, but likely not as its writer
// meant: digits followed directly by a letter, a byte beyond ASCII, a sign, an "=" that begins
// no key, or a full stop or comma and a digit ("7O", "1e3", "10-7", "25=1", "12.5"); or a second
// number after the value, past blanks or tabs ("1 2", "17 $5"). Gives the text as typed, from the
// value to the end of the suspect word, or nothing for a value that reads as it looks: digits that
// run straight into the next key of any kind ("107y=54"), a comment after a blank ("5 ; moved", "20
// cm") and a full stop alone ("10.") included.
std::optional<std::string_view> SuspectValueText(const KeyedNumber& found);

// Whether SuspectValueText(found) has nothing to say at first sight: what nearly every value
// shows, nothing after its number but the line's end or a key with letters (one blank before
// it allowed).
inline bool PlainlyTyped(const KeyedNumber& found) {
  const std::size_t after = found.text.size() - found.number_end;
  return (after == 0 || (after == 1 && found.text.back() == ' ')) && !found.after.starts_with('=');
}

// What stands where the number behind a key should, for a problem "no value for" to quote, or
// nothing where no text does (blanks, the line's end, the next key): `"l00" is not a number`, or
// for a number with a tab before it, which only blanks may pad, `a tab stands before "300", and
// only blanks may stand there`. `found` is a key's KeyedNumber with no number.
std::string NoNumberDetail(const KeyedNumber& found);

// Where `key` (letters and "=") is missing from `line` because it is written with blanks or tabs
// before its "=" ("x =300"), or in other letters' case ("X=300", "logoY=5"), what a problem
// "missing key" adds: `"x =" has a blank before its "="`, `"X=" is "x=" in capitals, and keys are
// read in small letters only`; otherwise nothing.
std::string MissingKeyDetail(std::string_view line, std::string_view key);

// Where `key` stands on `line` again after its first place `first_at`, the second as typed: the
// key and the first word of its value ("x=400"). Only the first is ever read.
std::optional<std::string_view> SecondKey(std::string_view line, std::string_view key,
                                          std::size_t first_at);

// The label a value line shows, its first key beginning at `key_at`: the text before the key,
// without the full stops and blanks that pad it; nothing when the key is not on the line (npos).
std::optional<std::string_view> LabelBefore(std::string_view line, std::size_t key_at);

namespace internal {

inline std::uint64_t Word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether the kLabelFieldWidth bytes at `a` and `b` are the same: compared as four words, the
// last overlapping the third, as a library call for so few bytes costs more than they do.
inline bool SameLabelField(const char* a, const char* b) {
  static_assert(kLabelFieldWidth > 24 && kLabelFieldWidth <= 32);
  constexpr std::size_t kLast = kLabelFieldWidth - 8;
  return ((Word(a) ^ Word(b)) | (Word(a + 8) ^ Word(b + 8)) | (Word(a + 16) ^ Word(b + 16)) |
          (Word(a + kLast) ^ Word(b + kLast))) == 0;
}

}  // namespace internal

// Whether `line`, read as a line of `entry` whose first key begins at `key_at`, begins as the
// export writes it: the entry's label field, then the key. Nearly every line does. (Inline: asked
// of every line.)
inline bool LabelFieldAsWritten(std::string_view line, std::size_t key_at, const MapEntry& entry) {
  const std::string_view own = entry.Label();
  return key_at == kLabelFieldWidth &&
         internal::SameLabelField(line.data(), entry.label_field.data()) && !own.empty() &&
         own.back() != '.' && own.back() != ' ';
}

// The lines of a layout file, as the export writes them.
inline constexpr int kLayoutLines = 411;

// What a line of a layout file shows of its place: nothing (an empty line), one of the fixed
// texts (the banner, a section header), or a label and the keys after it, in their order. Its
// numbers are no part of it: a line whose values alone were edited shows what the export wrote.
struct LineShape {
  enum class Kind : std::uint8_t { kEmpty, kFixed, kValue };
  // A longer label is kept as none: it is no entry's.
  static constexpr std::size_t kMostLabel = 64;

  Kind kind = Kind::kEmpty;
  std::uint8_t fixed = 0;  // which fixed text (kFixed): 0 the banner, then each section's header
  std::uint8_t label_size = 0;
  bool label_cut = false;  // the label is longer than kMostLabel bytes (and not held whole)
  std::uint32_t keys = 0;  // the keys in order, four bits each, the first lowest (0: no more)
  std::array<char, kMostLabel> label{};
  // The label told by number, where known: the first line of the layout with that label, from 0,
  // or kNoLayoutLabel for a label no line has. (The alignment compares a pair of lines millions of
  // times.)
  static constexpr std::int16_t kNotLookedUp = -2;
  static constexpr std::int16_t kNoLayoutLabel = -1;
  std::int16_t label_number = kNotLookedUp;

  std::string_view Label() const { return {label.data(), label_size}; }
  // Whether both show the same (whether their labels are known by number or not).
  bool operator==(const LineShape& other) const {
    return kind == other.kind && fixed == other.fixed && label_cut == other.label_cut &&
           keys == other.keys && Label() == other.Label();
  }
};

// What `line` shows (a line of the file, without its line end). The label is the text before the
// first key, a "=" with a letter before it (blanks between allowed: "x =", and capitals: "X="),
// without the full stops and blanks that pad it; a line with no key is all label. The keys are
// those from there on, each known key as itself and any other ("X=", "x =") as one of its own.
LineShape ShapeOf(std::string_view line);

// What each of the 411 lines shows as the export writes it, by line number less one.
const std::array<LineShape, kLayoutLines>& ExpectedShapes();

// Whether `line` shows what the export writes on the line of `entry`: its label and its keys in
// their order (Unlikeness 0), whatever its numbers. Asks no table.
bool ShowsItsEntry(std::string_view line, const MapEntry& entry);

// How unlike the line `found` is to the line `expected` should be, for the alignment of a file
// with the layout: 0 for alike; a free line (empty, or a fixed text, which nothing reads) holding
// anything else, kFreeLineUnlike; a value line with its own label but other keys, kKeysUnlike;
// with its keys but another label, kLabelUnlike; neither, or no value line, kUnlike. Losing or
// adding a line costs kLineCost: two value lines that share nothing are as dear paired as apart.
inline constexpr int kLineCost = 10;
inline constexpr int kFreeLineUnlike = 2;
inline constexpr int kKeysUnlike = 3;
inline constexpr int kLabelUnlike = 8;
inline constexpr int kUnlike = 2 * kLineCost;

// The rule of Unlikeness, given what the two lines share: their kinds, their fixed texts
// (kFixed), and for value lines whether their labels and their keys are the same.
constexpr int UnlikenessOf(LineShape::Kind expected, std::uint8_t expected_fixed,
                           LineShape::Kind found, std::uint8_t found_fixed, bool label, bool keys) {
  if (expected != LineShape::Kind::kValue) {
    return found == expected && found_fixed == expected_fixed ? 0 : kFreeLineUnlike;
  }
  if (found != LineShape::Kind::kValue) return kUnlike;
  return label ? (keys ? 0 : kKeysUnlike) : (keys ? kLabelUnlike : kUnlike);
}

inline int Unlikeness(const LineShape& expected, const LineShape& found) {
  const bool label = found.label_number != LineShape::kNotLookedUp &&
                             expected.label_number != LineShape::kNotLookedUp
                         ? found.label_number == expected.label_number
                         : !found.label_cut && found.Label() == expected.Label();
  return UnlikenessOf(expected.kind, expected.fixed, found.kind, found.fixed, label,
                      found.keys == expected.keys);
}

// A slip of lines, one run of the edit script that turns the layout into the file; or a value
// line whose label is not its own and is no other line's.
struct Slip {
  enum class Kind : std::uint8_t { kMissing, kAdded, kReplaced, kSwapped, kLabelNotOwn };
  Kind kind;
  int from;   // the first line of the file it concerns; for lines missing, the line they would be
  int to;     // the last (from, for lines missing)
  int count;  // how many lines are missing, added or replaced
  // Where a line of the file bears the slip out: line `line` holds what belongs on line `home` of
  // the layout (`what`: `label "F4"`, `"TEXT"`). Without such a line, `home` is 0 and `line` is
  // `from`.
  int line;
  int home;
  std::string what;
  // kLabelNotOwn: the label as typed, and the line's own.
  std::string typed;
  std::string_view own;

  // Whether lines slipped (all but kLabelNotOwn): what -d tells before the problems, and the
  // patch names after its first, where it lies at or above that problem.
  bool Moves() const { return kind != Kind::kLabelNotOwn; }
};

// The slips of a file whose lines show `file` (in order, at most kLayoutLines of them): the
// fewest lines missing, added or replaced (each weighed by Unlikeness) that turn the layout into
// the file, found by a difference of the two sequences (a dynamic program over every pair of
// lines: at most 411 x 411 steps, whatever the file holds). Where several alignments cost the
// same, lines pair as early as they can, so a missing or added line among lines alike is told
// at the last of them. The layout's lines past the file's last are no slip: the file ends
// there, which is a problem of its own, or goes on past line 411, unread. A free line holding
// another text, and a value line with its own label but other keys, are no slip. In file order.
// `prints`, where given, holds a word of each line's numbers: a line added among lines alike is
// told where it is a copy of the line above it (the same shape and word), where one is.
std::vector<Slip> FindSlips(std::span<const LineShape> file,
                            std::span<const std::uint32_t> prints = {});

// The slip in words, for a person to read: "a line seems to be missing at line 170",
// "10 lines seem to be missing after line 370", "lines 50 and 51 seem to be swapped".
std::string SlipWords(const Slip& slip);

// The warning of `slip`, on its line: "Line 50: warning: label "X" belongs to line 51: a line
// seems to be missing at line 50".
std::string SlipWarning(const Slip& slip);

}  // namespace quorvel

#endif  // QUORVEL_LAYOUT_LAYOUT_CHECK_H_
