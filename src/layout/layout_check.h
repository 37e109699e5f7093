// What a person likely got wrong in a layout file: typed values whose tail the patch drops, keys
// written twice, and lines that moved, which "-d" warns of and the patch repeats before its
// success line (they change nothing it writes); and, for a problem the patch refuses a line for,
// what was typed in the key's or the number's place.
#ifndef QUORVEL_LAYOUT_LAYOUT_CHECK_H_
#define QUORVEL_LAYOUT_LAYOUT_CHECK_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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
// before its "=" ("x =300"), or in other letters' case ("X=300"), what a problem "missing key"
// adds: `"x =" has a blank before its "="`, `"X=" is "x=" in capitals, and keys are read in
// small letters only`; otherwise nothing.
std::string MissingKeyDetail(std::string_view line, std::string_view key);

// Where `key` stands on `line` again after its first place `first_at`, the second as typed: the
// key and the first word of its value ("x=400"). Only the first is ever read.
std::optional<std::string_view> SecondKey(std::string_view line, std::string_view key,
                                          std::size_t first_at);

// The label a value line shows, its first key beginning at `key_at`: the text before the key,
// without the full stops and blanks that pad it; nothing when the key is not on the line (npos).
std::optional<std::string_view> LabelBefore(std::string_view line, std::size_t key_at);

// A line that holds what belongs on another line: the sign of a line lost or added above it.
struct MovedLine {
  int line;  // where it stands
  int home;  // the line its text belongs on
  // The slip lies in lines `from` to `to`, as the file stands: since the last line seen in its
  // place, up to this one.
  int from;
  int to;
  bool missing;  // a line is missing there (the lines below it moved up); else one is too many
};

// Where `move` puts the slip, for a person to read: "a line seems to be missing in lines 100 to
// 104", "line 1 seems to be added or doubled".
std::string SlipWords(const MovedLine& move);

// Follows what the lines show of their places, in file order, to tell where lines were removed
// or added: a fixed text (the banner, a section header, which belong on lines of their own), or a
// value line whose label is the label of exactly one entry of its own section. Each such line
// says how far the lines stand from their places; where that distance changes to one other than
// nought, the line is reported, with the stretch since the last line seen in its place. Labels
// that several entries share, labels of no entry (a player's own text) and empty lines say
// nothing.
class LineShiftCheck {
 public:
  // The move of value line `line_number`, standing for `section`'s entry number `index`, when
  // the line is the first one out of place; else nothing. The line's first key begins at
  // `key_at` (npos: not on the line).
  std::optional<MovedLine> LookAt(std::string_view line, std::size_t key_at, int line_number,
                                  const MapSection& section, std::size_t index);
  // The same for a line whose label (LabelBefore) is `label`.
  std::optional<MovedLine> LookAtLabel(std::optional<std::string_view> label, int line_number,
                                       const MapSection& section, std::size_t index);
  // The same for line `line_number`, which holds the fixed text of line `home`.
  std::optional<MovedLine> LookAtHome(int line_number, int home);

  // The last line seen in its place, as the lines stand now (0 for none yet).
  int LastInPlace() const { return last_in_place_; }

 private:
  int shift_ = 0;          // how many lines further down the lines' own places are
  int last_in_place_ = 0;  // the last line seen at its place, as the lines stood then
};

}  // namespace quorvel

#endif  // QUORVEL_LAYOUT_LAYOUT_CHECK_H_
