// The patch over an in-memory gp2.exe, fed arbitrary layout bytes. Either the patch reports a
// problem and the game bytes are unchanged, or every cell holds exactly the value that its line
// says (its value lines no longer than the limit). Only the game's spans are held, so an input
// costs what its layout text costs. What the lines say, values and problems alike, is worked out
// here by a separate, plain reading of the layout file against the patch map (plain_reading.h),
// not by the tool's own reader. "-d" runs on the same input first: it must refuse as the patch
// does, with the same problems in the same words, never write, and list exactly the cells the
// patch then changes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "ops/patch.h"
#include "ops/preview.h"
#include "patchmap/patch_map.h"
#include "plain_reading.h"
#include "sample_game.h"
#include "support/memory_env.h"

// The harness and its reference reading need no coverage of their own: only the tool's code
// should guide the fuzzer, and without the comparison callbacks an input costs about half.
// (Kept out of line, so that the coverage pass, which runs after inlining, leaves them alone.)
#define QUORVEL_HARNESS __attribute__((no_sanitize("coverage"), noinline))

namespace {

using quorvel::ColumnsOf;
using quorvel::EntryKind;
using quorvel::MapEntry;
using quorvel::ValueCell;

constexpr int kLines = 411;

// The bytes the tool reads a file that starts with a UTF-16 mark as: each character as many
// bytes as UTF-8 gives it (so that the length limit counts alike), ASCII as itself, and any
// other byte 0x80, since only ASCII bytes are keys, digits or line ends. A lone surrogate, or
// an odd last byte, is U+FFFD (three bytes).
QUORVEL_HARNESS std::string PlainUtf16(const std::uint8_t* data, std::size_t size) {
  const bool big_endian = data[0] == 0xFE;
  const auto unit_at = [&](std::size_t i) -> unsigned {
    if (i + 1 >= size) return 0xFFFD;  // an odd last byte
    return big_endian ? data[i] << 8 | data[i + 1] : data[i + 1] << 8 | data[i];
  };
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < size; i += 2) {
    const unsigned unit = unit_at(i);
    if (unit < 0x80) {
      text += static_cast<char>(unit);
    } else if (unit < 0x800) {
      text.append(2, '\x80');
    } else if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < size && unit_at(i + 2) >= 0xDC00 &&
               unit_at(i + 2) < 0xE000) {
      text.append(4, '\x80');
      i += 2;
    } else {
      text.append(3, '\x80');
    }
  }
  return text;
}

// The text of a file: a file that starts with a UTF-16 mark as its characters (held in
// `storage`), any other as its bytes.
QUORVEL_HARNESS std::string_view PlainText(const std::uint8_t* data, std::size_t size,
                                           std::string& storage) {
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    storage = PlainUtf16(data, size);
    return storage;
  }
  return {reinterpret_cast<const char*>(data), size};
}

// `text` with each byte beyond ASCII made 0x80, as PlainUtf16 gives them.
QUORVEL_HARNESS std::string StandIns(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) c = '\x80';
  }
  return text;
}

// Whether a file is no text at all: "MZ" first, as a program, or a NUL byte in its first 8 KB.
QUORVEL_HARNESS bool PlainNoText(std::string_view text) {
  const std::string_view start = text.substr(0, 8 * 1024);
  return start.starts_with("MZ") || start.find('\0') != std::string_view::npos;
}

