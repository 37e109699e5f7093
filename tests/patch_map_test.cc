// The map is checked against facts stated about the game build, independently of how the
// tables are written down: a slip in a transcribed offset would silently corrupt games.
#include "patchmap/patch_map.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "sample_game.h"

namespace quorvel {
namespace {

// Checks the patch map's tables from several independent sides: totals, cell widths, coverage by
// the stretches, shared bytes, and single offsets spelled out by hand. Tests that look at whole
// entries regardless of section go through AllEntries, which puts the header values first and then
// the sections in map order; the others walk the sections themselves, because what they expect
// depends on the header. The collected pointers and the references that Section returns point into
// ThePatchMap(), so they rely on that map outliving the test. The tests only read the map, so they
// may run in any order.
std::vector<const MapEntry*> AllEntries() {
  std::vector<const MapEntry*> entries;
  for (const MapEntry& entry : ThePatchMap().header_values) entries.push_back(&entry);
  for (const MapSection& section : ThePatchMap().sections) {
    for (const MapEntry& entry : section.entries) entries.push_back(&entry);
  }
  return entries;
}

// A misspelt header throws, so the test that asked fails there instead of going on with a wrong
// section. The header must match exactly, including the SVGA or VGA prefix.
const MapSection& Section(const std::string& header) {
  for (const MapSection& section : ThePatchMap().sections) {
    if (section.header == header) return section;
  }
  throw std::runtime_error("no section " + header);
}

// The offsets of an entry's cells, in column order.
std::vector<std::uint32_t> Offsets(const MapEntry& entry) {
  std::vector<std::uint32_t> offsets;
  for (const ValueCell& cell : entry.Cells()) offsets.push_back(cell.offset);
  return offsets;
}

TEST(PatchMapTest, SectionsInOrderWithTheirSizes) {
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"TEXT", 155},        {"SVGA COCKPIT", 46}, {"VGA COCKPIT", 46}, {"SVGA SIZE", 22},
      {"VGA SIZE", 22},     {"SVGA MOVE", 22},    {"VGA MOVE", 22},    {"SVGA DISTANCE", 22},
      {"VGA DISTANCE", 22}, {"LIGHTS", 8}};
  // This has to stop the test on a mismatch, since the loop below indexes both lists by the same i
  // and would run past the end of the shorter one.
  ASSERT_EQ(ThePatchMap().sections.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ThePatchMap().sections[i].header, expected[i].first);
    EXPECT_EQ(ThePatchMap().sections[i].entries.size(), expected[i].second);
  }
}

// The totals can be worked out by hand from the section sizes. Entries: 155 + 2 * 46 + 6 * 22 + 8
// = 387, plus 2 header values, is 389. One-byte cells: 155 TEXT entries of 4 cells, plus the first
// header value, is 621.
TEST(PatchMapTest, CountsOfEntriesCellsAndWrites) {
  int entries = 0, reads = 0, one_byte_writes = 0, two_byte_writes = 0;
  for (const MapEntry* entry : AllEntries()) {
    ++entries;
    for (const ValueCell& cell : entry->Cells()) {
      ++reads;
      (cell.width == 1 ? one_byte_writes : two_byte_writes)++;
    }
    // A second offset is a place that is written but not read, so it counts as a write and not as
    // a cell. The two of them account for the difference between 1070 reads and 1072 writes.
    if (entry->second_offset) ++two_byte_writes;
  }
  EXPECT_EQ(entries, 389);
  EXPECT_EQ(reads, 1070);
  EXPECT_EQ(one_byte_writes + two_byte_writes, 1072);
  EXPECT_EQ(one_byte_writes, 621);
  EXPECT_EQ(two_byte_writes, 451);
}

TEST(PatchMapTest, WidthsFollowTheKindOfEntry) {
  EXPECT_EQ(ThePatchMap().header_values[0].cells[0].width, 1);
  EXPECT_EQ(ThePatchMap().header_values[1].cells[0].width, 2);
  for (const MapSection& section : ThePatchMap().sections) {
    for (const MapEntry& entry : section.entries) {
      for (const ValueCell& cell : entry.Cells()) {
        EXPECT_EQ(cell.width, section.header == "TEXT" ? 1 : 2) << entry.Label();
      }
    }
  }
}

