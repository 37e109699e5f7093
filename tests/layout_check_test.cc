#include "layout/layout_check.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "layout/layout_keys.h"
#include "support/keyed_value.h"
#include "support/layout_text.h"

namespace quorvel {
namespace {

using testing::KeyedValue;

// Where the first key of a line written as `kind`'s lines are begins on `line`, as the reading of
// a layout file finds it: npos where it is not there.
std::size_t FirstKeyAt(std::string_view line, EntryKind kind) {
  return line.find(KeyOf(ColumnsOf(kind)[0]));
}

// The label `line` shows, read as a line of `kind`.
std::optional<std::string_view> LineLabel(std::string_view line, EntryKind kind) {
  return LabelBefore(line, FirstKeyAt(line, kind));
}

std::optional<std::string_view> Suspect(std::string_view line, std::string_view key) {
  return SuspectValueText(KeyedValue(line, key));
}

TEST(LayoutCheckTest, ValuesLikelyMistyped) {
  struct Case {
    std::string_view line;
    std::string_view key;
    std::optional<std::string_view> suspect;
  };
  const Case cases[] = {
      {"F1.....x=7O y=  9", "x=", "7O"},
      {"F1.....x=  7 y=1O0", "y=", "1O0"},
      {"F1.....x=1e3 y=  9", "x=", "1e3"},
      {"F1.....x=12.5 y=  9", "x=", "12.5"},
      {"F1.....x=12,5 y=  9", "x=", "12,5"},
      {"F1.....x=1 2 y=  9", "x=", "1 2"},
      {"F1.....x=1   -2 y=  9", "x=", "1   -2"},
      {"F1.....x=107\t7 y=  9", "x=", "107\t7"},  // a second number after a tab
      {"F1.....x=17 $5 y=  9", "x=", "17 $5"},    // in the file's own hexadecimal
      {"F1.....x= 95 $A y=  9", "x=", "95 $A"},   // its digits in either case
      {"F1.....x= 95 $f y=  9", "x=", "95 $f"},
      {"F1.....x=  7O ; moved", "x=", "7O"},
      {"F1.....x=$1FG", "x=", "$1FG"},
      {"F1.....x=5\xEF\xBC\x90", "x=", "5\xEF\xBC\x90"},  // a fullwidth 0 after the 5
      {"F1.....x=-5x", "x=", "-5x"},
      // A sign, or an "=" that begins no key, right behind the digits.
      {"F1.....x=10-7 y=  9", "x=", "10-7"},
      {"F1.....x=5+3", "x=", "5+3"},
      {"Label..x=  1 xd=25=1 y=  3 yd=  4", "xd=", "25=1"},
      {"Data screen size top X.........v=5=3", "=", "5=3"},
      // What the layout file allows, and comments after a blank, read as they look.
      {"F1.....x=  7 y=  9", "x=", std::nullopt},
      {"F1.....x=$1F", "x=", std::nullopt},
      {"F1.....x=0x1", "x=", std::nullopt},
      {"F1.....x=+7", "x=", std::nullopt},
      {"F1.....x=-5", "x=", std::nullopt},
      {"F1.....x= 5 ; moved", "x=", std::nullopt},
      {"F1.....x= 5 ; moved 3 px", "x=", std::nullopt},
      {"Help...w= 10. h= 20 cm", "w=", std::nullopt},
      {"Help...w= 10. h= 20 cm", "h=", std::nullopt},
      {"F1.....x=12.", "x=", std::nullopt},
      {"F1.....x=1 + 2", "x=", std::nullopt},
      {"F1.....x=1 $ y=  9", "x=", std::nullopt},
      // Digits that run straight into a key of any kind, in any order: read as typed.
      {"Label..x=107y=54xd=251yd=238", "x=", std::nullopt},
      {"Label..x=107y=54xd=251yd=238", "y=", std::nullopt},
      {"Label..x=107y=54xd=251yd=238", "xd=", std::nullopt},
      {"F1.....y=24322x=36325", "y=", std::nullopt},
      {"Help...w=5h=6", "w=", std::nullopt},
      {"F1.....x=5v=6", "x=", std::nullopt},
      // No number, or no key: the patch's own problems, no warning.
      {"F1.....x=O7", "x=", std::nullopt},
      {"F1.....y=7O", "x=", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Suspect(c.line, c.key), c.suspect) << c.line << " " << c.key;
  }
}

// What a problem quotes of a line with a key or a number missing.
TEST(LayoutCheckTest, WhatStandsInTheKeysOrTheNumbersPlace) {
  const std::pair<std::string_view, std::string_view> no_number[] = {
      {"F1.....x=l00 y=  9", ": \"l00\" is not a number"},
      {"F1.....x=O300y=  9", ": \"O300\" is not a number"},  // up to the next key
      {"F1.....x==300 y=  9", ": \"=300\" is not a number"},
      {"F1.....x= =5", ": \"=5\" is not a number"},
      {"F1.....x= \t-300 y=  9", ": a tab stands before \"-300\", and only blanks may stand there"},
      {"F1.....x=\tabc y=  9", ": \"abc\" is not a number"},
      // Nothing to quote: blanks, a tab, the next key, the line's end.
      {"F1.....x=    y=  9", ""},
      {"F1.....x=\t y=  9", ""},
      {"F1.....x=y=  9", ""},
      {"F1.....x=", ""},
  };
  for (const auto& [line, detail] : no_number) {
    const KeyedNumber found = KeyedValue(line, "x=");
    ASSERT_EQ(found.status, KeyedNumber::Status::kNoNumber) << line;
    EXPECT_EQ(NoNumberDetail(found), detail) << line;
  }
  const std::tuple<std::string_view, std::string_view, std::string_view> missing[] = {
      {"F1.....x =300 y=  9", "x=", ": \"x =\" has a blank before its \"=\""},
      {"F1.....x=1 yd\t =3", "yd=", ": \"yd\t =\" has a blank before its \"=\""},
      {"Help...box =5 w=3 h=2", "x=", ""},  // the end of a word
      {"F1.....  7 y=  9", "x=", ""},
      {"Data screen...v 3", "=", ""},
  };
  for (const auto& [line, key, detail] : missing) {
    EXPECT_EQ(MissingKeyDetail(line, key), detail) << line;
  }
}

TEST(LayoutCheckTest, AKeyThatStandsTwice) {
  EXPECT_EQ(SecondKey("F1.....x=1 y=2 x=3", "x=", 7), "x=3");
  EXPECT_EQ(SecondKey("F1.....x=1 x=  400y=5", "x=", 7), "x=  400");
  EXPECT_EQ(SecondKey("F1.....x=1 x=", "x=", 7), "x=");
  EXPECT_EQ(SecondKey("F1.....x=1 xd=2 y=3", "x=", 7), std::nullopt);
  EXPECT_EQ(SecondKey("F1.....x=1 y=2", "y=", 11), std::nullopt);
}

TEST(LayoutCheckTest, LineLabels) {
  EXPECT_EQ(LineLabel("Car Setup [....................x= 1 xd= 2", EntryKind::kText),
            "Car Setup [");
  EXPECT_EQ(LineLabel("RPM 1 LED - 0=NO 1=G 2=Y 3=R...v=  3", EntryKind::kSingleValue),
            "RPM 1 LED - 0=NO 1=G 2=Y 3=R");
  EXPECT_EQ(LineLabel("Data screen size top X  ...  v=26836", EntryKind::kDataScreen),
            "Data screen size top X");
  EXPECT_EQ(LineLabel("x= 5 y= 6", EntryKind::kPosition), "");
  EXPECT_EQ(LineLabel("Help buttons...x= 5", EntryKind::kSize), std::nullopt);
}

// The lines of `section` as the export writes them, values all 1.
std::vector<std::string> SectionLines(const MapSection& section) {
  std::vector<std::string> lines;
  for (const MapEntry& entry : section.entries) {
    lines.push_back(testing::ValueLine(entry, [](ValueCell) { return 1u; }));
  }
  return lines;
}

// The warnings LineShiftCheck gives for `lines` standing in `section` from line `first` on, as
// "line -> line of the label".
std::vector<std::pair<int, int>> Shifts(const MapSection& section,
                                        const std::vector<std::string>& lines, int first,
                                        std::vector<MovedLine>* moves = nullptr) {
  LineShiftCheck check;
  std::vector<std::pair<int, int>> found;
  for (std::size_t i = 0; i < section.entries.size() && i < lines.size(); ++i) {
    const int number = first + static_cast<int>(i);
    if (const std::optional<MovedLine> move = check.LookAt(
            lines[i], FirstKeyAt(lines[i], section.entries[i].kind), number, section, i)) {
      found.emplace_back(number, move->home);
      if (moves != nullptr) moves->push_back(*move);
    }
  }
  return found;
}

TEST(LayoutCheckTest, MovedLinesAreFoundAtTheFirstOneOutOfPlace) {
  const MapSection& text = ThePatchMap().sections[0];  // lines 7 to 161
  const std::vector<std::string> lines = SectionLines(text);
  using Found = std::vector<std::pair<int, int>>;
  EXPECT_EQ(Shifts(text, lines, 7), Found{});

  std::vector<std::string> moved = lines;  // line 50 removed, line 60 doubled
  moved.erase(moved.begin() + 43);
  moved.insert(moved.begin() + 53, moved[52]);
  EXPECT_EQ(Shifts(text, moved, 7), (Found{{50, 51}}));

  std::vector<std::string> added = lines;  // a copy of line 47 below it
  added.insert(added.begin() + 41, lines[40]);
  std::vector<MovedLine> moves;
  EXPECT_EQ(Shifts(text, added, 7, &moves), (Found{{48, 47}}));
  ASSERT_EQ(moves.size(), 1u);  // line 47 stands in its place: the copy is line 48
  EXPECT_EQ(std::tuple(moves[0].from, moves[0].to, moves[0].missing), std::tuple(48, 48, false));

  // Two mistakes, each found. Line 107 removed too: the next two lines share a label ("Speed
  // data position"), so the first line that tells is line 109, and the slip lies in lines 107
  // to 109, below line 106, the last one seen in its place.
  std::vector<std::string> twice = moved;
  twice.erase(twice.begin() + 100);
  moves.clear();
  EXPECT_EQ(Shifts(text, twice, 7, &moves), (Found{{50, 51}, {109, 110}}));
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(std::tuple(moves[0].from, moves[0].to, moves[0].missing), std::tuple(50, 50, true));
  EXPECT_EQ(std::tuple(moves[1].from, moves[1].to, moves[1].missing), std::tuple(107, 109, true));

  // A label of the player's own, and a label several lines share ("Best Time Data position",
  // lines 22 and 23), say nothing.
  std::vector<std::string> own = lines;
  own[43] = "my own label" + own[43].substr(31);
  own[44] = lines[15];
  EXPECT_EQ(Shifts(text, own, 7), Found{});
}

}  // namespace
}  // namespace quorvel
