#include "layout/layout_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/catalogue.h"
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
  // The key's letters in capitals, at the start of a word: "X=", "Xd=".
  for (std::size_t at = 0; at + key.size() <= line.size(); ++at) {
    const std::string_view typed = line.substr(at, key.size());
    if ((at > 0 && IsLetter(line[at - 1])) || typed.back() != '=' ||
        !SameInAnyCase(typed.substr(0, letters.size()), letters)) {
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

std::uint64_t Word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether the kLabelFieldWidth bytes at `a` and `b` are the same: compared as four words, the
// last overlapping the third, as a library call for so few bytes costs more than they do.
bool SameLabelField(const char* a, const char* b) {
  static_assert(kLabelFieldWidth > 24 && kLabelFieldWidth <= 32);
  constexpr std::size_t kLast = kLabelFieldWidth - 8;
  return ((Word(a) ^ Word(b)) | (Word(a + 8) ^ Word(b + 8)) | (Word(a + 16) ^ Word(b + 16)) |
          (Word(a + kLast) ^ Word(b + kLast))) == 0;
}

}  // namespace

std::string SlipWords(const MovedLine& move) {
  const bool one = move.from == move.to;
  const Text slip = move.missing ? (one ? Text::kSlipMissingAt : Text::kSlipMissingIn)
                                 : (one ? Text::kSlipAddedAt : Text::kSlipAddedIn);
  return Said(slip,
              {{Slot::kFrom, std::to_string(move.from)}, {Slot::kTo, std::to_string(move.to)}});
}

std::optional<MovedLine> LineShiftCheck::LookAt(std::string_view line, std::size_t key_at,
                                                int line_number, const MapSection& section,
                                                std::size_t index) {
  // A line in its place as exported says nothing new: its label field, then the key.
  const MapEntry& entry = section.entries[index];
  const std::string_view own = entry.Label();
  if (shift_ == 0 && key_at == kLabelFieldWidth &&
      SameLabelField(line.data(), entry.label_field.data()) && !own.empty() && own.back() != '.' &&
      own.back() != ' ') {
    if (!entry.label_shared) last_in_place_ = line_number;
    return std::nullopt;
  }
  return LookAtLabel(LabelBefore(line, key_at), line_number, section, index);
}

std::optional<MovedLine> LineShiftCheck::LookAtLabel(std::optional<std::string_view> label,
                                                     int line_number, const MapSection& section,
                                                     std::size_t index) {
  if (!label) return std::nullopt;
  // A line in its place among lines in theirs says nothing new: the search is for the others.
  if (shift_ == 0 && *label == section.entries[index].Label()) {
    if (!section.entries[index].label_shared) last_in_place_ = line_number;
    return std::nullopt;
  }
  std::optional<std::size_t> home;
  int sharing = 0;
  for (std::size_t i = 0; i < section.entries.size(); ++i) {
    if (section.entries[i].Label() != *label) continue;
    home = i;
    if (++sharing > 1) return std::nullopt;
  }
  if (!home) return std::nullopt;
  return LookAtHome(line_number, line_number + static_cast<int>(*home) - static_cast<int>(index));
}

std::optional<MovedLine> LineShiftCheck::LookAtHome(int line_number, int home) {
  const int shift = home - line_number;
  const int from = last_in_place_ + 1;
  const bool missing = shift > shift_;
  const bool moved = shift != shift_;
  shift_ = shift;
  last_in_place_ = line_number;
  if (!moved || shift == 0) return std::nullopt;
  // Lines missing: the one that belongs in `from` to this line is gone. A line too many stands
  // above this one.
  const int to = missing ? line_number : std::max(from, line_number - 1);
  return MovedLine{line_number, home, from, to, missing};
}

}  // namespace quorvel