// The number of columns is held in two places, the kColumnCounts table and the lists of ColumnsOf,
// and a kind added or changed in one must be changed in the other. The cast needs the kinds to be
// numbered from 0 without gaps.
TEST(PatchMapTest, ColumnCountsAreThoseOfTheKinds) {
  for (std::size_t k = 0; k < kEntryKindCount; ++k) {
    EXPECT_EQ(MapEntry::kColumnCounts[k], ColumnsOf(static_cast<EntryKind>(k)).size()) << k;
  }
}

// Each cell of the map knows where it lies in the stretches laid end to end: the place a search
// of the stretches finds.
TEST(PatchMapTest, EveryCellKnowsItsPlaceInTheStretches) {
  for (const MapEntry* entry : AllEntries()) {
    for (const ValueCell& cell : entry->Cells()) {
      std::uint32_t start = 0;
      // Stays so when no stretch holds the cell's first byte. A cell marked kNotHeld would then
      // pass here; that every cell is covered is left to the next test.
      std::uint32_t place = kNotHeld;
      for (const FileSpan& span : CellSpans()) {
        if (cell.offset >= span.offset && cell.offset < span.offset + span.size) {
          place = start + (cell.offset - span.offset);
        }
        // Adds up the sizes of the stretches already passed, so gaps between them in the file
        // don't count. With stretches of 10 and 20 bytes, a cell 3 bytes into the second has place
        // 13.
        start += span.size;
      }
      EXPECT_EQ(cell.held, place) << std::hex << cell.offset;
    }
  }
}

TEST(PatchMapTest, EveryByteWithinTheKnownRangeAndSpans) {
  std::vector<std::pair<std::uint32_t, int>> cells;  // offset, width
  for (const MapEntry* entry : AllEntries()) {
    for (const ValueCell& cell : entry->Cells()) cells.emplace_back(cell.offset, cell.width);
    // Second offsets are written too, so they must obey the same bounds, and they may form the
    // edge of a span.
    if (entry->second_offset) cells.emplace_back(*entry->second_offset, 2);
  }
  std::uint32_t highest = 0;
  for (const auto& [offset, width] : cells) {
    EXPECT_GE(offset, 0xE4CD6u);
    EXPECT_LE(offset + width - 1, 0x15D92Du);
    highest = std::max<std::uint32_t>(highest, offset + width - 1);
    bool covered = false;
    for (const FileSpan& span : CellSpans()) {
      // The whole cell must lie in one span; a two-byte cell with its bytes in two different spans
      // is not covered.
      covered |= offset >= span.offset && offset + width <= span.offset + span.size;
    }
    EXPECT_TRUE(covered) << std::hex << offset;
  }
  // Makes the upper bound exact: some cell really ends there. CellsEnd() is one past that byte,
  // hence 0x15D92E.
  EXPECT_EQ(highest, 0x15D92Du);
  EXPECT_EQ(CellsEnd(), 0x15D92Eu);
  // Each span begins with a cell's first byte and ends with a cell's last one.
  for (const FileSpan& span : CellSpans()) {
    bool starts = false, ends = false;
    for (const auto& [offset, width] : cells) {
      starts |= offset == span.offset;
      ends |= offset + width == span.offset + span.size;
    }
    EXPECT_TRUE(starts && ends) << std::hex << span.offset;
  }
  for (std::size_t i = 1; i < CellSpans().size(); ++i) {
    // Strictly greater: the spans ascend, don't overlap, and leave at least one byte between
    // neighbours, so two that touch must be written as one.
    EXPECT_GT(CellSpans()[i].offset, CellSpans()[i - 1].offset + CellSpans()[i - 1].size);
  }
}

