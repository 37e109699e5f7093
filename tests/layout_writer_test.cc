/*
 * Checks the text of the layout file from the smallest piece up: the label field, a single number,
 * whole lines, then the complete file. Values come from small callbacks that take a ValueCell, not
 * from a game, so every expected string is fixed by the test itself. Labels, their order and the
 * cell widths come from ThePatchMap(), so a change to the map must be matched by the literals and
 * line numbers here.
 */
#include "layout/layout_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/layout_text.h"
#include "support/scratch.h"

namespace quorvel {
namespace {

using testing::LayoutFileText;
using testing::ValueLine;

// A label fills its field of 31 characters with full stops and is never cut.
TEST(LabelFieldTest, ExtendsButNeverCuts) {
  const auto field_of = [](std::string_view label) {
    std::string field(label);
    // The size test also guards the subtraction, which is unsigned: for a label longer than the
    // field it would wrap round to a huge count.
    if (field.size() < kLabelFieldWidth) field.append(kLabelFieldWidth - field.size(), '.');
    return field;
  };
  std::size_t longest = 0;
  const auto check = [&](const MapEntry& entry) {
    EXPECT_EQ(entry.LabelField(), field_of(entry.Label()));
    EXPECT_TRUE(ValueLine(entry, [](ValueCell) { return 0u; }).starts_with(entry.LabelField()));
    longest = std::max(longest, entry.Label().size());
  };
  for (const MapEntry& entry : ThePatchMap().header_values) check(entry);
  for (const MapSection& section : ThePatchMap().sections) {
    for (const MapEntry& entry : section.entries) check(entry);
  }
  // Since a long label is never cut, it would push its keys to the right; this bound on the map's
  // labels keeps the first key of every line in the same column.
  EXPECT_LE(longest, std::size_t{kLabelFieldWidth});
}

// A value's text as a line of a two-byte cell shows it, after "v=".
std::string ValueText(std::uint32_t value) {
  // The cell has to be two bytes wide: a one-byte cell would show only the low 8 bits, and 1000
  // would come out as 232.
  const MapEntry& two_bytes = ThePatchMap().header_values[1];
  // Skips the label field and the two characters of "v=", but keeps the blanks that pad the
  // number.
  return ValueLine(two_bytes, [value](ValueCell) { return value; }).substr(kLabelFieldWidth + 2);
}

TEST(ValueTextTest, RightAlignedInThreeAndNeverCut) {
  EXPECT_EQ(ValueText(0), "  0");
  EXPECT_EQ(ValueText(9), "  9");
  EXPECT_EQ(ValueText(10), " 10");
  EXPECT_EQ(ValueText(42), " 42");
  EXPECT_EQ(ValueText(99), " 99");
  EXPECT_EQ(ValueText(100), "100");
  EXPECT_EQ(ValueText(255), "255");
  EXPECT_EQ(ValueText(1000), "1000");
  EXPECT_EQ(ValueText(65535), "65535");
  // Zeros inside a long number.
  EXPECT_EQ(ValueText(1009), "1009");
  EXPECT_EQ(ValueText(10000), "10000");
  EXPECT_EQ(ValueText(20050), "20050");
}

// Both indices count from 0, unlike the line numbers of the file.
const MapEntry& Entry(std::size_t section, std::size_t index) {
  return ThePatchMap().sections[section].entries[index];
}

TEST(ValueLineTest, ColumnsOfEachKindOfLine) {
  const auto values = [](std::vector<std::uint32_t> list) {
    // Hands out the list in order and ignores the cell, so the expected strings also pin the order
    // in which a line asks for its values. A line that asks for more than the list holds makes
    // at() throw.
    return [list, i = std::size_t{0}](ValueCell) mutable { return list.at(i++); };
  };
  EXPECT_EQ(ValueLine(Entry(0, 0), values({5, 12, 99, 0})),
            "[ pos for fuel data (race) 1...x=  5 xd= 12 y= 99 yd=  0");
  EXPECT_EQ(ValueLine(Entry(1, 4 + 7), values({7, 255})),
            "Current gear...................x=  7 y=255");
  EXPECT_EQ(ValueLine(Entry(3, 0), values({640, 480})),
            "Help buttons...................w=640 h=480");
  EXPECT_EQ(ValueLine(Entry(1, 0), values({1})), "Data screen size top X.........v=  1");
  EXPECT_EQ(ValueLine(ThePatchMap().header_values[0], values({200})),
            "Y limit for screen data........v=200");
  EXPECT_EQ(ValueLine(ThePatchMap().header_values[1], values({65535})),
            "LCD-Display Unit Y-Value.......v=65535");

  // Only a cell's own bits are shown: 0x1FF in a byte is 255, 0x12345 in two bytes 9029.
  EXPECT_EQ(ValueLine(Entry(0, 0), values({0x1FF, 0x100, 0x12345, 7})),
            "[ pos for fuel data (race) 1...x=255 xd=  0 y= 69 yd=  7");
  // Here 0x1FF keeps its 511, because the cell has two bytes; the one-byte cell above cut the same
  // value to 255.
  EXPECT_EQ(ValueLine(Entry(5, 0), values({0x12345, 0x1FF})),
            "Help buttons...................x=9029 y=511");

  const std::string wide = ValueLine(Entry(5, 0), values({65535, 3}));
  // 31 for the label, 7 for "x=65535" and 6 for " y=  3" make 44. Five digits move the second key
  // two places right of where a three-digit value leaves it.
  EXPECT_EQ(wide.size(), 44u);
  EXPECT_EQ(wide.find(" y="), 38u);  // the second key begins in column 39
}

TEST(LayoutFileTextTest, FourHundredElevenLinesInTheirPlaces) {
  const std::string text = LayoutFileText([](ValueCell) { return 0u; });
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.find('\x1a'), std::string::npos);
  const std::vector<std::string> lines = testing::SplitCrLf(text);
  // Stops the test on a wrong count, since the checks below index up to lines[410] without a
  // bounds check.
  ASSERT_EQ(lines.size(), 411u);
  const std::map<int, std::string> fixed = {{1, "Quorvel 1.04"},
                                            {2, ""},
                                            {5, ""},
                                            {6, "TEXT"},
                                            {162, ""},
                                            {163, "SVGA COCKPIT"},
                                            {210, ""},
                                            {211, "VGA COCKPIT"},
                                            {259, "SVGA SIZE"},
                                            {283, "VGA SIZE"},
                                            {307, "SVGA MOVE"},
                                            {331, "VGA MOVE"},
                                            {355, "SVGA DISTANCE"},
                                            {379, "VGA DISTANCE"},
                                            {402, ""},
                                            {403, "LIGHTS"}};
  for (const auto& [number, content] : fixed) EXPECT_EQ(lines[number - 1], content) << number;
  EXPECT_EQ(lines[2], "Y limit for screen data........v=  0");
  EXPECT_EQ(lines[3], "LCD-Display Unit Y-Value.......v=  0");
  // 31 + 5 + 7 + 6 + 7: the label, then "x=", " xd=", " y=" and " yd=", each with a number three
  // wide.
  EXPECT_EQ(lines[6].size(), 56u);  // first TEXT line
  EXPECT_EQ(lines[163], "Data screen size top X.........v=  0");
  EXPECT_EQ(lines[167], "F1.............................x=  0 y=  0");
  EXPECT_EQ(lines[410], "Warning 4 - 0=NO 1=G 2=Y 3=R...v=  0");
  // No text line holds a blank at its end or a byte outside printable ASCII.
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.empty() || line.back() != ' ') << line;
    // Where char is signed, a byte above 127 is negative and fails the first comparison; where it
    // is unsigned, it fails the second.
    for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << line;
  }
}

// The widest values, so that the text is as long as it gets: every line whole.
TEST(LayoutFileTextTest, TheWidestValuesFit) {
  const auto widest = [](ValueCell cell) { return cell.width == 1 ? 255u : 65535u; };
  const std::string text = LayoutFileText(widest);
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  const std::vector<std::string> lines = testing::SplitCrLf(text);
  ASSERT_EQ(lines.size(), 411u);
  EXPECT_EQ(lines[3], "LCD-Display Unit Y-Value.......v=65535");
  // Still 56, as with zeros: the four cells of this line are one byte each, and 255 just fills the
  // three places.
  EXPECT_EQ(lines[6].size(), 56u);
  EXPECT_EQ(lines[167], "F1.............................x=65535 y=65535");
  EXPECT_EQ(lines[410], "Warning 4 - 0=NO 1=G 2=Y 3=R...v=65535");
}

}  // namespace
}  // namespace quorvel
