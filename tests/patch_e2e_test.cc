#include "ops/guard.h"
#include "support/e2e.h"

namespace quorvel::testing {
namespace {

const PatchMap& Map() { return ThePatchMap(); }
const MapEntry& TextEntry(int number) { return Map().sections[0].entries[number - 1]; }
const MapEntry& SvgaCockpit(int index) { return Map().sections[1].entries[index]; }
const MapEntry& VgaCockpit(int index) { return Map().sections[2].entries[index]; }

// What a patch from an unchanged export makes of `game`: the same bytes, except that each
// cockpit section's second data-screen offset takes its entry's value.
std::vector<std::uint8_t> AfterRoundTrip(std::vector<std::uint8_t> game) {
  for (const MapEntry* entry : {&SvgaCockpit(2), &VgaCockpit(2)}) {
    SetCellValue(game, {*entry->second_offset, 2}, CellValue(game, entry->cells[0]));
  }
  return game;
}

class PatchTest : public QuorvelTest {
 protected:
  // Exports the sample game into layout.txt and returns its lines.
  std::vector<std::string> ExportLines() {
    EXPECT_EQ(Run({"-c", "layout.txt"}).status, 0);
    return SplitCrLf(ReadFile(Path("layout.txt")));
  }

  static std::string Join(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
  }

  void ExpectPatched(const std::string& layout, const std::vector<std::uint8_t>& expected,
                     const std::string& what) {
    WriteFile(Path("layout.txt"), layout);
    const RunResult result = Run({"-p", "layout.txt"});
    EXPECT_EQ(result.out, kBannerBlock + "GP2.EXE patched succesfully.\r\n") << what;
    EXPECT_EQ(result.status, 0) << what;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(Game() == expected) << what;
  }