TEST(PatchMapTest, OnlyTextEntriesShareBytesAndAlwaysInOneColumn) {
  // byte -> the (section, column index) of every cell that covers it
  std::map<std::uint32_t, std::vector<std::pair<std::string, std::size_t>>> owners;
  // Registers a cell under each byte it covers, so that a partial overlap shows as well as two
  // cells with the same offset.
  const auto add = [&owners](const std::string& where, std::size_t column, std::uint32_t offset,
                             int width) {
    for (int b = 0; b < width; ++b) owners[offset + b].emplace_back(where, column);
  };
  for (const MapEntry& entry : ThePatchMap().header_values)
    add("header", 0, entry.cells[0].offset, entry.cells[0].width);
  for (const MapSection& section : ThePatchMap().sections) {
    for (const MapEntry& entry : section.entries) {
      for (std::size_t i = 0; i < entry.Cells().size(); ++i) {
        add(std::string(section.header), i, entry.cells[i].offset, entry.cells[i].width);
      }
      // The name and column 9 match no real cell, so a second offset that shares a byte with
      // anything fails the checks below.
      if (entry.second_offset) add("second", 9, *entry.second_offset, 2);
    }
  }
  int shared = 0;
  for (const auto& [byte, who] : owners) {
    if (who.size() < 2) continue;
    // Counts bytes, not pairs of cells: 0xE52B8, common to TEXT entries 114 to 120, adds one.
    ++shared;
    for (const auto& owner : who) {
      EXPECT_EQ(owner.first, "TEXT") << std::hex << byte;
      EXPECT_EQ(owner.second, who.front().second) << std::hex << byte;
    }
  }
  EXPECT_EQ(shared, 38);
}

TEST(PatchMapTest, SharedTextOffsetsOfTheKnownExamples) {
  const MapSection& text = Section("TEXT");
  for (int number = 114; number <= 120; ++number) {
    // Entries are numbered from 1 here and in the table of the next test, but the vector counts
    // from 0.
    const MapEntry& entry = text.entries[number - 1];
    EXPECT_EQ(entry.cells[1].offset, 0xE52B8u) << number;  // xd
    EXPECT_EQ(entry.cells[3].offset, 0xE52BFu) << number;  // yd
  }
  // Entries 11 and 12 have x and xd of their own but share y and yd, so changing either one's y
  // moves both.
  EXPECT_EQ(Offsets(text.entries[10]),
            (std::vector<std::uint32_t>{0x15D410, 0x15D412, 0x15D3F9, 0x15D3FA}));
  EXPECT_EQ(Offsets(text.entries[11]),
            (std::vector<std::uint32_t>{0x15D411, 0x15D413, 0x15D3F9, 0x15D3FA}));
  EXPECT_EQ(text.entries[67].cells[0].offset, 0xE4FF6u);
  EXPECT_EQ(text.entries[68].cells[0].offset, 0xE4FF6u);
  EXPECT_EQ(text.entries[67].cells[1].offset, 0xE5003u);
  EXPECT_EQ(text.entries[68].cells[1].offset, 0xE5003u);
}

