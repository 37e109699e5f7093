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
      {"Replay logoY= 5", "y=",
       ": \"Y=\" is \"y=\" in capitals, and keys are read in small "
       "letters only"},
      {"F1.....x=1 Xd=3", "xd=",
       ": \"Xd=\" is \"xd=\" in capitals, and keys are read in small "
       "letters only"},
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

// The 411 lines as the export writes them, values all 1.
std::vector<std::string> LayoutLines() {
  const std::string text = testing::LayoutFileText([](ValueCell) { return 1u; });
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The warnings of the slips FindSlips finds in `lines`.
std::vector<std::string> SlipsOf(const std::vector<std::string>& lines) {
  std::vector<LineShape> shapes;
  for (const std::string& line : lines) shapes.push_back(ShapeOf(line));
  std::vector<std::string> told;
  for (const Slip& slip : FindSlips(shapes)) told.push_back(SlipWarning(slip));
  return told;
}

TEST(LayoutCheckTest, TheExportShowsTheLayout) {
  const std::vector<std::string> lines = LayoutLines();
  ASSERT_EQ(lines.size(), 411u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(ShapeOf(lines[i]) == ExpectedShapes()[i]) << lines[i];
  }
  // Values of five digits, as two-byte cells may hold, change nothing of it.
  const std::string wide = testing::LayoutFileText([](ValueCell) { return 65535u; });
  EXPECT_TRUE(ShapeOf(wide.substr(wide.find("F1."),
                                  wide.find("\r\n", wide.find("F1.")) - wide.find("F1."))) ==
              ExpectedShapes()[167]);
  EXPECT_EQ(SlipsOf(lines), std::vector<std::string>{});
}

TEST(LayoutCheckTest, WhatALineShows) {
  const LineShape f1 = ShapeOf("F1.............................x=  1 y=  2");
  EXPECT_EQ(f1.Label(), "F1");
  EXPECT_EQ(ShapeOf("F1 x=1 y=2").keys, f1.keys);
  EXPECT_EQ(ShapeOf("F1.......x=1y=2").keys, f1.keys);
  EXPECT_EQ(ShapeOf("xd=1 yd=2").keys, ShapeOf("L xd=1 yd=2").keys);  // keys from the line's start
  EXPECT_EQ(ShapeOf("xd=1 yd=2").Label(), "");
  // A key in capitals, or with a blank before its "=", ends the label all the same, but is no
  // key of the layout's.
  for (const std::string_view line : {"F1.....X=1 y=2", "F1.....x =1 y=2", "F1.....x\t=1 y=2"}) {
    EXPECT_EQ(ShapeOf(line).Label(), "F1") << line;
    EXPECT_NE(ShapeOf(line).keys, f1.keys) << line;
  }
  // An "=" with no letter before it is part of the label.
  EXPECT_EQ(ShapeOf("RPM 1 LED - 0=NO 1=G 2=Y 3=R...v=  1").Label(),
            "RPM 1 LED - 0=NO 1=G 2=Y 3=R");
  EXPECT_EQ(ShapeOf("; F1 x=1 y=2").Label(), "; F1");
  EXPECT_EQ(ShapeOf("no keys at all...").Label(), "no keys at all");
  EXPECT_EQ(ShapeOf("").kind, LineShape::Kind::kEmpty);
  EXPECT_EQ(ShapeOf("TEXT").kind, LineShape::Kind::kFixed);
  EXPECT_EQ(ShapeOf("TEXT ").kind, LineShape::Kind::kValue);
  EXPECT_TRUE(ShapeOf(std::string(100, 'a') + "x=1").label_cut);
}

TEST(LayoutCheckTest, SlipsAreFoundByAligningTheLines) {
  const std::vector<std::string> lines = LayoutLines();
  // Line 50 removed and line 60 doubled: lines 51 to 60 stand a line up, and the doubled line
  // shares its label with line 61, so the three alike lines 59 to 61 hold one too many, told at
  // the last of them; line 59 shows the label of line 60 (and of 61, but not its own).
  std::vector<std::string> moved = lines;
  moved.erase(moved.begin() + 49);
  moved.insert(moved.begin() + 59, moved[58]);
  const std::vector<std::string> moved_told = {
      "Line 50: warning: label \"FAILURE TYPE text pos (3)\" belongs to line 51: a line seems to "
      "be missing at line 50",
      "Line 59: warning: label \"Fuel (Laps) ]\" belongs to line 60: line 61 seems to be added or "
      "doubled"};
  EXPECT_EQ(SlipsOf(moved), moved_told);

  // A copy of line 47 below it.
  std::vector<std::string> added = lines;
  added.insert(added.begin() + 47, lines[46]);
  EXPECT_EQ(SlipsOf(added),
            std::vector<std::string>{"Line 49: warning: label \"FAILURE TYPE text pos (10)\" "
                                     "belongs to line 48: line 48 seems to be added or doubled"});

  // Line 107 removed too: lines 108 and 109 share a label, and the first of them now stands on
  // line 107.
  std::vector<std::string> twice = moved;
  twice.erase(twice.begin() + 106);
  std::vector<std::string> twice_told = moved_told;
  twice_told.push_back(
      "Line 107: warning: label \"Speed data position\" belongs to line 108: a line seems to be "
      "missing at line 107");
  EXPECT_EQ(SlipsOf(twice), twice_told);

  // A header's text on a line not its own shows nothing of where the lines stand: line 305 lost,
  // and the header of line 307, now on line 306, another header's.
  std::vector<std::string> header = lines;
  header.erase(header.begin() + 304);
  header[305] = "SVGA COCKPIT";
  EXPECT_EQ(SlipsOf(header), std::vector<std::string>{
                                 "Line 307: warning: label \"Help buttons\" belongs to line 308: a "
                                 "line seems to be missing at line 305"});

  // Two lines replaced, each by another's, are swapped only where each shows the other's label.
  std::vector<std::string> swapped = lines;
  std::swap(swapped[104], swapped[105]);
  std::vector<std::string> crossed = lines;
  crossed[104] = lines[106];
  crossed[105] = lines[104];
  EXPECT_EQ(SlipsOf(swapped),
            std::vector<std::string>{"Line 105: warning: label \"SELECT text pos\" belongs to line "
                                     "106: lines 105 and 106 seem to be swapped"});
  EXPECT_EQ(SlipsOf(crossed),
            std::vector<std::string>{"Line 105: warning: label \"Selected tyre set data (pit)\" "
                                     "belongs to line 107: lines 105 to 106 seem to be replaced"});

  // A label of the player's own is no slip, but a label not its line's; a line pasted over the
  // line before it, which shares its label, shows nothing.
  std::vector<std::string> own = lines;
  own[49] = "my own label" + own[49].substr(31);
  own[21] = lines[22];
  EXPECT_EQ(SlipsOf(own), std::vector<std::string>{
                              "Line 50: warning: \"my own label\" stands where the label "
                              "\"FAILURE TYPE text pos (2)\" should; the line's values are still "
                              "patched"});
}

}  // namespace
}  // namespace quorvel