  void ExpectRefused(const std::string& layout, const std::string& message,
                     const std::string& what) {
    WriteFile(Path("layout.txt"), layout);
    const std::vector<std::uint8_t> before = Game();
    const RunResult result = Run({"-p", "layout.txt"});
    EXPECT_EQ(result.out, kBannerBlock + message + "\r\n") << what;
    EXPECT_EQ(result.status, 2) << what;
    EXPECT_TRUE(Game() == before) << what;
  }
};

TEST_F(PatchTest, UnchangedExportPatchesBackExactly) {
  const std::vector<std::uint8_t> game = PutGame();
  ExportLines();
  const RunResult result = Run({"-P", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + "GP2.EXE patched succesfully.\r\n");
  EXPECT_EQ(result.status, 0);
  const std::vector<std::uint8_t> expected = AfterRoundTrip(game);
  EXPECT_TRUE(Game() == expected);
  // Only the two second offsets changed, and nothing beyond the map's spans.
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < game.size(); ++i) {
    if (game[i] != expected[i]) changed.push_back(i);
  }
  for (std::size_t offset : changed) {
    EXPECT_TRUE(offset == 0xE930C || offset == 0xE930D || offset == 0xE92C3 || offset == 0xE92C4)
        << std::hex << offset;
  }
  EXPECT_EQ(Game().size(), game.size());
}

// The golden layout holds the sample game's values; patched into another game, they must land
// where the game's tables say, which the map's own data does not decide here: every byte ends
// as the other game's or the sample's, the second offsets (as the tables give them) take their
// entry's value, and the result exports to the golden layout again.
TEST_F(PatchTest, GoldenLayoutPutsTheSampleValuesInTheirPlaces) {
  const std::vector<std::uint8_t> sample = SampleGameBytes();
  const std::vector<std::uint8_t> other = PutGame(SampleGameBytes(kSampleGameSize, 12345));
  const std::string golden = GoldenLayout();
  WriteFile(Path("golden.txt"), golden);
  const RunResult result = Run({"-p", "golden.txt"});
  ASSERT_EQ(result.out, kBannerBlock + "GP2.EXE patched succesfully.\r\n");
  const std::vector<std::uint8_t> patched = Game();
  ASSERT_EQ(patched.size(), other.size());
  // The second offsets (as the tables give them) take their entry's value.
  const std::pair<std::size_t, std::size_t> second_offsets[] = {{0xE930C, 0xE92F2},
                                                                {0xE92C3, 0xE92AB}};
  std::vector<bool> second(patched.size());
  for (const auto& [at, first] : second_offsets) {
    EXPECT_EQ(patched[at], sample[first]);
    EXPECT_EQ(patched[at + 1], sample[first + 1]);
    second[at] = second[at + 1] = true;
  }
  // Every other byte ends as the other game's or the sample's.
  std::size_t from_nowhere = 0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < patched.size(); ++i) {
    if (second[i]) continue;
    from_nowhere += patched[i] != other[i] && patched[i] != sample[i] ? 1 : 0;
    changed += patched[i] != other[i] ? 1 : 0;
  }
  EXPECT_EQ(from_nowhere, 0u);
  EXPECT_GT(changed, 1300u) << "nearly every byte of the cells differs between the two games";
  ASSERT_EQ(Run({"-c", "again.txt"}).status, 0);
  EXPECT_EQ(ReadFile(Path("again.txt")), golden);
}

TEST_F(PatchTest, HandEditsPatchExactlyTheirBytes) {
  const std::vector<std::uint8_t> game = PutGame();
  const std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  const std::vector<std::uint8_t> base = AfterRoundTrip(game);
  const MapEntry& f1 = SvgaCockpit(4);  // line 168
  struct Edit {
    const char* what;
    int line;
    std::string text;
    std::vector<std::pair<ValueCell, std::uint32_t>> cells;
  };
  const Edit edits[] = {
      {"padded",
       168,
       "F1.............................x=     7 y=   9",
       {{f1.cells[0], 7}, {f1.cells[1], 9}}},
      {"behind the key",
       168,
       "F1.............................x=12 y=34",
       {{f1.cells[0], 12}, {f1.cells[1], 34}}},
      {"hex",
       168,
       "F1.............................x=$1F y=0x10",
       {{f1.cells[0], 31}, {f1.cells[1], 16}}},
      {"negative",
       168,
       "F1.............................x=  0 y= -5",
       {{f1.cells[0], 0}, {f1.cells[1], 0xFFFB}}},
      {"two-byte limits",
       168,
       "F1.............................x=65535 y=-32768",
       {{f1.cells[0], 65535}, {f1.cells[1], 0x8000}}},
      {"one-byte limits",
       7,
       "[ pos for fuel data (race) 1...x=255 xd=-128 y=  0 yd= -1",
       {{TextEntry(1).cells[0], 255},
        {TextEntry(1).cells[1], 0x80},
        {TextEntry(1).cells[2], 0},
        {TextEntry(1).cells[3], 255}}},
      {"trailing junk",
       168,
       "F1.............................x=  1 mm y=  2 (was 3)",
       {{f1.cells[0], 1}, {f1.cells[1], 2}}},
      {"label rewritten", 404, "my own words v=3", {{Map().sections[9].entries[0].cells[0], 3}}},
      {"data screen third entry",
       166,
       "Data screen size top Y.........v=321",
       {{SvgaCockpit(2).cells[0], 321}, {{0xE930C, 2}, 321}}},
      {"header values",
       3,
       "Y limit for screen data........v=200",
       {{Map().header_values[0].cells[0], 200}}},
      // Entries 68 and 69 share x: the later line wins, so an edit of the earlier one is lost
      // and an edit of the later one lands.
      {"earlier of shared", 74, lines[73].substr(0, 31) + "x=  1" + lines[73].substr(36), {}},
      {"later of shared",
       75,
       lines[74].substr(0, 31) + "x=  1" + lines[74].substr(36),
       {{TextEntry(69).cells[0], 1}}},
  };
  for (const Edit& edit : edits) {
    std::vector<std::string> edited = lines;
    edited[edit.line - 1] = edit.text;
    std::vector<std::uint8_t> expected = base;
    for (const auto& [cell, value] : edit.cells) SetCellValue(expected, cell, value);
    PutGame(game);
    ExpectPatched(Join(edited, "\r\n"), expected, edit.what);
  }
}

TEST_F(PatchTest, LineEndsAndTextOutsideTheValueLines) {
  const std::vector<std::uint8_t> game = PutGame();
  const std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  const std::vector<std::uint8_t> expected = AfterRoundTrip(game);

  std::vector<std::string> long_skipped = lines;  // lines without values have no length limit
  long_skipped[0] = std::string(100000, 'b');
  long_skipped[162] = std::string(3 * 8192 + 1, 'h');
  std::vector<std::string> junk = lines;
  for (int number : {1, 2, 5, 6, 162, 163, 258, 259, 402, 403}) {
    junk[number - 1] = "anything at all x= 1 y= 2 v= 3 = 4 \x7F\xFF";
  }
  const std::pair<const char*, std::string> layouts[] = {
      {"CR only", Join(lines, "\r")},
      {"LF only", Join(lines, "\n")},
      {"no end after the last line", Join(lines, "\r\n").substr(0, Join(lines, "\r\n").size() - 2)},
      {"junk in lines without values", Join(junk, "\r\n")},
      {"long lines without values", Join(long_skipped, "\r\n")},
      {"junk after line 411",
       Join(lines, "\r\n") + "F1.............................x=  9 y=  9\r\n\x1A more"},
      {"byte 26 after line 411", Join(lines, "\r\n") + "\x1A" + "garbage"},
  };
  for (const auto& [what, layout] : layouts) {
    PutGame(game);
    ExpectPatched(layout, expected, what);
  }
}

TEST_F(PatchTest, BrokenLayoutsAreRefusedBeforeAnyWrite) {
  PutGame();
  const std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  const auto with = [&lines](int number, const std::string& text) {
    std::vector<std::string> edited = lines;
    edited[number - 1] = text;
    return Join(edited, "\r\n");
  };
  std::vector<std::string> removed = lines;
  removed.erase(removed.begin() + 99);
  std::vector<std::string> added_empty = lines;
  added_empty.insert(added_empty.begin() + 20, "");
  std::vector<std::string> added_copy = lines;  // a repeated TEXT line shows only further down
  added_copy.insert(added_copy.begin() + 20, lines[20]);
  const std::vector<std::string> first_300(lines.begin(), lines.begin() + 300);
  std::vector<std::string> edited_above = lines;
  edited_above[6] = edited_above[6].substr(0, 31) + "x=  1 xd=  2 y=  3 yd=  4";
  edited_above[167] = "F1.............................x=    y=  9";
  const std::string above_broken = Join(edited_above, "\r\n");
  const std::pair<std::string, std::string> cases[] = {
      {Join(removed, "\r\n"), "Line 161: missing key \"x=\""},
      {Join(added_empty, "\r\n"), "Line 21: missing key \"x=\""},
      {Join(added_copy, "\r\n"), "Line 164: missing key \"=\""},
      {Join(first_300, "\r\n"), "Line 301: missing key \"w=\""},
      {"", "Line 3: missing key \"v=\""},
      {with(168, "F1.............................  7 y=  9"), "Line 168: missing key \"x=\""},
      {above_broken, "Line 168: no value for \"x=\""},  // line 7's new values stay unwritten
      {with(168, "F1.............................x=    y=  9"), "Line 168: no value for \"x=\""},
      {with(168, "F1.............................x=  7 y="), "Line 168: no value for \"y=\""},
      {with(7, "Label..........................x= xd= 12 y= 1 yd= 2"),
       "Line 7: no value for \"x=\""},
      {with(164, "Data screen size top X.........v=abc"), "Line 164: no value for \"=\""},
      {with(7, "Label..........................x=256 xd= 12 y= 1 yd= 2"),
       "Line 7: value out of range -128..255 for \"x=\""},
      {with(7, "Label..........................x=-129 xd= 12 y= 1 yd= 2"),
       "Line 7: value out of range -128..255 for \"x=\""},
      {with(4, "LCD-Display Unit Y-Value.......v=65536"),
       "Line 4: value out of range -32768..65535 for \"v=\""},
      {with(411, "Warning 4 - 0=NO 1=G 2=Y 3=R...v=-32769"),
       "Line 411: value out of range -32768..65535 for \"v=\""},
      {with(260, "Help buttons...................w=  1 h=99999999999999999999999"),
       "Line 260: value out of range -32768..65535 for \"h=\""},
      {with(7, lines[6] + std::string(4096 - lines[6].size() + 1, ' ')),
       "Line 7: longer than 4096 characters"},
      {with(411, "v=1" + std::string(3 * 8192, ' ')), "Line 411: longer than 4096 characters"},
  };
  for (const auto& [layout, message] : cases) ExpectRefused(layout, message, message);
}

TEST_F(PatchTest, FileProblems) {
  const std::vector<std::uint8_t> game = PutGame();
  ExportLines();

  RunResult result = Run({"-p", "missing.txt"});
  EXPECT_EQ(result.out, kBannerBlock + "File not found\r\n");
  EXPECT_EQ(result.status, 2);

  // Windows refuses the second open itself: the layout file is shared for reading only.
  result = Run({"-p", "gp2.exe"});
  EXPECT_EQ(result.out,
            kBannerBlock + (kUnderWine ? "I/O error 32" : std::string(kSameFileMessage)) + "\r\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(Game() == game);

  PutGame(SampleGameBytes(CellsEnd() - 1));
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + "Read beyond end of file\r\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(Game() == SampleGameBytes(CellsEnd() - 1)) << "never extended";

  PutGame(game);
  MakeReadOnly(Path("gp2.exe"));
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + "File access denied\r\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(Game() == game);

  std::filesystem::remove(Path("gp2.exe"));
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + "File not found\r\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_FALSE(std::filesystem::exists(Path("gp2.exe")));
}

}  // namespace
}  // namespace quorvel::testing