TEST(PatchMapTest, IndividualEntriesCheckedByHand) {
  const MapSection& text = Section("TEXT");
  struct Expected {
    int number;
    const char* label;
    std::vector<std::uint32_t> offsets;  // x, xd, y, yd
  };
  const Expected cases[] = {
      {1, "[ pos for fuel data (race) 1", {0xE5486, 0xE5494, 0xE548D, 0xE549B}},      // B
      {2, "[ pos for fuel data (race) 2", {0x15D45A, 0x15D45C, 0x15D452, 0x15D453}},  // D
      {5, "[COMPLETED LAPS] text pos", {0x15D4A3, 0x15D4A5, 0x15D4A4, 0x15D4A6}},     // A
      {21, "Car number data", {0xE4CD6, 0xE4CD8, 0xE4CE5, 0xE4CF2}},
      {34, "Current lap in race data", {0xE4D13, 0xE4D27, 0xE4D20, 0xE4D2E}},  // C
      {74, "LAPS TO GO text with data pos", {0x15D92A, 0x15D92C, 0x15D92B, 0x15D92D}},
      {114, "Tire choice data pos (1)", {0x15D380, 0xE52B8, 0x15D388, 0xE52BF}},
      {155, "Tyres (Lapped) ]", {0x15D409, 0x15D40B, 0x15D3F5, 0x15D3F6}},
  };
  for (const Expected& c : cases) {
    const MapEntry& entry = text.entries[c.number - 1];
    EXPECT_EQ(entry.Label(), c.label);
    EXPECT_EQ(Offsets(entry), c.offsets) << c.number;
  }
  const MapEntry& limit = ThePatchMap().header_values[0];
  EXPECT_EQ(limit.Label(), "Y limit for screen data");
  EXPECT_EQ(limit.cells[0].offset, 0xEA3A2u);
  EXPECT_EQ(ThePatchMap().header_values[1].cells[0].offset, 0x139E79u);

  const MapSection& svga = Section("SVGA COCKPIT");
  const MapSection& vga = Section("VGA COCKPIT");
  EXPECT_EQ(svga.entries[2].Label(), "Data screen size top Y");
  EXPECT_EQ(svga.entries[2].cells[0].offset, 0xE92F2u);
  EXPECT_EQ(svga.entries[2].second_offset, 0xE930Cu);
  EXPECT_EQ(vga.entries[2].cells[0].offset, 0xE92ABu);
  EXPECT_EQ(vga.entries[2].second_offset, 0xE92C3u);
  // Of the first four cockpit entries only the third, index 2, has a second offset.
  for (int i : {0, 1, 3}) {
    EXPECT_FALSE(svga.entries[i].second_offset);
    EXPECT_FALSE(vga.entries[i].second_offset);
  }
  EXPECT_EQ(Offsets(svga.entries[4 + 7]),
            (std::vector<std::uint32_t>{0x139CB4, 0x139CB8}));  // Current gear
  EXPECT_EQ(svga.entries[4 + 39].Label(), "Replay logo");
  EXPECT_EQ(Offsets(vga.entries[4 + 41]),
            (std::vector<std::uint32_t>{0x1398C8, 0x1398CC}));  // Black flag
  for (std::size_t i = 4; i < svga.entries.size(); ++i) {
    // From index 4 on, each SVGA cell lies 0x504 bytes after its VGA counterpart, and the second
    // cell 4 bytes after the first. Current gear is at 0x139CB4 for SVGA, so at 0x1397B0 for VGA.
    EXPECT_EQ(svga.entries[i].cells[0].offset - vga.entries[i].cells[0].offset, 0x504u);
    EXPECT_EQ(svga.entries[i].cells[1].offset, svga.entries[i].cells[0].offset + 4);
  }

  EXPECT_EQ(Offsets(Section("SVGA SIZE").entries[0]),
            (std::vector<std::uint32_t>{0x1399CC, 0x1399D0}));
  EXPECT_EQ(Offsets(Section("VGA MOVE").entries[9]),
            (std::vector<std::uint32_t>{0x1395D8, 0x1395DC}));
  EXPECT_EQ(Offsets(Section("SVGA DISTANCE").entries[21]),
            (std::vector<std::uint32_t>{0x139C64, 0x139C68}));
  EXPECT_EQ(Offsets(Section("VGA DISTANCE").entries[21]),
            (std::vector<std::uint32_t>{0x139760, 0x139764}));
  EXPECT_EQ(Section("VGA SIZE").entries[13].Label(), "Wheel Rear Left");

  const MapSection& lights = Section("LIGHTS");
  EXPECT_EQ(lights.entries[4].Label(), "Warning 1 - 0=NO 1=G 2=Y 3=R");
  // The offsets of the lights don't rise with their index: entry 4 lies above entry 7, so one
  // can't be computed from the other.
  EXPECT_EQ(lights.entries[4].cells[0].offset, 0x139950u);
  EXPECT_EQ(lights.entries[7].cells[0].offset, 0x139944u);
  EXPECT_EQ(lights.entries[0].cells[0].offset, 0x139934u);
}

TEST(PatchMapTest, LabelsFitTheFieldAndHoldNoKey) {
  std::size_t longest = 0;
  for (const MapSection& section : ThePatchMap().sections) {
    for (const MapEntry& entry : section.entries) {
      longest = std::max(longest, entry.Label().size());
      // A key inside a label could be taken for the start of a value by a plain search of the
      // line.
      for (const char* key : {"x=", "xd=", "y=", "yd=", "w=", "h=", "v="}) {
        EXPECT_EQ(entry.Label().find(key), std::string_view::npos) << entry.Label();
      }
      // Holds both ways: every LIGHTS label must contain an equals sign, as in "0=NO 1=G", and no
      // other section's label may.
      EXPECT_EQ(entry.Label().find('=') != std::string_view::npos, section.header == "LIGHTS")
          << entry.Label();
    }
  }
  // Reached by "LAPS TO GO text with data pos", for one. A longer label changes this number and
  // has to be checked against the width of the field.
  EXPECT_EQ(longest, 29u);
}

}  // namespace
}  // namespace quorvel