// Lines end at CR LF, CR or LF; byte 26 ends the input; missing lines are empty.
QUORVEL_HARNESS std::vector<std::string_view> PlainLines(std::string_view text) {
  const std::string_view input = text.substr(0, text.find('\x1A'));
  std::vector<std::string_view> lines;
  lines.reserve(kLines);
  std::size_t at = 0;
  while (at < input.size() && lines.size() < kLines) {
    std::size_t end = at;
    while (end < input.size() && input[end] != '\r' && input[end] != '\n') ++end;
    lines.push_back(input.substr(at, end - at));
    at = end + (input.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  lines.resize(kLines);
  return lines;
}

// How many lines the file has: a line is there where any byte of the input (which byte 26 ends)
// is left before it, a byte-order mark (`mark` bytes of it at the start) being part of none.
QUORVEL_HARNESS int LinesInFile(std::string_view text, std::size_t mark) {
  const std::string_view input = text.substr(0, text.find('\x1A')).substr(mark);
  int count = 0;
  for (std::size_t at = 0; at < input.size(); ++count) {
    std::size_t end = at;
    while (end < input.size() && input[end] != '\r' && input[end] != '\n') ++end;
    at = end + (input.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return count;
}

// The key of a column, as the layout file's rules name it: the columns in their order.
std::string_view ColumnKey(quorvel::Column column) {
  constexpr std::string_view kKeys[] = {"x=", "xd=", "y=", "yd=", "w=", "h=", "v="};
  return kKeys[static_cast<std::size_t>(column)];
}

// The key a value is read by: the column's name and "=", or "=" alone on a data-screen line.
QUORVEL_HARNESS std::string_view KeyOf(const MapEntry& entry, std::size_t column) {
  if (entry.kind == EntryKind::kDataScreen) return "=";
  return ColumnKey(ColumnsOf(entry.kind)[column]);
}

struct Write {
  ValueCell cell;
  long long value;
  int line;  // the layout line that asks for it
};

// Each value entry of the map with the number of its line, in map order: worked out once.
struct EntryLine {
  const MapEntry* entry;
  int line;
};

const std::vector<EntryLine>& EntryLines() {
  static const std::vector<EntryLine> entry_lines = [] {
    std::vector<EntryLine> list;
    int line = 2;
    for (const MapEntry& entry : quorvel::ThePatchMap().header_values) {
      list.push_back({&entry, ++line});
    }
    for (const quorvel::MapSection& section : quorvel::ThePatchMap().sections) {
      line += 2;
      for (const MapEntry& entry : section.entries) list.push_back({&entry, ++line});
    }
    FUZZ_CHECK(line == kLines);
    return list;
  }();
  return entry_lines;
}

// The entry of each value line, by the line's number less one; null for the other lines.
const std::array<const MapEntry*, kLines>& EntryOfLine() {
  static const std::array<const MapEntry*, kLines> entries = [] {
    std::array<const MapEntry*, kLines> table{};
    for (const auto& [entry, line] : EntryLines())
      table[static_cast<std::size_t>(line - 1)] = entry;
    return table;
  }();
  return entries;
}

// What the lines ask for: the writes, and every problem, in file order, worded as the tool's
// messages are, with the line each is met on. A line too long ends the reading (nothing after it
// is read), and so does the file's end before line 411, one problem that says where; a value line
// with none of its keys is one problem, that of its first key.
struct PlainReading {
  std::vector<Write> writes;
  std::vector<std::string> problems;
  std::vector<int> problem_lines;
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The word of `text` that begins at `at`: up to a blank, a tab or the end.
QUORVEL_HARNESS std::string_view Word(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && !Blank(text[end])) ++end;
  return text.substr(at, end - at);
}

// What a "missing key" problem adds where the key's letters stand with blanks or tabs before an
// "=" (not at the end of a longer word): that text, quoted.
QUORVEL_HARNESS std::string BlankBeforeEquals(std::string_view line, std::string_view key) {
  const std::string_view letters = key.substr(0, key.size() - 1);
  if (letters.empty()) return "";
  for (std::size_t at = 0; at + letters.size() <= line.size(); ++at) {
    if (line.substr(at, letters.size()) != letters) continue;
    if (at > 0 && ((line[at - 1] >= 'a' && line[at - 1] <= 'z') ||
                   (line[at - 1] >= 'A' && line[at - 1] <= 'Z'))) {
      continue;
    }
    std::size_t equals = at + letters.size();
    while (equals < line.size() && Blank(line[equals])) ++equals;
    if (equals > at + letters.size() && equals < line.size() && line[equals] == '=') {
      return ": \"" + std::string(line.substr(at, equals + 1 - at)) +
             "\" has a blank before its \"=\"";
    }
  }
  return "";
}

// What a "no value" problem adds: the first word of the key's value text (the whole rest of the
// line after the key when an "=" of no key ends that text), quoted as not a number; or, where a tab
// stands before a number, that. Nothing where only blanks and tabs stand.
QUORVEL_HARNESS std::string NotANumber(std::string_view value_text, std::string_view after_key) {
  const std::string_view stretch =
      after_key.substr(value_text.size()).starts_with('=') ? after_key : value_text;
  std::size_t at = 0;
  while (at < stretch.size() && stretch[at] == ' ') ++at;
  if (at == stretch.size()) return "";
  if (stretch[at] == '\t') {
    while (at < stretch.size() && Blank(stretch[at])) ++at;
    if (at == stretch.size()) return "";
    if (plain::ReadNumber(stretch.substr(at))) {
      return ": a tab stands before \"" + std::string(Word(stretch, at)) +
             "\", and only blanks may stand there";
    }
  }
  return ": \"" + std::string(Word(stretch, at)) + "\" is not a number";
}

bool AsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What a "missing key" problem adds where the key stands in capitals ("X=", "Xd=" for "xd=", also
// glued to the text before it: "logoY="), where nothing of a blank before its "=" is said: that
// text, and the key.
QUORVEL_HARNESS std::string InCapitals(std::string_view line, std::string_view key) {
  if (key.size() < 2) return "";
  for (std::size_t at = 0; at + key.size() <= line.size(); ++at) {
    const std::string_view typed = line.substr(at, key.size());
    if (typed.back() != '=') continue;
    bool same = true;
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
      const char c = typed[i];
      same = same && (c == key[i] || (c >= 'A' && c <= 'Z' && c + 32 == key[i]));
    }
    if (same) {
      return ": \"" + std::string(typed) + "\" is \"" + std::string(key) +
             "\" in capitals, and keys are read in small letters only";
    }
  }
  return "";
}

// `marked`: whether the file begins with a byte-order mark (a UTF-16 file always does).
// `in_file`: how many lines the file has (LinesInFile); `ctrl_z`: whether a byte 26 ended it.
QUORVEL_HARNESS PlainReading PlainRead(const std::vector<std::string_view>& lines, bool marked,
                                       int in_file, bool ctrl_z) {
  PlainReading reading;
  reading.writes.reserve(1072);
  int number = 1;
  const auto problem = [&reading, &number](std::string text) {
    reading.problems.push_back(std::move(text));
    reading.problem_lines.push_back(number);
  };
  for (; number <= kLines; ++number) {
    if (number > in_file) {
      problem(in_file == 0 ? "The file is empty; a layout file has 411 lines"
              : ctrl_z     ? "The file ends after line " + std::to_string(in_file) +
                             " at a Ctrl-Z (byte 26), which ends a text: remove it; a layout "
                             "file has 411 lines"
                       : "The file ends after line " + std::to_string(in_file) +
                             "; a layout file has 411 lines");
      break;
    }
    const std::string_view text = lines[static_cast<std::size_t>(number - 1)];
    const std::string line_name = "Line " + std::to_string(number) + ": ";
    // A byte-order mark at the file's start is part of no line.
    const std::size_t mark = number == 1 && marked ? 3 : 0;
    if (text.size() - mark > quorvel::kMaxLineSize) {
      problem(line_name + "longer than 4096 bytes");
      break;
    }
    const MapEntry* const entry = EntryOfLine()[static_cast<std::size_t>(number - 1)];
    if (entry == nullptr) continue;
    const std::size_t columns = ColumnsOf(entry->kind).size();
    // A line with none of its keys is told by its first key, and by each other whose problem says
    // how it was typed.
    bool none = true;
    for (std::size_t c = 0; c < columns; ++c) {
      none = none && text.find(KeyOf(*entry, c)) == std::string_view::npos;
    }
    bool whole = true;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string key(KeyOf(*entry, c));
      const std::optional<std::string_view> value_text = plain::ValueText(text, key);
      whole = whole && value_text.has_value();
      if (!value_text) {
        // A data-screen line, read by "=", is told the key the export writes there.
        const std::string named = entry->kind == EntryKind::kDataScreen ? "v=" : key;
        const std::string blank = BlankBeforeEquals(text, named);
        const std::string detail = blank.empty() ? InCapitals(text, named) : blank;
        if (none && c > 0 && detail.empty()) continue;
        problem(line_name + "missing key \"" + named + "\"" + detail);
        continue;
      }
      const std::optional<plain::Number> value = plain::ReadNumber(*value_text);
      if (!value) {
        const std::string_view after_key = text.substr(text.find(key) + key.size());
        problem(line_name + "no value for \"" + key + "\"" + NotANumber(*value_text, after_key));
        whole = false;
        continue;
      }
      const bool one_byte = entry->cells[c].width == 1;
      if (value->value < (one_byte ? -128 : -32768) || value->value > (one_byte ? 255 : 65535)) {
        // The number quoted as typed: from its first digit or sign to its last digit.
        std::size_t start = 0;
        while ((*value_text)[start] == ' ') ++start;
        problem(line_name + "value out of range " + (one_byte ? "-128..255" : "-32768..65535") +
                " for \"" + key + "\": \"" +
                std::string(value_text->substr(start, value->end - start)) + "\"");
        whole = false;
        continue;
      }
      reading.writes.push_back({entry->cells[c], value->value, number});
    }
    if (entry->second_offset && whole) {
      reading.writes.push_back({{*entry->second_offset, 2}, reading.writes.back().value, number});
    }
  }
  return reading;
}

// The sample game as the patch sees it: its spans alone, of a whole file's length.
const quorvel::testing::MemoryEnv::SpanFile& Game() {
  static const quorvel::testing::MemoryEnv::SpanFile game = [] {
    const std::vector<std::uint8_t> bytes = quorvel::SampleGameBytes();
    quorvel::testing::MemoryEnv::SpanFile file;
    file.size = bytes.size();
    for (const quorvel::FileSpan& span : quorvel::CellSpans()) {
      file.spans.push_back(span);
      file.bytes.insert(file.bytes.end(), bytes.begin() + span.offset,
                        bytes.begin() + span.offset + span.size);
    }
    return file;
  }();
  return game;
}

// Where the byte at `offset` of the game file is held in a SpanFile's bytes.
QUORVEL_HARNESS std::size_t Held(std::uint32_t offset) {
  std::size_t start = 0;
  for (const quorvel::FileSpan& span : quorvel::CellSpans()) {
    if (offset >= span.offset && offset - span.offset < span.size) {
      return start + (offset - span.offset);
    }
    start += span.size;
  }
  FUZZ_CHECK(false && "a cell outside the spans");
  return 0;
}

// Changes a layout file the way people edit one: a value rewritten, a key damaged, a line end
// changed, a line added or removed. Mutating bytes at random seldom gives a file whose 411
// lines still stand in their places, so most inputs would never reach the writes.
std::string EditedLayout(std::string text, std::minstd_rand& random) {
  static constexpr std::string_view kValues[] = {
      "  0",    "255", "256", "-5",  "-128", "-129", "$1F", "0x10", "x7", "65535", "65536",
      "-32769", "",    "   ", "+12", "7 mm", "1000", "007", "-",    "$",  "0x"};
  static constexpr std::string_view kKeys[] = {"x=", "xd=", "y=", "yd=", "w=", "h=", "v=", "="};
  const auto pick = [&random](std::size_t count) { return random() % count; };
  const std::size_t at = text.empty() ? 0 : pick(text.size());
  switch (pick(4)) {
    case 0: {  // a value: the digits behind an "=" replaced
      const std::size_t equals = text.find('=', at);
      if (equals == std::string::npos) break;
      std::size_t end = equals + 1;
      while (end < text.size() && end - equals <= 5 && text[end] != ' ' && text[end] != '\r') {
        ++end;
      }
      while (end < text.size() && text[end] == ' ' && end - equals <= 3) ++end;
      text.replace(equals + 1, end - equals - 1, kValues[pick(std::size(kValues))]);
      break;
    }
    case 1: {  // a key: another one put in its place, or its "=" dropped
      const std::size_t equals = text.find('=', at);
      if (equals == std::string::npos) break;
      std::size_t start = equals;
      while (start > 0 && text[start - 1] >= 'a' && text[start - 1] <= 'z') --start;
      if (pick(4) == 0) {
        text.erase(equals, 1);
      } else {
        text.replace(start, equals + 1 - start, kKeys[pick(std::size(kKeys))]);
      }
      break;
    }
    case 2: {  // a line end: CR LF made LF, CR, CR CR LF, or byte 26
      static constexpr std::string_view kEnds[] = {"\n", "\r", "\r\r\n", "\x1A", ""};
      const std::size_t end = text.find("\r\n", at);
      if (end != std::string::npos) text.replace(end, 2, kEnds[pick(std::size(kEnds))]);
      break;
    }
    default: {  // a line repeated or removed
      const std::size_t start = text.rfind('\n', at);
      const std::size_t from = start == std::string::npos ? 0 : start + 1;
      const std::size_t to = std::min(text.find('\n', at), text.size() - 1) + 1;
      const std::string line = text.substr(from, to - from);
      if (pick(2) == 0) {
        text.erase(from, to - from);
      } else {
        text.insert(from, line);
      }
    }
  }
  return text;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

// Half the mutations are a person's edits, half libFuzzer's own byte changes.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 2 == 0 || size == 0) return LLVMFuzzerMutate(data, size, max_size);
  const std::string edited =
      EditedLayout(std::string(reinterpret_cast<const char*>(data), size), random);
  if (edited.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::copy(edited.begin(), edited.end(), data);
  return edited.size();
}

namespace {

// The value of `cell` in a SpanFile's bytes.
QUORVEL_HARNESS std::uint32_t HeldValue(const std::vector<std::uint8_t>& bytes, ValueCell cell) {
  std::uint32_t value = bytes[Held(cell.offset)];
  if (cell.width == 2) value |= std::uint32_t{bytes[Held(cell.offset + 1)]} << 8;
  return value;
}

QUORVEL_HARNESS std::uint32_t NumberAt(std::string_view text, std::size_t at) {
  std::uint32_t number = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    number = number * 10 + static_cast<std::uint32_t>(text[at] - '0');
  }
  return number;
}

// The line numbers that -d's line of second places names: "... the value of line N in a second
// place ..." or "... the values of lines A, B and C in second places ...".
QUORVEL_HARNESS std::vector<int> SecondPlaceLines(std::string_view line) {
  constexpr std::string_view kOne = " also keeps the value of line ";
  constexpr std::string_view kMany = " also keeps the values of lines ";
  std::size_t at = line.find(kOne);
  if (at != std::string_view::npos) {
    return {static_cast<int>(NumberAt(line, at + kOne.size()))};
  }
  at = line.find(kMany);
  if (at == std::string_view::npos) return {};
  std::vector<int> numbers;
  at += kMany.size();
  for (;;) {
    numbers.push_back(static_cast<int>(NumberAt(line, at)));
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    if (line.substr(at).starts_with(", ")) {
      at += 2;
    } else if (line.substr(at).starts_with(" and ")) {
      at += 5;
    } else {
      break;
    }
  }
  return numbers;
}

// Checks what "-d" listed against what the patch then did to the game: the cells it shows as
// changing ("Line N LABEL KEY: BEFORE -> AFTER", not marked as overwritten, and the second places
// it names, in a change or in the line of second places that only every patch sets) are exactly
// the cells whose bytes the patch changed, with those values; a change is marked with the number
// as typed exactly where the line's value is negative; a warning ("Line N: warning: ...") that
// quotes a value quotes text of that line; and no line names a problem.
QUORVEL_HARNESS void CheckPreview(std::string_view listing, const std::vector<std::uint8_t>& after,
                                  const std::vector<std::string_view>& lines,
                                  const std::vector<Write>& writes) {
  const std::vector<std::uint8_t>& before = Game().bytes;
  std::vector<std::uint32_t> listed;  // offsets of the cells shown as changing
  for (std::size_t start = 0; start < listing.size();) {
    const std::size_t end = std::min(listing.find("\r\n", start), listing.size());
    const std::string_view line = listing.substr(start, end - start);
    start = end + 2;
    if (line.starts_with("gp2.exe also keeps ")) {
      // A second place that differs from its line's value, which stays: every patch sets it.
      const std::vector<int> numbers = SecondPlaceLines(line);
      FUZZ_CHECK(!numbers.empty());
      for (const int number : numbers) {
        FUZZ_CHECK(number >= 1 && number <= kLines && EntryOfLine()[number - 1] != nullptr);
        const MapEntry& entry = *EntryOfLine()[number - 1];
        FUZZ_CHECK(entry.second_offset.has_value());
        const ValueCell own = entry.cells[ColumnsOf(entry.kind).size() - 1];
        const ValueCell second_cell{*entry.second_offset, 2};
        FUZZ_CHECK(HeldValue(before, own) == HeldValue(after, own));
        FUZZ_CHECK(HeldValue(before, second_cell) != HeldValue(after, own));
        FUZZ_CHECK(HeldValue(after, second_cell) == HeldValue(after, own));
        listed.push_back(second_cell.offset);
      }
      continue;
    }
    if (!line.starts_with("Line ")) continue;
    const int number = static_cast<int>(NumberAt(line, 5));
    const std::size_t warning = line.find(": warning: ");
    if (warning != std::string_view::npos && warning == line.find(": ")) {
      FUZZ_CHECK(number >= 1 && number <= kLines);
      const std::size_t quote = warning + 11;
      const std::size_t after_quote = line.find("\" after \"", quote);
      const std::string_view typed = after_quote == std::string_view::npos
                                         ? std::string_view()
                                         : line.substr(quote + 1, after_quote - quote - 1);
      // The reference reading holds the characters beyond ASCII of a UTF-16 file as stand-ins.
      if (line[quote] == '"' && after_quote != std::string_view::npos &&
          std::all_of(typed.begin(), typed.end(), [](char c) { return c > 0; })) {
        FUZZ_CHECK(lines[static_cast<std::size_t>(number - 1)].find(typed) !=
                   std::string_view::npos);
      }
      continue;
    }
    const std::size_t colon = line.find(": ");
    FUZZ_CHECK(colon != std::string_view::npos);
    const std::string_view key =
        line.substr(line.rfind(' ', colon) + 1, colon - line.rfind(' ', colon) - 1);
    const std::size_t arrow = line.find(" -> ", colon);
    FUZZ_CHECK(arrow != std::string_view::npos);
    const std::uint32_t old_value = NumberAt(line, colon + 2);
    const std::uint32_t new_value = NumberAt(line, arrow + 4);
    FUZZ_CHECK(number >= 1 && number <= kLines && EntryOfLine()[number - 1] != nullptr);
    const MapEntry& entry = *EntryOfLine()[number - 1];
    std::size_t column = 0;
    while (column < ColumnsOf(entry.kind).size() &&
           (!key.ends_with('=') || ColumnKey(ColumnsOf(entry.kind)[column]) != key)) {
      ++column;
    }
    FUZZ_CHECK(column < ColumnsOf(entry.kind).size());
    const ValueCell cell = entry.cells[column];
    FUZZ_CHECK(HeldValue(before, cell) == old_value);
    // What the line asks of the cell, as the reference read it: a negative number is shown as
    // typed beside what the game will hold.
    const auto asked = std::find_if(writes.begin(), writes.end(), [&](const Write& write) {
      return write.line == number && write.cell.offset == cell.offset;
    });
    FUZZ_CHECK(asked != writes.end());
    constexpr std::string_view kTyped = " (typed as -";
    const std::size_t typed = line.find(kTyped, arrow);
    FUZZ_CHECK((typed != std::string_view::npos) == (asked->value < 0));
    if (typed != std::string_view::npos) {
      FUZZ_CHECK(-static_cast<long long>(NumberAt(line, typed + kTyped.size())) == asked->value);
    }
    FUZZ_CHECK(static_cast<std::uint32_t>(asked->value) % (cell.width == 1 ? 256u : 65536u) ==
               new_value);
    const std::size_t overwritten = line.find("(overwritten by line ");
    if (overwritten != std::string_view::npos) {
      const std::size_t by = line.find(": ", overwritten);
      FUZZ_CHECK(HeldValue(after, cell) == NumberAt(line, by + 2));
      continue;
    }
    FUZZ_CHECK(HeldValue(after, cell) == new_value);
    FUZZ_CHECK(old_value != new_value);
    listed.push_back(cell.offset);
    const std::size_t second = line.find("(second place: ");
    if (second != std::string_view::npos) {
      FUZZ_CHECK(entry.second_offset.has_value());
      const ValueCell second_cell{*entry.second_offset, 2};
      FUZZ_CHECK(HeldValue(before, second_cell) == NumberAt(line, second + 15));
      FUZZ_CHECK(HeldValue(after, second_cell) == new_value);
      listed.push_back(second_cell.offset);
    }
  }
  std::vector<std::uint32_t> changed;
  for (const auto& [entry, line] : EntryLines()) {
    for (std::size_t c = 0; c < ColumnsOf(entry->kind).size(); ++c) {
      if (HeldValue(before, entry->cells[c]) != HeldValue(after, entry->cells[c])) {
        changed.push_back(entry->cells[c].offset);
      }
    }
    const std::optional<std::uint32_t> second = entry->second_offset;
    if (second && HeldValue(before, {*second, 2}) != HeldValue(after, {*second, 2})) {
      changed.push_back(*second);
    }
  }
  for (std::vector<std::uint32_t>* cells : {&listed, &changed}) {
    std::sort(cells->begin(), cells->end());
    cells->erase(std::unique(cells->begin(), cells->end()), cells->end());
  }
  FUZZ_CHECK(listed == changed);
}

// The label a line shows, by the layout file's rules: the text before its first key (an "=" with
// a letter before it, blanks or tabs between allowed; the key is that letter, or "xd" or "yd" in
// any case), without the full stops and blanks that pad it; a line with no key is all label.
QUORVEL_HARNESS std::string_view LabelShown(std::string_view line) {
  std::size_t end = line.size();
  for (std::size_t equals = 0; equals < line.size(); ++equals) {
    if (line[equals] != '=') continue;
    std::size_t at = equals;
    while (at > 0 && Blank(line[at - 1])) --at;
    if (at == 0 || !AsciiLetter(line[at - 1])) continue;
    end = at - 1;
    const char d = line[at - 1];
    if ((d == 'd' || d == 'D') && at >= 2 &&
        std::string_view("xXyY").find(line[at - 2]) != std::string_view::npos) {
      end = at - 2;
    }
    break;
  }
  std::string_view label = line.substr(0, end);
  while (!label.empty() && (label.back() == '.' || label.back() == ' ')) label.remove_suffix(1);
  return label;
}

// What layout line `number` (1 to 411) holds as the export writes it: a value line's label, or
// the fixed text of the banner or a section header ("" for an empty line); `value` says which.
struct LayoutLine {
  bool value;
  std::string_view text;
};
QUORVEL_HARNESS LayoutLine LayoutLineAt(int number) {
  if (const MapEntry* entry = EntryOfLine()[static_cast<std::size_t>(number - 1)]) {
    return {true, entry->Label()};
  }
  if (number == 1) return {false, "Quorvel 1.04"};
  int line = 4;
  for (const quorvel::MapSection& section : quorvel::ThePatchMap().sections) {
    if (number == line + 2) return {false, section.header};
    line += 2 + static_cast<int>(section.entries.size());
  }
  return {false, ""};
}

QUORVEL_HARNESS bool AnyEntrysLabel(std::string_view label) {
  for (const auto& [entry, line] : EntryLines()) {
    if (entry->Label() == label) return true;
  }
  return false;
}

// A slip of lines as a warning words it.
struct ToldSlip {
  enum Kind { kMissing, kAdded, kReplaced, kSwapped } kind;
  int from;
  int to;     // the last line it names (for lines missing, `from`)
  int count;  // lines missing, added or replaced
};

// The slip that `words` tell, or nothing where they tell none: "a line seems to be missing at line
// N", "C lines seem to be missing after line M", "the first C lines seem to be missing", "line F
// seems to be added or doubled", "lines F to T seem to be added or doubled", "line F seems to be
// replaced", "lines F to T seem to be replaced", "lines A and B seem to be swapped".
QUORVEL_HARNESS std::optional<ToldSlip> SlipOfWords(std::string_view words) {
  const auto number_after = [&](std::string_view before) {
    return static_cast<int>(NumberAt(words, words.find(before) + before.size()));
  };
  if (words.starts_with("a line seems to be missing at line ")) {
    const int n = number_after("at line ");
    FUZZ_CHECK(words == "a line seems to be missing at line " + std::to_string(n));
    return ToldSlip{ToldSlip::kMissing, n, n, 1};
  }
  if (words.starts_with("the first ")) {
    const int c = number_after("first ");
    FUZZ_CHECK(c >= 2 && words == "the first " + std::to_string(c) + " lines seem to be missing");
    return ToldSlip{ToldSlip::kMissing, 1, 1, c};
  }
  if (words.find(" lines seem to be missing after line ") != std::string_view::npos) {
    const int c = static_cast<int>(NumberAt(words, 0));
    const int m = number_after("after line ");
    FUZZ_CHECK(c >= 2 && m >= 1 &&
               words ==
                   std::to_string(c) + " lines seem to be missing after line " + std::to_string(m));
    return ToldSlip{ToldSlip::kMissing, m + 1, m + 1, c};
  }
  for (const auto& [ending, kind] :
       {std::pair<std::string_view, ToldSlip::Kind>{" added or doubled", ToldSlip::kAdded},
        {" replaced", ToldSlip::kReplaced}}) {
    if (!words.ends_with(ending)) continue;
    if (words.starts_with("line ")) {
      const int f = number_after("line ");
      FUZZ_CHECK(words == "line " + std::to_string(f) + " seems to be" + std::string(ending));
      return ToldSlip{kind, f, f, 1};
    }
    const int f = number_after("lines ");
    const int t = number_after(" to ");
    FUZZ_CHECK(t > f && words == "lines " + std::to_string(f) + " to " + std::to_string(t) +
                                     " seem to be" + std::string(ending));
    return ToldSlip{kind, f, t, t - f + 1};
  }
  if (words.ends_with(" seem to be swapped")) {
    const int a = number_after("lines ");
    const int b = number_after(" and ");
    FUZZ_CHECK(b == a + 1 && words == "lines " + std::to_string(a) + " and " + std::to_string(b) +
                                          " seem to be swapped");
    return ToldSlip{ToldSlip::kSwapped, a, b, 2};
  }
  return std::nullopt;
}

// Holds every slip that `listing` (-d's lines; for a UTF-16 file with stand-ins for the bytes
// beyond ASCII, as `lines` has them) tells to the lines of the file (`in_file` of them): the
// stretch must fit the lines. Undoing the slips of lines missing and added puts each line of the
// file at a line of the layout (`Home`); a line said to show what belongs on line H shows it (its
// label, or the fixed text), belongs there once the slips are undone (for a slip of lines missing
// or added), and shows what its own line does not; a line replaced shows another line's label, a
// line swapped the other's; a label "not its line's" is no line's, on a line whose home has
// another. Each slip is told once. And where every value line of the file shows its own label
// and every key, no slip is told at all: a text typed on a free line moves no line.
QUORVEL_HARNESS void CheckSlips(std::string_view listing,
                                const std::vector<std::string_view>& lines, int in_file,
                                bool marked) {
  struct Warning {
    int line;
    std::string_view rest;  // after "Line N: warning: "
  };
  std::vector<Warning> warnings;
  for (std::size_t start = 0; start < listing.size();) {
    const std::size_t end = std::min(listing.find("\r\n", start), listing.size());
    const std::string_view line = listing.substr(start, end - start);
    start = end + 2;
    const std::size_t at = line.find(": warning: ");
    if (!line.starts_with("Line ") || at == std::string_view::npos || at != line.find(": ")) {
      continue;
    }
    warnings.push_back({static_cast<int>(NumberAt(line, 5)), line.substr(at + 11)});
  }
  // The slips first, to undo those of lines missing and added.
  struct Told {
    Warning warning;
    ToldSlip slip;
    std::string_view what;  // `label "X"` or `"T"`, or empty
    int home;
  };
  // The other warnings quote what was typed, which may hold any words: they are told by their
  // ends ("... are still patched", "... is read as N", "... (not "x=400")").
  const auto typing = [](std::string_view rest) {
    return rest.ends_with("\" should; the line's values are still patched") ||
           rest.ends_with("\")") ||
           (rest.rfind("\" is read as ") != std::string_view::npos &&
            rest.substr(rest.rfind("\" is read as ") + 13).find_first_not_of("-0123456789") ==
                std::string_view::npos);
  };
  std::vector<Told> slips;
  for (const Warning& warning : warnings) {
    std::string_view rest = warning.rest;
    if (typing(rest)) continue;
    std::string_view what;
    int home = 0;
    const std::size_t belongs = rest.find(" belongs to line ");
    if (belongs != std::string_view::npos && (rest.starts_with("label \"") || rest[0] == '"')) {
      what = rest.substr(0, belongs);
      home = static_cast<int>(NumberAt(rest, belongs + 17));
      const std::size_t colon = rest.find(": ", belongs);
      FUZZ_CHECK(colon != std::string_view::npos);
      rest = rest.substr(colon + 2);
    }
    const std::optional<ToldSlip> slip = SlipOfWords(rest);
    FUZZ_CHECK(slip || what.empty());
    if (slip) slips.push_back({warning, *slip, what, home});
  }
  for (std::size_t i = 0; i < slips.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      FUZZ_CHECK(slips[i].slip.kind != slips[j].slip.kind ||
                 slips[i].slip.from != slips[j].slip.from);  // told once
    }
  }
  // The layout line that file line `number` stands for once the slips are undone; 0 for a line
  // added.
  const auto home_of = [&slips](int number) {
    int home = number;
    for (const Told& told : slips) {
      const ToldSlip& slip = told.slip;
      if (slip.kind == ToldSlip::kMissing && slip.from <= number) home += slip.count;
      if (slip.kind == ToldSlip::kAdded && slip.from <= number) {
        if (number <= slip.to) return 0;
        home -= slip.count;
      }
    }
    return home;
  };
  // A byte-order mark is part of no line.
  const auto file_line = [&](int number) {
    FUZZ_CHECK(number >= 1 && number <= in_file && number <= kLines);
    return lines[static_cast<std::size_t>(number - 1)].substr(number == 1 && marked ? 3 : 0);
  };
  const auto shows = [&](int number, std::string_view what) {
    if (what.starts_with("label \"")) {
      return "label \"" + std::string(LabelShown(file_line(number))) + "\"" == what;
    }
    return "\"" + std::string(file_line(number)) + "\"" == what;
  };
  const auto held_by_layout = [](int number, std::string_view what) {
    if (number < 1 || number > kLines) return false;
    const LayoutLine layout = LayoutLineAt(number);
    return (what.starts_with("label \"") ? layout.value : !layout.text.empty()) &&
           (what.starts_with("label \"") ? "label \"" : "\"") + std::string(layout.text) + "\"" ==
               what;
  };
  for (const Told& told : slips) {
    const ToldSlip& slip = told.slip;
    FUZZ_CHECK(slip.from >= 1 && slip.to <= kLines);
    if (!told.what.empty()) {
      // The line shows what belongs on line `home`, and its own line holds something else.
      FUZZ_CHECK(shows(told.warning.line, told.what) && held_by_layout(told.home, told.what));
      FUZZ_CHECK(told.home != told.warning.line);
      if (slip.kind == ToldSlip::kMissing || slip.kind == ToldSlip::kAdded) {
        FUZZ_CHECK(home_of(told.warning.line) == told.home);
        FUZZ_CHECK(!held_by_layout(told.warning.line, told.what));
      }
    } else {
      FUZZ_CHECK(told.warning.line == slip.from);
    }
    if (slip.kind == ToldSlip::kReplaced) {
      FUZZ_CHECK(told.warning.line == slip.from);
      for (int f = slip.from; f <= slip.to; ++f) {
        const std::string_view label = LabelShown(file_line(f));
        const LayoutLine own = LayoutLineAt(home_of(f));
        FUZZ_CHECK(own.value && AnyEntrysLabel(label) && label != own.text);
      }
    }
    if (slip.kind == ToldSlip::kSwapped) {
      FUZZ_CHECK(told.warning.line == slip.from);
      const LayoutLine a = LayoutLineAt(home_of(slip.from));
      const LayoutLine b = LayoutLineAt(home_of(slip.to));
      FUZZ_CHECK(a.value && b.value && a.text != b.text);
      FUZZ_CHECK(LabelShown(file_line(slip.from)) == b.text &&
                 LabelShown(file_line(slip.to)) == a.text);
    }
  }
  // A label not its line's: the line shows a label that is no line's, where its home has another.
  constexpr std::string_view kStands = "\" stands where the label \"";
  for (const Warning& warning : warnings) {
    // The typed label may hold any text, these words too, but the line's own holds none of them.
    const std::size_t stands = warning.rest.rfind(kStands);
    if (!warning.rest.starts_with('"') || stands == std::string_view::npos) continue;
    const std::string_view typed = warning.rest.substr(1, stands - 1);
    const std::size_t own_end = warning.rest.find("\" should; ", stands);
    FUZZ_CHECK(own_end != std::string_view::npos &&
               warning.rest.substr(own_end) == "\" should; the line's values are still patched");
    const std::string_view own =
        warning.rest.substr(stands + kStands.size(), own_end - stands - kStands.size());
    const int home = home_of(warning.line);
    FUZZ_CHECK(home >= 1 && home <= kLines);
    FUZZ_CHECK(LabelShown(file_line(warning.line)) == typed && typed != own &&
               !AnyEntrysLabel(typed));
    FUZZ_CHECK(LayoutLineAt(home).value && LayoutLineAt(home).text == own);
  }
  // No line moved: every value line of the file shows its own label and each of its keys.
  if (in_file < kLines) return;
  for (const auto& [entry, number] : EntryLines()) {
    const std::string_view line = file_line(number);
    if (LabelShown(line) != entry->Label()) return;
    for (std::size_t c = 0; c < ColumnsOf(entry->kind).size(); ++c) {
      if (line.find(ColumnKey(ColumnsOf(entry->kind)[c])) == std::string_view::npos) return;
    }
  }
  FUZZ_CHECK(slips.empty());
}

}  // namespace

extern "C" QUORVEL_HARNESS int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // "-d" first, on a game that aborts at any write, then the patch itself.
  quorvel::testing::MemoryEnv preview_env;
  preview_env.span_files["gp2.exe"] = Game();
  preview_env.files["layout.txt"].assign(data, data + size);
  const int preview_status = quorvel::PreviewPatch("layout.txt", preview_env);

  quorvel::testing::MemoryEnv env;
  env.span_files["gp2.exe"] = Game();
  env.files["layout.txt"].assign(data, data + size);
  const int status = quorvel::PatchGameFile("layout.txt", env);
  const std::vector<std::uint8_t>& after = env.span_files["gp2.exe"].bytes;
  FUZZ_CHECK(preview_status == status);

  std::string utf16_text;
  const std::string_view text = PlainText(data, size, utf16_text);
  if (PlainNoText(text)) {
    // Refused by both in one line, gp2.exe unchanged.
    const std::string refusal = "File \"layout.txt\" is not a layout file: nothing was changed\r\n";
    FUZZ_CHECK(status == 2 && env.console == refusal && preview_env.console == refusal);
    FUZZ_CHECK(after == Game().bytes && !env.span_files.contains("gp2.exe.orig"));
    return 0;
  }
  const std::vector<std::string_view> lines = PlainLines(text);
  const bool utf16 = text.data() == utf16_text.data();
  const bool marked = utf16 || text.starts_with("\xEF\xBB\xBF");
  const PlainReading reading = PlainRead(lines, marked, LinesInFile(text, marked ? 3 : 0),
                                         text.find('\x1A') != std::string_view::npos);
  if (!reading.problems.empty()) {
    FUZZ_CHECK(status == 2);
    FUZZ_CHECK(after == Game().bytes);
    FUZZ_CHECK(!env.span_files.contains("gp2.exe.orig"));  // a refused file makes no copy
    // The patch names the first problem, then says the game is unchanged; -d lists every one of
    // them in file order, then the warnings, then the count.
    const std::string first = reading.problems.front() + "\r\n";
    // The reference holds the bytes beyond ASCII of a UTF-16 file as stand-ins, which a quote of
    // them in a problem shows too.
    const std::string console = utf16 ? StandIns(env.console) : env.console;
    const std::string preview_console = utf16 ? StandIns(preview_env.console) : preview_env.console;
    FUZZ_CHECK(console.starts_with(first));
    const std::string hint = console.substr(first.size());
    std::string_view preview = preview_console;
    // -d tells first the slips of lines at or above the first problem, their likely cause; the
    // patch's line after the problem names the first of them, where there is one.
    std::vector<std::string_view> told_first;
    while (preview.starts_with("Line ") && preview.find(": warning: ") == preview.find(": ")) {
      const std::string_view told = preview.substr(0, preview.find("\r\n"));
      told_first.push_back(told);
      preview.remove_prefix(told.size() + 2);
    }
    for (const std::string_view told : told_first) {
      std::string_view words = told.substr(told.find(": warning: ") + 11);
      if (words.find(" belongs to line ") != std::string_view::npos) {
        words = words.substr(words.find(": ", words.find(" belongs to line ")) + 2);
      }
      const std::optional<ToldSlip> slip = SlipOfWords(words);
      FUZZ_CHECK(slip && slip->from <= reading.problem_lines.front());
    }
    constexpr std::string_view kUnchanged =
        "; gp2.exe is unchanged, and quorvel -d layout.txt lists every problem.\r\n";
    if (told_first.empty()) {
      FUZZ_CHECK(hint == "gp2.exe is unchanged; quorvel -d layout.txt lists every problem.\r\n");
    } else {
      // "Line L holds what belongs on line H, so SLIP; ...", as -d's "Line L: warning: ... belongs
      // to line H: SLIP"; or "Likely cause: SLIP; ...", as -d's "Line L: warning: SLIP".
      const std::string_view slip_told = told_first.front();
      const std::string_view first_words = slip_told.substr(slip_told.find(": warning: ") + 11);
      FUZZ_CHECK(hint.ends_with(kUnchanged));
      const std::string said = hint.substr(0, hint.size() - kUnchanged.size());
      const std::size_t belongs = first_words.find(" belongs to line ");
      if (belongs == std::string_view::npos) {
        FUZZ_CHECK(said == "Likely cause: " + std::string(first_words));
      } else {
        const std::size_t colon = first_words.find(": ", belongs);
        FUZZ_CHECK(said == std::string(slip_told.substr(0, slip_told.find(": warning: "))) +
                               " holds what belongs on line " +
                               std::to_string(NumberAt(first_words, belongs + 17)) + ", so " +
                               std::string(first_words.substr(colon + 2)));
      }
    }
    // -d lists the first 20 by their lines, and says how many more.
    const std::size_t count = reading.problems.size();
    std::string listed;
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 20); ++i) {
      listed += reading.problems[i] + "\r\n";
    }
    if (count > 20) listed += "... and " + std::to_string(count - 20) + " more\r\n";
    FUZZ_CHECK(preview.starts_with(listed));
    CheckSlips(preview_console, lines, LinesInFile(text, marked ? 3 : 0), marked);
    FUZZ_CHECK(preview_console.ends_with(std::to_string(count) +
                                         (count == 1 ? " problem" : " problems") +
                                         ": -p would refuse this file and change nothing.\r\n"));
    return 0;
  }
  CheckPreview(preview_env.console, after, lines, reading.writes);
  CheckSlips(utf16 ? StandIns(preview_env.console) : preview_env.console, lines,
             LinesInFile(text, marked ? 3 : 0), marked);
  FUZZ_CHECK(status == 0);
  std::vector<std::uint8_t> expected = Game().bytes;
  for (const Write& write : reading.writes) {
    expected[Held(write.cell.offset)] = static_cast<std::uint8_t>(write.value & 0xFF);
    if (write.cell.width == 2) {
      expected[Held(write.cell.offset + 1)] = static_cast<std::uint8_t>((write.value >> 8) & 0xFF);
    }
  }
  FUZZ_CHECK(after == expected);
  // The patch repeats -d's warnings before its success line, and its first keeps the game as it
  // was, which -d does not.
  std::string warnings;
  for (std::size_t start = 0; start < preview_env.console.size();) {
    const std::size_t end = preview_env.console.find("\r\n", start);
    const std::string_view line = std::string_view(preview_env.console).substr(start, end - start);
    if (line.starts_with("Line ") && line.find(": ") == line.find(": warning: ")) {
      warnings += std::string(line) + "\r\n";
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  FUZZ_CHECK(env.console == warnings +
                                "GP2.EXE patched succesfully.\r\n"
                                "A copy of gp2.exe as it was is kept in gp2.exe.orig.\r\n");
  FUZZ_CHECK(env.span_files.contains("gp2.exe.orig"));
  FUZZ_CHECK(env.span_files["gp2.exe.orig"].bytes == Game().bytes);
  FUZZ_CHECK(!preview_env.span_files.contains("gp2.exe.orig"));
  return 0;
}
