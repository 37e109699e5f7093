#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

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

  // `warnings`: the lines -d warns with, which the patch repeats before its success line.
  void ExpectPatched(const std::string& layout, const std::vector<std::uint8_t>& expected,
                     const std::string& what, const std::string& warnings = "") {
    WriteFile(Path("layout.txt"), layout);
    const std::string patched = PatchedOutput(warnings);
    const RunResult result = Run({"-p", "layout.txt"});
    EXPECT_EQ(result.out, patched) << what;
    EXPECT_EQ(result.status, 0) << what;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(Game() == expected) << what;
  }

  // `moved`: the line that seems to have moved, with the slip above the problem, as the line
  // after the problem names it ("Line 104 holds what belongs on line 105, so a line seems to be
  // missing in lines 100 to 104"); else that line only says the game is unchanged and how to see
  // every problem.
  void ExpectRefused(const std::string& layout, const std::string& message, const std::string& what,
                     const std::string& moved = "") {
    WriteFile(Path("layout.txt"), layout);
    const std::vector<std::uint8_t> before = Game();
    const bool had_copy = std::filesystem::exists(Path("gp2.exe.orig"));
    const RunResult result = Run({"-p", "layout.txt"});
    const std::string hint =
        moved.empty() ? "gp2.exe is unchanged; quorvel -d layout.txt lists every problem."
                      : moved +
                            "; gp2.exe is unchanged, and quorvel -d layout.txt lists every "
                            "problem.";
    EXPECT_EQ(result.out, kBannerBlock + message + "\r\n" + hint + "\r\n") << what;
    EXPECT_EQ(result.status, 2) << what;
    EXPECT_TRUE(Game() == before) << what;
    EXPECT_EQ(std::filesystem::exists(Path("gp2.exe.orig")), had_copy) << "a refused file copied";
  }
};

TEST_F(PatchTest, UnchangedExportPatchesBackExactly) {
  const std::vector<std::uint8_t> game = PutGame();
  ExportLines();
  const RunResult result = Run({"-P", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + kPatchedLine + kCopyKeptLine);
  EXPECT_EQ(result.status, 0);
  const std::vector<std::uint8_t> expected = AfterRoundTrip(game);
  EXPECT_TRUE(Game() == expected);
  EXPECT_TRUE(ReadBytes(Path("gp2.exe.orig")) == game) << "the copy is the game as it was";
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
  ASSERT_EQ(result.out, kBannerBlock + kPatchedLine + kCopyKeptLine);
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
    std::string warnings = "";  // that -d gives, and the patch repeats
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
      // A label not its line's is warned of, and the line patched all the same.
      {"label rewritten",
       404,
       "my own words v=3",
       {{Map().sections[9].entries[0].cells[0], 3}},
       "Line 404: warning: \"my own words\" stands where the label \"RPM 1 LED - 0=NO 1=G 2=Y "
       "3=R\" should; the line's values are still patched\r\n"},
      // A value's text ends where any key begins: "0xd=" is 0 and a later "xd=" no number of y,
      // but a second "xd=", which is not read.
      {"a key right behind a number",
       7,
       "[ pos for fuel data (race) 1...x=  1 xd=  2 y=0xd=5 yd=  4",
       {{TextEntry(1).cells[0], 1},
        {TextEntry(1).cells[1], 2},
        {TextEntry(1).cells[2], 0},
        {TextEntry(1).cells[3], 4}},
       "Line 7: warning: \"xd=\" stands twice on the line, and only the first is read (not "
       "\"xd=5\")\r\n"},
      {"keys typed together, out of order",
       7,
       "[ pos for fuel data (race) 1...yd=4xd=3y=2x=1",
       {{TextEntry(1).cells[0], 1},
        {TextEntry(1).cells[1], 3},
        {TextEntry(1).cells[2], 2},
        {TextEntry(1).cells[3], 4}}},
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
    ExpectPatched(Join(edited, "\r\n"), expected, edit.what, edit.warnings);
  }
}

TEST_F(PatchTest, LineEndsAndTextOutsideTheValueLines) {
  const std::vector<std::uint8_t> game = PutGame();
  const std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  const std::vector<std::uint8_t> expected = AfterRoundTrip(game);

  std::vector<std::string> long_skipped = lines;  // lines without values up to the limit
  long_skipped[0] = std::string(4096, 'b');
  long_skipped[162] = std::string(4096, 'h');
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
      // A byte-order mark is no part of the first line.
      {"a 4096-byte line 1 behind a UTF-8 mark", "\xEF\xBB\xBF" + Join(long_skipped, "\r\n")},
      {"a value line of exactly 4096 characters",
       [&lines] {
         std::vector<std::string> longest = lines;
         longest[6] += std::string(4096 - lines[6].size(), ' ');
         return Join(longest, "\r\n");
       }()},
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
  // A line removed or doubled shows as a problem far below it, whose line after it names the
  // slip, and the nearest line that shows what belongs on another (lines 22 and 23 share their
  // label, so line 23, which shows it, shows its own too). The line that tells may stand below
  // the problem, as the empty line added at line 21 shows.
  ExpectRefused(Join(removed, "\r\n"), "Line 161: missing key \"x=\"", "removed",
                "Line 100 holds what belongs on line 101, so a line seems to be missing at line "
                "100");
  ExpectRefused(Join(added_copy, "\r\n"), "Line 164: missing key \"v=\"", "doubled",
                "Line 24 holds what belongs on line 23, so line 22 seems to be added or doubled");
  ExpectRefused(Join(added_empty, "\r\n"), "Line 21: missing key \"x=\"", "added",
                "Line 22 holds what belongs on line 21, so line 21 seems to be added or doubled");
  // A comment typed at the top: the banner, a line below its place, tells it.
  std::vector<std::string> commented = lines;
  commented.insert(commented.begin(), "; my own layout");
  ExpectRefused(Join(commented, "\r\n"), "Line 3: missing key \"v=\"", "a comment at the top",
                "Line 2 holds what belongs on line 1, so line 1 seems to be added or doubled");
  const std::pair<std::string, std::string> cases[] = {
      // A file that ends early is one problem that says where.
      {Join(first_300, "\r\n"), "The file ends after line 300; a layout file has 411 lines"},
      {Join(first_300, "\r\n").substr(0, Join(first_300, "\r\n").size() - 2),
       "The file ends after line 300; a layout file has 411 lines"},  // its last line end gone too
      {"", "The file is empty; a layout file has 411 lines"},
      // A Ctrl-Z (byte 26) ends a text, as an old editor may have put it: said, where it cut the
      // file short, at a line's start or inside one, whatever follows it.
      {Join(first_300, "\r\n") + "\x1A" + Join(lines, "\r\n"),
       "The file ends after line 300 at a Ctrl-Z (byte 26), which ends a text: remove it; a layout "
       "file has 411 lines"},
      {Join(first_300, "\r\n").substr(0, Join(first_300, "\r\n").size() - 2) + "\x1A\r\n",
       "The file ends after line 300 at a Ctrl-Z (byte 26), which ends a text: remove it; a layout "
       "file has 411 lines"},
      {with(168, "F1.............................  7 y=  9"), "Line 168: missing key \"x=\""},
      {above_broken, "Line 168: no value for \"x=\""},  // line 7's new values stay unwritten
      {with(168, "F1.............................x=    y=  9"), "Line 168: no value for \"x=\""},
      {with(168, "F1.............................x=  7 y="), "Line 168: no value for \"y=\""},
      {with(7, "Label..........................x= xd= 12 y= 1 yd= 2"),
       "Line 7: no value for \"x=\""},
      {with(164, "Data screen size top X.........v=abc"),
       "Line 164: no value for \"=\": \"abc\" is not a number"},
      // A key is never read as a (hexadecimal) number behind another.
      {with(3, "Y limit for screen data........v=xd=5"), "Line 3: no value for \"v=\""},
      {with(7, lines[6].substr(0, 31) + "x=107 y= xd=251 yd=238"), "Line 7: no value for \"y=\""},
      // A value out of range is quoted as typed.
      {with(7, "Label..........................x=256 xd= 12 y= 1 yd= 2"),
       "Line 7: value out of range -128..255 for \"x=\": \"256\""},
      {with(7, "Label..........................x=-129 xd= 12 y= 1 yd= 2"),
       "Line 7: value out of range -128..255 for \"x=\": \"-129\""},
      {with(4, "LCD-Display Unit Y-Value.......v=65536"),
       "Line 4: value out of range -32768..65535 for \"v=\": \"65536\""},
      {with(411, "Warning 4 - 0=NO 1=G 2=Y 3=R...v=-32769"),
       "Line 411: value out of range -32768..65535 for \"v=\": \"-32769\""},
      {with(260, "Help buttons...................w=  1 h=99999999999999999999999"),
       "Line 260: value out of range -32768..65535 for \"h=\": \"99999999999999999999999\""},
      {with(171, "F4.............................x=25972 y=$1FFFF"),
       "Line 171: value out of range -32768..65535 for \"y=\": \"$1FFFF\""},
      {with(7, lines[6] + std::string(4096 - lines[6].size() + 1, ' ')),
       "Line 7: longer than 4096 bytes"},
      {with(411, "v=1" + std::string(3 * 8192, ' ')), "Line 411: longer than 4096 bytes"},
      // Lines without values are held to the same limit: an endless one must not hold the patch.
      {with(1, std::string(100000, 'b')), "Line 1: longer than 4096 bytes"},
      {"\xEF\xBB\xBF" + with(1, std::string(4097, 'b')), "Line 1: longer than 4096 bytes"},
      // What stands where a key or a number should is quoted.
      {with(168, "F1.............................x=l00 y=  9"),
       "Line 168: no value for \"x=\": \"l00\" is not a number"},
      {with(168, "F1.............................x==300 y=  9"),
       "Line 168: no value for \"x=\": \"=300\" is not a number"},
      {with(168, "F1.............................x=\t300 y=  9"),
       "Line 168: no value for \"x=\": a tab stands before \"300\", and only blanks may stand "
       "there"},
      {with(168, "F1.............................x =300 y=  9"),
       "Line 168: missing key \"x=\": \"x =\" has a blank before its \"=\""},
      // A key in capitals is named as such.
      {with(168, "F1.............................X=300 y=  9"),
       "Line 168: missing key \"x=\": \"X=\" is \"x=\" in capitals, and keys are read in small "
       "letters only"},
      {with(404, "RPM 1 LED - 0=NO 1=G 2=Y 3=R...V=  1"),
       "Line 404: missing key \"v=\": \"V=\" is \"v=\" in capitals, and keys are read in small "
       "letters only"},
      // ... after a blank as after a label glued to it, where the key in small letters is read.
      {with(168, "F1.............................x=300 labelY=  9"),
       "Line 168: missing key \"y=\": \"Y=\" is \"y=\" in capitals, and keys are read in small "
       "letters only"},
      {with(8, lines[7].substr(0, 31) + "x= 56 XD=  3 y= 39 yd=137"),
       "Line 8: missing key \"xd=\": \"XD=\" is \"xd=\" in capitals, and keys are read in small "
       "letters only"},
      {with(163, std::string(3 * 8192 + 1, 'h')), "Line 163: longer than 4096 bytes"},
  };
  for (const auto& [layout, message] : cases) ExpectRefused(layout, message, message);
}

TEST_F(PatchTest, FileProblems) {
  const std::vector<std::uint8_t> game = PutGame();
  ExportLines();

  for (const char* missing : {"missing.txt", "/missing.txt"}) {  // also a file in the root
    const RunResult result = Run({"-p", missing});
    EXPECT_EQ(result.out, FailureOutput("File not found", hint::NoSuchFile(missing))) << missing;
    EXPECT_EQ(result.status, 2);
  }
  RunResult result;

  // Windows refuses the second open itself: the layout file is shared for reading only.
  result = Run({"-p", "gp2.exe"});
  EXPECT_EQ(result.out, kUnderWine ? FailureOutput("I/O error 32", hint::InUse("gp2.exe"))
                                   : kBannerBlock + kSameFileLine + "\r\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(Game() == game);

  PutGame(SampleGameBytes(CellsEnd() - 1));
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, FailureOutput("Read beyond end of file", hint::GameTooShort()));
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(Game() == SampleGameBytes(CellsEnd() - 1)) << "never extended";
  // The layout file's problems come before gp2.exe's: a bad line with a short game names the line.
  std::vector<std::string> bad = SplitCrLf(ReadFile(Path("layout.txt")));
  ASSERT_EQ(bad.size(), 411u);
  bad[167] = "F1.............................x=    y=  9";
  WriteFile(Path("bad layout.txt"), Join(bad, "\r\n"));
  result = Run({"-p", "bad layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "Line 168: no value for \"x=\"\r\ngp2.exe is unchanged; quorvel -d "
                            "\"bad layout.txt\" lists every problem.\r\n");
  EXPECT_EQ(result.status, 2);

  PutGame(game);
  MakeReadOnly(Path("gp2.exe"));
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, FailureOutput("File access denied", hint::GameNotPatchable()));
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(Game() == game);

  std::filesystem::remove(Path("gp2.exe"));
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, FailureOutput("File not found", hint::NoGame(ToolFolder())));
  EXPECT_EQ(result.status, 2);
  EXPECT_FALSE(std::filesystem::exists(Path("gp2.exe")));
  EXPECT_FALSE(std::filesystem::exists(Path("gp2.exe.orig"))) << "a refused patch made a copy";
}

// A game folder copied from DOS holds GP2.EXE in capitals: the one name that is gp2.exe in any
// letter case is the game, for every command, and its copy is named after it (GP2.EXE.orig),
// which a later patch finds in any letter case too. Two names that could each be the game are
// refused by every command, naming both, and so are two names for its copy.
TEST_F(PatchTest, AGameNamedInCapitalsIsFound) {
  const std::vector<std::uint8_t> game = SampleGameBytes();
  WriteBytes(Path("GP2.EXE"), game);
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
  std::vector<std::string> lines = SplitCrLf(ReadFile(Path("layout.txt")));
  ASSERT_EQ(lines.size(), 411u);
  lines[2] = "Y limit for screen data........v= 17";  // the byte at 0xEA3A2
  WriteFile(Path("layout.txt"), Join(lines, "\r\n"));
  // The copy is named as the folder spells the game, on Windows too, where names ignore case
  // but the way back (copy GP2.EXE.orig GP2.EXE) is typed as the player sees them; and a folder
  // that keeps case apart (Linux, and Windows' case-sensitive folders) may hold two such names.
  RunResult result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + kPatchedLine +
                            "A copy of GP2.EXE as it was is kept in GP2.EXE.orig.\r\n");
  EXPECT_EQ(ReadBytes(Path("GP2.EXE"))[0xEA3A2], 17);
  EXPECT_TRUE(ReadBytes(Path("GP2.EXE.orig")) == game);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"GP2.EXE", "GP2.EXE.orig", "layout.txt"}));

  std::filesystem::rename(Path("GP2.EXE.orig"), Path("gp2.exe.orig"));  // any case: the copy
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + kPatchedLine);
  EXPECT_TRUE(ReadBytes(Path("gp2.exe.orig")) == game);
  WriteBytes(Path("Gp2.Exe.Orig"), game);
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "Two files here could be the copy of GP2.EXE: Gp2.Exe.Orig, "
                            "gp2.exe.orig: keep one.\r\nGP2.EXE is unchanged.\r\n");
  EXPECT_EQ(result.status, 2);
  std::filesystem::remove(Path("Gp2.Exe.Orig"));

  const std::vector<std::uint8_t> patched = ReadBytes(Path("GP2.EXE"));
  WriteBytes(Path("gp2.exe"), game);
  for (const auto& [names, added] :
       {std::pair{"Two files here could be the game: GP2.EXE, gp2.exe", ""},
        std::pair{"Three files here could be the game: GP2.EXE, Gp2.exe, gp2.exe", "Gp2.exe"}}) {
    if (*added != '\0') WriteBytes(Path(added), game);
    for (const auto& [option, status] : {std::pair{"-c", 1}, {"-p", 2}, {"-d", 2}}) {
      result = Run({option, "layout.txt"});
      EXPECT_EQ(result.out, SeveralGamesOutput(names)) << option;
      EXPECT_EQ(result.status, status) << option;
    }
  }
  EXPECT_TRUE(ReadBytes(Path("GP2.EXE")) == patched);
  EXPECT_TRUE(ReadBytes(Path("gp2.exe")) == game);
  EXPECT_EQ(ReadFile(Path("layout.txt")), Join(lines, "\r\n")) << "the export wrote nothing";
}

// The first patch of a game keeps it as it was in gp2.exe.orig, with its mode and times; a later
// patch leaves that copy as it is and says nothing of it.
TEST_F(PatchTest, TheFirstPatchKeepsTheGameAsItWas) {
  const std::vector<std::uint8_t> game = PutGame();
  std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  // A mode and times of its own, which a plain new file would not have.
  if (!kUnderWine) std::filesystem::permissions(Path("gp2.exe"), std::filesystem::perms(0640));
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};  // September 2001
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("gp2.exe").c_str(), times, 0), 0);

  lines[2] = "Y limit for screen data........v= 17";  // the byte at 0xEA3A2
  WriteFile(Path("layout.txt"), Join(lines, "\r\n"));
  RunResult result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + kPatchedLine + kCopyKeptLine);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Game()[0xEA3A2], 17);
  EXPECT_TRUE(ReadBytes(Path("gp2.exe.orig")) == game);
  struct stat copy {};
  ASSERT_EQ(::stat(Path("gp2.exe.orig").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(copy.st_mtim.tv_nsec, 0);
  if (!kUnderWine) {
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "gp2.exe.orig", "layout.txt"}));

  lines[2] = "Y limit for screen data........v= 18";
  WriteFile(Path("layout.txt"), Join(lines, "\r\n"));
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + kPatchedLine);
  EXPECT_EQ(Game()[0xEA3A2], 18);
  EXPECT_TRUE(ReadBytes(Path("gp2.exe.orig")) == game) << "the copy is the game before any patch";
}

// A file under the copy's name is trusted to be the way back only when it can be: a plain file
// (or a link to one) of exactly the game's size, not the game itself. Anything else there stops
// the patch before its first write, both files unchanged, and -d tells it as the patch's refusal;
// the player's own copy of the right size is left as it is and the patch goes on. Where names
// ignore letter case (Windows) the name in capitals is the same name.
TEST_F(PatchTest, ACopyIsTrustedOnlyWhenItCanBeOne) {
  const std::vector<std::uint8_t> game = PutGame();
  std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u);
  lines[2] = "Y limit for screen data........v= 17";  // the byte at 0xEA3A2
  WriteFile(Path("layout.txt"), Join(lines, "\r\n"));
  // Under Windows the name in capitals is the copy's own name, which the messages give as the
  // folder spells it.
  const std::string orig = kUnderWine ? "GP2.EXE.ORIG" : "gp2.exe.orig";
  const auto file_of = [](std::size_t size) {
    return [size](const std::filesystem::path& path) {
      WriteBytes(path, std::vector<std::uint8_t>(size, 7));
    };
  };
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    std::string refusal;  // the line that says what is wrong
  };
  std::vector<Case> cases = {
      {"a stub left by a failed cp", file_of(204800),
       orig + " is not a whole copy of gp2.exe (204,800 of 1,433,600 bytes)"},
      {"an empty file", file_of(0),
       orig + " is not a whole copy of gp2.exe (0 of 1,433,600 bytes)"},
      {"a longer file", file_of(game.size() + 1),
       orig + " is not a whole copy of gp2.exe (1,433,601 of 1,433,600 bytes)"},
      {"a folder", [](const auto& path) { std::filesystem::create_directory(path); },
       orig + " is a folder, not a copy of gp2.exe"},
      {"a link to the game",
       [](const auto& path) { std::filesystem::create_symlink("gp2.exe", path); },
       orig + " is gp2.exe itself, not a copy"},
      {"a second name of the game",
       [this](const auto& path) { std::filesystem::create_hard_link(Path("gp2.exe"), path); },
       orig + " is gp2.exe itself, not a copy"},
  };
  // Wine 8 shows a Unix link to nothing as no file at all: a Linux player's, who has the native
  // build.
  if (!kUnderWine) {
    cases.push_back({"a dangling link",
                     [](const auto& path) { std::filesystem::create_symlink("nowhere.exe", path); },
                     orig + " is a link to nothing, not a copy of gp2.exe"});
  }
  // What stands under a name, to tell that it stayed.
  const auto state = [](const std::filesystem::path& path) -> std::string {
    if (std::filesystem::is_symlink(path))
      return "-> " + std::filesystem::read_symlink(path).string();
    if (std::filesystem::is_directory(path)) return "folder";
    return ReadFile(path);
  };
  const RunResult preview = Run({"-d", "layout.txt"});  // what -d shows with no copy there
  ASSERT_EQ(preview.status, 0) << preview.out;
  for (const Case& c : cases) {
    const std::filesystem::path path = Path(orig);
    c.make(path);
    const std::string before = state(path);
    RunResult result = Run({"-p", "layout.txt"});
    EXPECT_EQ(result.out, CopyRefusedOutput(c.refusal)) << c.what;
    EXPECT_EQ(result.status, 2) << c.what;
    result = Run({"-d", "layout.txt"});
    EXPECT_EQ(result.out, preview.out + c.refusal +
                              ": move it away, and the patch keeps a copy of its own.\r\n"
                              "-p would refuse to patch gp2.exe while it stands there.\r\n")
        << c.what;
    EXPECT_EQ(result.status, 2) << c.what;
    EXPECT_EQ(state(path), before) << c.what;
    EXPECT_TRUE(Game() == game) << c.what;
    EXPECT_EQ(Listing().size(), 3u) << c.what;
    std::filesystem::remove(path);
  }

  // The player's own copy: the game's size is all that is asked of it.
  const std::vector<std::uint8_t> own(game.size(), 7);
  WriteBytes(Path(orig), own);
  const RunResult result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + kPatchedLine);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Game()[0xEA3A2], 17);
  EXPECT_TRUE(ReadBytes(Path(orig)) == own);
  std::vector<std::string> expected = {orig, "gp2.exe", "layout.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(), expected);
}

// No room on the disk for the copy: the patch stops before its first write, with the cause and a
// line naming the copy, gp2.exe unchanged and nothing left of the copy.
TEST_F(PatchTest, NoRoomForTheCopyStopsThePatch) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
  const SmallDisk disk(Path("disk"), 2048);  // the game and a layout file, not a second game
  ASSERT_TRUE(disk.mounted());
  const std::vector<std::uint8_t> game = SampleGameBytes();
  WriteBytes(Path("disk/gp2.exe"), game);
  ASSERT_EQ(RunIn(Path("disk"), {"-c", "layout.txt"}).status, 0);
  disk.Fill();
  const RunResult result = RunIn(Path("disk"), {"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + "Disk full\r\n" + kCopyFailedLine);  // names the copy
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(ReadBytes(Path("disk/gp2.exe")) == game);
  EXPECT_EQ(FolderNames(Path("disk")),
            (std::vector<std::string>{"filler", "gp2.exe", "layout.txt"}));
}

// No room for the journal of a later patch (its copy there already): the line after the cause
// names the journal as what it is, not as a copy.
TEST_F(PatchTest, NoRoomForTheJournalNamesTheJournal) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
  const SmallDisk disk(Path("disk"), 4096);  // the game, its copy and a layout file
  ASSERT_TRUE(disk.mounted());
  const std::vector<std::uint8_t> game = SampleGameBytes();
  WriteBytes(Path("disk/gp2.exe"), game);
  WriteBytes(Path("disk/gp2.exe.orig"), game);
  ASSERT_EQ(RunIn(Path("disk"), {"-c", "layout.txt"}).status, 0);
  disk.Fill();
  const RunResult result = RunIn(Path("disk"), {"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "Disk full\r\nCould not make gp2.exe.journal, the journal of what the "
                            "patch overwrites, so gp2.exe is unchanged.\r\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(ReadBytes(Path("disk/gp2.exe")) == game);
  EXPECT_EQ(FolderNames(Path("disk")),
            (std::vector<std::string>{"filler", "gp2.exe", "gp2.exe.orig", "layout.txt"}));
}

// A file that is no text at all (a program, anything with a NUL byte) is refused by -p and -d
// in one line that names it, gp2.exe unchanged; one far from a layout file but text (a README)
// gets -d's first 20 problems, then how many more, and the count of them all.
TEST_F(PatchTest, AFileThatIsNoLayoutFileIsSaidToBeOne) {
  const std::vector<std::uint8_t> game = PutGame();
  std::vector<std::uint8_t> program = SampleGameBytes(4096);  // "MZ" first, as a program's
  WriteBytes(Path("backup.exe"), program);
  std::string with_nul = ExportLines()[0] + "\r\n\r\nY limit";
  with_nul += std::string(1, '\0') + " for screen data........v= 29\r\n";
  WriteFile(Path("with-nul.txt"), with_nul);
  for (const char* name : {"backup.exe", "with-nul.txt"}) {
    for (const char* option : {"-p", "-d"}) {
      const RunResult result = Run({option, name});
      EXPECT_EQ(result.out, kBannerBlock + "File \"" + name +
                                "\" is not a layout file: nothing was changed\r\n")
          << option << " " << name;
      EXPECT_EQ(result.status, 2);
    }
  }
  EXPECT_TRUE(Game() == game);
  EXPECT_FALSE(std::filesystem::exists(Path("gp2.exe.orig")));

  std::string readme;
  for (int i = 0; i < 411; ++i)
    readme += "Some words about the game, line " + std::to_string(i) + "\r\n";
  WriteFile(Path("readme.txt"), readme);
  const RunResult result = Run({"-d", "readme.txt"});
  const std::vector<std::string> lines = SplitCrLf(result.out.substr(kBannerBlock.size()));
  ASSERT_EQ(lines.size(), 22u) << result.out;
  EXPECT_EQ(lines[0], "Line 3: missing key \"v=\"");
  EXPECT_TRUE(lines[19].starts_with("Line ")) << lines[19];
  EXPECT_EQ(lines[20], "... and 369 more");  // one a value line
  EXPECT_EQ(lines[21], "389 problems: -p would refuse this file and change nothing.");
  EXPECT_EQ(result.status, 2);
}

std::u16string Widened(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

TEST_F(PatchTest, Utf16LayoutsPatchAsTheirAsciiText) {
  const std::vector<std::uint8_t> game = PutGame();
  std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  lines[2] = "Y limit for screen data........v= 77";
  lines[167] = "F1.............................x=  7 y= -5";
  std::vector<std::uint8_t> expected = AfterRoundTrip(game);
  SetCellValue(expected, Map().header_values[0].cells[0], 77);
  SetCellValue(expected, SvgaCockpit(4).cells[0], 7);
  SetCellValue(expected, SvgaCockpit(4).cells[1], 0xFFFB);
  const std::u16string text = Widened(Join(lines, "\r\n"));
  // Characters beyond ASCII in a label, and a line end of each kind, read as they would in
  // UTF-8; a digit of another script is no digit.
  const std::u16string label_edit =
      Widened(Join({lines.begin(), lines.begin() + 167}, "\n")) +
      u"F1 \u00E9\u65E5\U0001F3CE..........................x=  7 y= -5\r" +
      Widened(Join({lines.begin() + 168, lines.end()}, "\r\n"));
  std::vector<std::string> broken = lines;
  broken[167] = "F1.............................x=  ";
  const std::u16string wide_digit = Widened(Join({lines.begin(), lines.begin() + 167}, "\r\n")) +
                                    u"F1.............................x=\uFF17 y=  1\r\n" +
                                    Widened(Join({lines.begin() + 168, lines.end()}, "\r\n"));
  for (const bool big_endian : {false, true}) {
    const std::string order = big_endian ? "big-endian" : "little-endian";
    PutGame(game);
    ExpectPatched(Utf16WithMark(text, big_endian), expected, order);
    PutGame(game);
    ExpectPatched(Utf16WithMark(label_edit, big_endian), expected, order + ", labels beyond ASCII",
                  "Line 168: warning: \"F1 \u00E9\u65E5\U0001F3CE\" stands where the label \"F1\" "
                  "should; the line's values are still patched\r\n");
    ExpectRefused(Utf16WithMark(wide_digit, big_endian),
                  "Line 168: no value for \"x=\": \"\xEF\xBC\x97\" is not a number",
                  order + ", a digit beyond ASCII");
    // Line 1 is held to its limit without the mark, 4096 bytes of UTF-8.
    std::vector<std::string> long_banner = lines;
    long_banner[0] = std::string(4096, 'b');
    PutGame(game);
    ExpectPatched(Utf16WithMark(Widened(Join(long_banner, "\r\n")), big_endian), expected,
                  order + ", a line 1 of 4096 bytes");
    long_banner[0] += 'b';
    ExpectRefused(Utf16WithMark(Widened(Join(long_banner, "\r\n")), big_endian),
                  "Line 1: longer than 4096 bytes", order + ", a line 1 of 4097 bytes");
  }
}

// "-d": what a patch would change, shown with nothing written.
class PreviewTest : public PatchTest {
 protected:
  // Runs -d on `layout` and checks that neither file changed and no file was made (no copy of
  // the game either).
  RunResult Preview(const std::string& layout) {
    WriteFile(Path("layout.txt"), layout);
    const std::vector<std::uint8_t> game = Game();
    const std::vector<std::string> names = Listing();
    const RunResult result = Run({"-d", "layout.txt"});
    EXPECT_TRUE(Game() == game);
    EXPECT_EQ(ReadFile(Path("layout.txt")), layout);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Listing(), names);
    return result;
  }

  // The line -d shows for a value of `entry` in the column of `key`.
  static std::string Change(int line, const MapEntry& entry, const std::string& key,
                            std::uint32_t before, std::uint32_t after) {
    return "Line " + std::to_string(line) + " " + std::string(entry.Label()) + " " + key + ": " +
           std::to_string(before) + " -> " + std::to_string(after);
  }
};

TEST_F(PreviewTest, AnUnchangedExportChangesOnlyTheSecondPlaces) {
  const std::vector<std::uint8_t> fresh = SampleGameBytes();
  PutGame(fresh);
  const std::string layout = Join(ExportLines(), "\r\n");
  // A game never patched: the second places of the two third data-screen entries differ from
  // what the export shows, and the patch would set them.
  for (const MapEntry* entry : {&SvgaCockpit(2), &VgaCockpit(2)}) {
    ASSERT_NE(CellValue(fresh, entry->cells[0]), CellValue(fresh, {*entry->second_offset, 2}));
  }
  MakeReadOnly(Path("gp2.exe"));  // -d needs no write access
  RunResult result = Preview(layout);
  // Nothing of the player's would change; the second places are told apart, in plain words.
  const std::string both =
      "gp2.exe also keeps the values of lines 166 and 214 in second places, which in a game never "
      "patched before hold other numbers: the patch makes them the same, as every patch does.\r\n";
  EXPECT_EQ(result.out, kBannerBlock + "Nothing of yours would change.\r\n" + both);
  EXPECT_EQ(result.status, 0);
  // With an edit besides, the edit is the value that would change.
  std::vector<std::string> lines = SplitCrLf(layout);
  lines[167] =
      "F1.............................x=300 y=" + lines[167].substr(lines[167].find("y=") + 2);
  result = Preview(Join(lines, "\r\n"));
  EXPECT_EQ(result.out,
            kBannerBlock +
                Change(168, SvgaCockpit(4), "x=", CellValue(fresh, SvgaCockpit(4).cells[0]), 300) +
                "\r\n1 value would change.\r\n" + both);
  // One second place set already (the SVGA cockpit's), the other not: that one is told.
  std::vector<std::uint8_t> one_set = fresh;
  const MapEntry& svga = SvgaCockpit(2);
  std::copy_n(one_set.begin() + svga.cells[0].offset, 2, one_set.begin() + *svga.second_offset);
  std::filesystem::remove(Path("gp2.exe"));
  PutGame(one_set);
  result = Preview(layout);
  EXPECT_EQ(result.out, kBannerBlock +
                            "Nothing of yours would change.\r\ngp2.exe also keeps the value of "
                            "line 214 in a second place, which in a game never patched before "
                            "holds another number: the patch makes it the same, as every patch "
                            "does.\r\n");
  // Once patched, the game holds what its export shows.
  std::filesystem::remove(Path("gp2.exe"));
  PutGame(AfterRoundTrip(fresh));
  result = Preview(layout);
  EXPECT_EQ(result.out, kBannerBlock + "No value would change.\r\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(PreviewTest, ListsExactlyTheValuesThePatchChanges) {
  const std::vector<std::uint8_t> game = PutGame(AfterRoundTrip(SampleGameBytes()));
  const std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  const MapEntry& y_limit = Map().header_values[0];
  const MapEntry& f1 = SvgaCockpit(4);
  const MapEntry& light = Map().sections[9].entries[0];
  std::vector<std::string> edited = lines;
  edited[2] = "Y limit for screen data........v=$C8";
  edited[167] = lines[167].substr(0, 31) +
                "x= -5 y=" + std::to_string(CellValue(game, f1.cells[1]));  // y as it was
  edited[403] = lines[403].substr(0, 31) + "v=3";
  for (const auto& [cell, value] :
       {std::pair{y_limit.cells[0], 200u}, {f1.cells[0], 0xFFFBu}, {light.cells[0], 3u}}) {
    ASSERT_NE(CellValue(game, cell), value) << "an edit that changes nothing shows nothing";
  }
  const std::string layout = Join(edited, "\r\n");
  const RunResult result = Preview(layout);
  EXPECT_EQ(result.out, kBannerBlock +
                            Change(3, y_limit, "v=", CellValue(game, y_limit.cells[0]), 200) +
                            "\r\n" + Change(168, f1, "x=", CellValue(game, f1.cells[0]), 65531) +
                            " (typed as -5)\r\n" +  // a negative number, beside what is held
                            Change(404, light, "v=", CellValue(game, light.cells[0]), 3) +
                            "\r\n3 values would change.\r\n");
  EXPECT_EQ(result.status, 0);
  // The patch then changes those cells and no others.
  std::vector<std::uint8_t> expected = game;
  SetCellValue(expected, y_limit.cells[0], 200);
  SetCellValue(expected, f1.cells[0], 0xFFFB);
  SetCellValue(expected, light.cells[0], 3);
  ExpectPatched(layout, expected, "the patch of what -d showed");
  // A UTF-16 file shows the same.
  PutGame(game);
  EXPECT_EQ(Preview(Utf16WithMark(Widened(layout), false)).out, result.out);
}

TEST_F(PreviewTest, AnEditThatALaterLineOverwritesIsMarked) {
  const std::vector<std::uint8_t> game = PutGame(AfterRoundTrip(SampleGameBytes()));
  const std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  // Lines 120 to 126 all hold the same xd byte; the last of them wins.
  const MapEntry& line_120 = TextEntry(114);
  const MapEntry& line_126 = TextEntry(120);
  ASSERT_EQ(line_120.cells[1].offset, line_126.cells[1].offset);
  const std::uint32_t before = CellValue(game, line_120.cells[1]);
  const auto with_xd = [&lines](std::vector<std::string> edited, int line, int value) {
    std::string& text = edited[line - 1];
    const std::size_t at = text.find(" xd=") + 4;
    text.replace(at, 3, std::to_string(value).insert(0, 3 - std::to_string(value).size(), ' '));
    return edited;
  };
  const int edit = before == 9 ? 8 : 9;
  std::vector<std::string> edited = with_xd(lines, 120, edit);
  RunResult result = Preview(Join(edited, "\r\n"));
  EXPECT_EQ(result.out, kBannerBlock + Change(120, line_120, "xd=", before, edit) +
                            " (overwritten by line 126: " + std::to_string(before) + ")\r\n" +
                            "No value would change. 1 edit is overwritten by a later line.\r\n");
  EXPECT_EQ(result.status, 0);

  // With the last line edited too, its value is the one that lands.
  const int last = edit + 1;
  edited = with_xd(edited, 126, last);
  result = Preview(Join(edited, "\r\n"));
  EXPECT_EQ(result.out, kBannerBlock + Change(120, line_120, "xd=", before, edit) +
                            " (overwritten by line 126: " + std::to_string(last) + ")\r\n" +
                            Change(126, line_126, "xd=", before, last) + "\r\n" +
                            "1 value would change. 1 edit is overwritten by a later line.\r\n");

  // A later line that sets the same value overwrites nothing.
  edited = with_xd(edited, 126, edit);
  result = Preview(Join(edited, "\r\n"));
  EXPECT_EQ(result.out, kBannerBlock + Change(120, line_120, "xd=", before, edit) + "\r\n" +
                            Change(126, line_126, "xd=", before, edit) + "\r\n" +
                            "1 value would change.\r\n");
}

TEST_F(PreviewTest, RefusesWhatThePatchRefuses) {
  const std::vector<std::uint8_t> game = PutGame();
  std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  const std::string layout = Join(lines, "\r\n");
  lines[167] = "F1.............................x=    y=  9";
  const std::string broken = Join(lines, "\r\n");
  struct Case {
    std::string layout;
    std::vector<std::uint8_t> game;  // none: no gp2.exe
    std::string message;             // with any line after it
  };
  const Case cases[] = {
      {broken, game,
       "Line 168: no value for \"x=\"\r\n1 problem: -p would refuse this file and change nothing."},
      {layout, SampleGameBytes(CellsEnd() - 1),
       "Read beyond end of file\r\n" + hint::GameTooShort()},
      {layout, {}, "File not found\r\n" + hint::NoGame(ToolFolder())},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path("gp2.exe"));
    if (!c.game.empty()) PutGame(c.game);
    WriteFile(Path("layout.txt"), c.layout);
    const RunResult result = Run({"-D", "layout.txt"});
    EXPECT_EQ(result.out, kBannerBlock + c.message + "\r\n") << c.message;
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(ReadFile(Path("layout.txt")), c.layout);
    if (!c.game.empty()) {
      EXPECT_TRUE(Game() == c.game) << c.message;
    }
    EXPECT_EQ(std::filesystem::exists(Path("gp2.exe")), !c.game.empty()) << c.message;
  }
  const RunResult result = Run({"-d", "missing.txt"});
  EXPECT_EQ(result.out, FailureOutput("File not found", hint::NoSuchFile("missing.txt")));
  EXPECT_EQ(result.status, 2);
}

// Sets or clears the immutable flag of `path`, which even root cannot write through; false where
// the file system has no such flag.
bool SetImmutable(const std::filesystem::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// A game that may only be read is compared all the same: -d opens it for reading alone. Root
// opens anything for writing but an immutable file; a user other than root, a file without a
// write bit (Linux only: Wine needs a prefix of the user's own).
TEST_F(PreviewTest, AGameThatMayOnlyBeReadIsCompared) {
  const std::vector<std::uint8_t> game = PutGame(AfterRoundTrip(SampleGameBytes()));
  std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  const MapEntry& light = Map().sections[9].entries[0];
  const std::uint32_t before = CellValue(game, light.cells[0]);
  const std::uint32_t after = before == 3 ? 2 : 3;
  lines[403] = lines[403].substr(0, 31) + "v=" + std::to_string(after);
  const std::string expected =
      kBannerBlock + Change(404, light, "v=", before, after) + "\r\n1 value would change.\r\n";
  if (::geteuid() == 0) {
    ASSERT_TRUE(SetImmutable(Path("gp2.exe"), true)) << "the file system has no immutable flag";
    const RunResult result = Preview(Join(lines, "\r\n"));
    EXPECT_TRUE(SetImmutable(Path("gp2.exe"), false));
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.status, 0);
  }
  if (kUnderWine || ::geteuid() != 0) return;
  WriteFile(Path("layout.txt"), Join(lines, "\r\n"));
  MakeReadOnly(Path("gp2.exe"));
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  RunOptions user;
  user.user = RunAs{1234, 1234, {}};
  const RunResult result = RunProgram({QUORVEL_BINARY, "-d", "layout.txt"}, dir_.path(), user);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(Game() == game);
}

// The -d of a file with several problems lists each, the patch's own message first.
TEST_F(PreviewTest, ListsEveryProblemOfAFileThePatchRefuses) {
  PutGame();
  std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  // A value out of range is a problem, whatever follows it: no warning besides ("300O").
  lines[7] = lines[7].substr(0, 31) + "x=300O xd= 12 y=  1 yd=  2";
  lines[167] = "F1.............................  7 y=  9";
  lines[299] = lines[299].substr(0, 31) + "w=  5 h=";
  lines[60] = lines[60].substr(0, 31) + "x= 7O xd= 12 y=  1 yd=  2";
  const std::string layout = Join(lines, "\r\n");
  const std::string first = "Line 8: value out of range -128..255 for \"x=\": \"300\"";
  const RunResult result = Preview(layout);
  EXPECT_EQ(result.out, kBannerBlock + first + "\r\n" +
                            "Line 168: missing key \"x=\"\r\n"
                            "Line 300: no value for \"h=\"\r\n"
                            "Line 61: warning: \"7O\" after \"x=\" is read as 7\r\n"
                            "3 problems: -p would refuse this file and change nothing.\r\n");
  EXPECT_EQ(result.status, 2);
  ExpectRefused(layout, first, "the patch names the first problem alone");

  // Every key of a line is looked at (a line without any key tells that once, but for a key
  // written in capitals, as each such key is named); a line too long ends the reading there.
  lines[7] = lines[7].substr(0, 31) + "x=300 xd= 12 y=-999 yd=";
  lines[199] = "no key on this line";
  lines[250] = "Middle Front Left..............X=42874 Y=19808";
  lines[350] = lines[350] + std::string(5000, ' ');
  EXPECT_EQ(Preview(Join(lines, "\r\n")).out,
            kBannerBlock + first + "\r\n" +
                "Line 8: value out of range -128..255 for \"y=\": \"-999\"\r\n"
                "Line 8: no value for \"yd=\"\r\n"
                "Line 168: missing key \"x=\"\r\n"
                "Line 200: missing key \"x=\"\r\n"
                "Line 251: missing key \"x=\": \"X=\" is \"x=\" in capitals, and keys are read in "
                "small letters only\r\n"
                "Line 251: missing key \"y=\": \"Y=\" is \"y=\" in capitals, and keys are read in "
                "small letters only\r\n"
                "Line 300: no value for \"h=\"\r\n"
                "Line 351: longer than 4096 bytes\r\n"
                "Line 61: warning: \"7O\" after \"x=\" is read as 7\r\n"
                "9 problems: -p would refuse this file and change nothing.\r\n");

  // A line lost above the problems is told first: it likely explains them.
  lines = ExportLines();
  lines.erase(lines.begin() + 99);
  lines[200] = lines[200].substr(0, 31) + "x=  7O y=  9";
  const RunResult removed = Preview(Join(lines, "\r\n"));
  const std::vector<std::string> shown = SplitCrLf(removed.out.substr(kBannerBlock.size()));
  ASSERT_GE(shown.size(), 3u) << removed.out;
  EXPECT_EQ(shown[0],
            "Line 100: warning: label \"Select Fuel [\" belongs to line 101: a line seems to be "
            "missing at line 100");
  EXPECT_EQ(shown[1], "Line 161: missing key \"x=\"");
  EXPECT_EQ(shown[shown.size() - 2], "Line 201: warning: \"7O\" after \"x=\" is read as 7");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), shown[0]), 1) << "told once";
  EXPECT_EQ(removed.status, 2);

  // So is a line added above the first problem where what tells it stands below the problem:
  // a comment above line 3 is that problem, and line 4 shows line 3's fixed text.
  lines = ExportLines();
  lines.insert(lines.begin() + 2, "; my comment");
  const RunResult added = Preview(Join(lines, "\r\n"));
  const std::vector<std::string> told = SplitCrLf(added.out.substr(kBannerBlock.size()));
  ASSERT_GE(told.size(), 3u) << added.out;
  EXPECT_EQ(told[0],
            "Line 4: warning: label \"Y limit for screen data\" belongs to line 3: line 3 seems to "
            "be added or doubled");
  EXPECT_EQ(told[1], "Line 3: missing key \"v=\"");
  ExpectRefused(Join(lines, "\r\n"), "Line 3: missing key \"v=\"", "a comment above line 3",
                "Line 4 holds what belongs on line 3, so line 3 seems to be added or doubled");

  // A line lost below the first problem is no cause of it: told in its place.
  lines = ExportLines();
  lines[7] = lines[7].substr(0, 31) + "x=300 xd= 12 y=  1 yd=  2";
  lines.erase(lines.begin() + 299);
  const std::vector<std::string> below =
      SplitCrLf(Preview(Join(lines, "\r\n")).out.substr(kBannerBlock.size()));
  ASSERT_GE(below.size(), 3u);
  EXPECT_EQ(below[0], first);
  ExpectRefused(Join(lines, "\r\n"), first, "a line lost below the problem");
}

// Text the patch reads but a person likely mistyped is pointed out, and the patch is the same
// with it as without it.
TEST_F(PreviewTest, WarnsOfLikelyTypos) {
  const std::vector<std::uint8_t> game = PutGame(AfterRoundTrip(SampleGameBytes()));
  const std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  std::vector<std::string> typed = lines;
  std::vector<std::string> meant = lines;
  // The x value of a line typed, and meant; y as it was.
  const auto edit = [&](int line, const std::string& typed_x, const std::string& meant_x) {
    const std::string& old = lines[line - 1];
    const std::string y = old.substr(old.find(" y="));
    typed[line - 1] = old.substr(0, 31) + typed_x + y;
    meant[line - 1] = old.substr(0, 31) + meant_x + y;
  };
  edit(168, "x=7O", "x=7");
  edit(169, "x=1e3", "x=1");
  edit(170, "x= 12.5", "x= 12");
  edit(171, "x=1 2", "x=1");
  edit(172, "x=107\t7", "x=107");  // a second number after a tab
  edit(173, "x=10-7", "x=10");     // a sign right behind the digits
  edit(174, "x=5+3", "x=5");
  edit(175, "x=25=1", "x=25");   // an "=" of no key right behind them
  edit(176, "x=17 $5", "x=17");  // a second number in the file's own hexadecimal
  typed[176] += " x=400";        // a key twice: the first is read
  typed[163] += " v=9";          // on a data-screen line too, read by its first "="
  const RunResult result = Preview(Join(typed, "\r\n"));
  const std::string warnings =
      "Line 164: warning: \"v=\" stands twice on the line, and only the first is read (not "
      "\"v=9\")\r\n"
      "Line 168: warning: \"7O\" after \"x=\" is read as 7\r\n"
      "Line 169: warning: \"1e3\" after \"x=\" is read as 1\r\n"
      "Line 170: warning: \"12.5\" after \"x=\" is read as 12\r\n"
      "Line 171: warning: \"1 2\" after \"x=\" is read as 1\r\n"
      "Line 172: warning: \"107\t7\" after \"x=\" is read as 107\r\n"
      "Line 173: warning: \"10-7\" after \"x=\" is read as 10\r\n"
      "Line 174: warning: \"5+3\" after \"x=\" is read as 5\r\n"
      "Line 175: warning: \"25=1\" after \"x=\" is read as 25\r\n"
      "Line 176: warning: \"17 $5\" after \"x=\" is read as 17\r\n"
      "Line 177: warning: \"x=\" stands twice on the line, and only the first is read (not "
      "\"x=400\")\r\n";
  ASSERT_TRUE(result.out.starts_with(kBannerBlock + warnings)) << result.out;
  EXPECT_EQ(result.status, 0);
  // Past the warnings, the same changes as for the values meant.
  const RunResult clean = Preview(Join(meant, "\r\n"));
  EXPECT_EQ(result.out, kBannerBlock + warnings + clean.out.substr(kBannerBlock.size()));
  EXPECT_TRUE(clean.out.ends_with("9 values would change.\r\n")) << clean.out;
  WriteFile(Path("layout.txt"), Join(meant, "\r\n"));
  ASSERT_EQ(Run({"-p", "layout.txt"}).status, 0);
  const std::vector<std::uint8_t> expected = Game();
  PutGame(game);
  ExpectPatched(Join(typed, "\r\n"), expected, "the typed values patch as the meant ones",
                warnings);
}

TEST_F(PreviewTest, WarnsWhereLinesMoved) {
  PutGame(AfterRoundTrip(SampleGameBytes()));
  const std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  // Line 50 removed, line 60 doubled: each slip told once, the doubled line among the lines
  // alike to it (lines 60 and 61 share a label) where it is a copy of the line above it.
  // A slip's warning comes before the other warnings of its line.
  std::vector<std::string> moved = lines;
  moved.erase(moved.begin() + 49);
  moved.insert(moved.begin() + 59, moved[58]);
  moved[49] = moved[49].substr(0, 31) + "x=  7O xd= 12 y=  1 yd=  2";
  const RunResult result = Preview(Join(moved, "\r\n"));
  const std::string warning =
      "Line 50: warning: label \"FAILURE TYPE text pos (3)\" belongs to line 51: a line seems "
      "to be missing at line 50\r\n"
      "Line 50: warning: \"7O\" after \"x=\" is read as 7\r\n"
      "Line 59: warning: label \"Fuel (Laps) ]\" belongs to line 60: line 60 seems to be added "
      "or doubled\r\n";
  EXPECT_TRUE(
      result.out.starts_with(kBannerBlock + warning + "Line 50 FAILURE TYPE text pos (2) x=: "))
      << result.out;
  EXPECT_EQ(result.status, 0);
  // The patch says the same before its success line, and patches all the same.
  const RunResult patched = Run({"-p", "layout.txt"});
  EXPECT_EQ(patched.out, kBannerBlock + warning + kPatchedLine + kCopyKeptLine);
  EXPECT_EQ(patched.status, 0);

  // The same in a cockpit section's data-screen lines, read by their first "=" but labelled
  // before "v=": line 164 removed, line 168 doubled.
  std::vector<std::string> screen = lines;
  screen.erase(screen.begin() + 163);
  screen.insert(screen.begin() + 167, screen[166]);
  const std::string second_label(SvgaCockpit(1).Label());
  const RunResult moved_screen = Preview(Join(screen, "\r\n"));
  EXPECT_TRUE(moved_screen.out.starts_with(kBannerBlock + "Line 164: warning: label \"" +
                                           second_label +
                                           "\" belongs to line 165: a line seems to be missing "
                                           "at line 164\r\n"
                                           "Line 167: warning: label \"F1\" belongs to line 168: "
                                           "line 168 seems to be added or doubled\r\n"))
      << moved_screen.out;
}

// Each slip of lines, told as the lines bear it out: -d's warnings (those at or above the first
// problem first), and -p's line after its first problem, or its warnings before its success line.
TEST_F(PreviewTest, SlipsOfLinesAreToldAsTheLinesBearThemOut) {
  const std::vector<std::uint8_t> game = AfterRoundTrip(SampleGameBytes());
  PutGame(game);
  const std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  using Edit = std::function<void(std::vector<std::string>&)>;
  struct Case {
    const char* what;
    Edit edit;
    std::string warning;  // -d's first line
    std::string second;   // -p's line after its first problem; empty for a file it patches
  };
  const auto erase = [](int from, int count) -> Edit {
    return [=](std::vector<std::string>& l) {
      l.erase(l.begin() + from - 1, l.begin() + from - 1 + count);
    };
  };
  const Case cases[] = {
      // Lines 22 and 23 share their label: the lost line 24 is told at line 24, not above.
      {"one line lost", erase(24, 1),
       "Line 24: warning: label \"Blank line text pos (?) (2)\" belongs to line 25: a line seems "
       "to be missing at line 24",
       "Line 24 holds what belongs on line 25, so a line seems to be missing at line 24"},
      {"the banner lost", erase(1, 1),
       "Line 2: warning: label \"Y limit for screen data\" belongs to line 3: a line seems to be "
       "missing at line 1",
       "Line 2 holds what belongs on line 3, so a line seems to be missing at line 1"},
      {"ten lines lost", erase(371, 10),
       "Line 371: warning: label \"Gear gauges\" belongs to line 381: 10 lines seem to be missing "
       "after line 370",
       "Line 371 holds what belongs on line 381, so 10 lines seem to be missing after line 370"},
      // Lines 60 and 61 share their label: the copy of line 60 is told, not line 61.
      {"a line doubled among lines alike",
       [](std::vector<std::string>& l) { l.insert(l.begin() + 60, l[59]); },
       "Line 62: warning: label \"Fuel (Laps) ]\" belongs to line 61: line 61 seems to be added "
       "or doubled",
       "Line 62 holds what belongs on line 61, so line 61 seems to be added or doubled"},
      {"one line doubled", [](std::vector<std::string>& l) { l.insert(l.begin() + 170, l[169]); },
       "Line 172: warning: label \"F4\" belongs to line 171: line 171 seems to be added or "
       "doubled",
       "Line 172 holds what belongs on line 171, so line 171 seems to be added or doubled"},
      // Line 69 pasted over by line 70, whose label lines 71 to 73 share: patched, and told.
      {"a line pasted over one whose label repeats",
       [](std::vector<std::string>& l) { l[68] = l[69]; },
       "Line 69: warning: label \"FUEL(LAPS ) text\" belongs to line 70: line 69 seems to be "
       "replaced",
       ""},
      // Line 216 pasted over by line 170, whose label line 218 has too, in its own section.
      {"a line pasted over one of another section",
       [](std::vector<std::string>& l) { l[215] = l[169]; },
       "Line 216: warning: label \"F3\" belongs to line 218: line 216 seems to be replaced", ""},
      {"two lines swapped", [](std::vector<std::string>& l) { std::swap(l[104], l[105]); },
       "Line 105: warning: label \"SELECT text pos\" belongs to line 106: lines 105 and 106 seem "
       "to be swapped",
       ""},
      // A header's text on a free line moves no line.
      {"a header typed on a free line", [](std::vector<std::string>& l) { l[353] = "VGA COCKPIT"; },
       "No value would change.", ""},
      {"a header typed over another", [](std::vector<std::string>& l) { l[306] = "SVGA COCKPIT"; },
       "No value would change.", ""},
      {"a header typed over the banner", [](std::vector<std::string>& l) { l[0] = "TEXT"; },
       "No value would change.", ""},
      {"a label typed 100 lines off",
       [](std::vector<std::string>& l) { l[234] = l[134].substr(0, 31) + l[234].substr(31); },
       "Line 235: warning: label \"Tyre choice 2 [\" belongs to line 135: line 235 seems to be "
       "replaced",
       ""},
      // Lines 121 and 120 of the file, once line 50 is gone, both hold line 121.
      {"a line lost and another added further down",
       [](std::vector<std::string>& l) {
         l.erase(l.begin() + 49);
         l.insert(l.begin() + 119, l[119]);
       },
       "Line 50: warning: label \"FAILURE TYPE text pos (3)\" belongs to line 51: a line seems to "
       "be missing at line 50\r\n"
       "Line 120: warning: label \"Tire choice data pos (2)\" belongs to line 121: line 121 seems "
       "to be added or doubled",
       ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> edited = lines;
    c.edit(edited);
    const std::string layout = Join(edited, "\r\n");
    PutGame(game);
    std::filesystem::remove(Path("gp2.exe.orig"));
    const RunResult told = Preview(layout);
    EXPECT_TRUE(told.out.starts_with(kBannerBlock + c.warning + "\r\n")) << c.what << told.out;
    const RunResult patched = Run({"-p", "layout.txt"});
    if (c.second.empty()) {
      const std::string warnings = c.warning.starts_with("Line ") ? c.warning + "\r\n" : "";
      EXPECT_EQ(patched.out, kBannerBlock + warnings + kPatchedLine + kCopyKeptLine) << c.what;
      EXPECT_EQ(told.status, 0) << c.what;
      continue;
    }
    // The first problem, which -d lists after the slip, and -p names before the slip.
    const std::size_t problem_at = kBannerBlock.size() + c.warning.size() + 2;
    const std::string problem =
        told.out.substr(problem_at, told.out.find("\r\n", problem_at) + 2 - problem_at);
    EXPECT_EQ(patched.out, kBannerBlock + problem + c.second +
                               "; gp2.exe is unchanged, and quorvel -d layout.txt lists every "
                               "problem.\r\n")
        << c.what;
    EXPECT_TRUE(Game() == game) << c.what;
  }
}

// A UTF-8 byte-order mark counts in no line's length, for -d as for -p: a first line of the
// longest length allowed behind it is read by both.
TEST_F(PreviewTest, AByteOrderMarkCountsInNoLine) {
  const std::vector<std::uint8_t> game = PutGame(AfterRoundTrip(SampleGameBytes()));
  std::vector<std::string> lines = ExportLines();
  lines[0] = std::string(4096, 'b');  // the longest a line may be
  const std::string layout = "\xEF\xBB\xBF" + Join(lines, "\r\n");
  const RunResult preview = Preview(layout);
  EXPECT_EQ(preview.out, kBannerBlock + "No value would change.\r\n");
  EXPECT_EQ(preview.status, 0);
  ExpectPatched(layout, game, "a mark, then a first line of the longest length");
}

// An unedited export, and every spelling of a value the layout file allows, warn of nothing.
TEST_F(PreviewTest, NoWarningForWhatTheFileAllows) {
  PutGame(AfterRoundTrip(SampleGameBytes()));
  std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u) << "the export's shape, before any line is indexed";
  EXPECT_EQ(Preview(Join(lines, "\r\n")).out, kBannerBlock + "No value would change.\r\n");
  lines[7] = lines[7].substr(0, 31) + "x=$1F xd=0x1 y=+7 yd=-5";
  lines[167] = lines[167].substr(0, 31) + "x= 5 ; moved y=  9";
  lines[259] = lines[259].substr(0, 31) + "w= 10. h= 20 cm";
  lines[403] = lines[403].substr(0, 31) + "v=x1";
  // Keys typed together, in any order: each number runs straight into the next key.
  lines[8] = lines[8].substr(0, 31) + "yd=4xd=3y=2x=1";
  lines[168] = lines[168].substr(0, 31) + "y=24322x=36325";
  const RunResult result = Preview(Join(lines, "\r\n"));
  EXPECT_EQ(result.out.find("warning"), std::string::npos) << result.out;
  EXPECT_EQ(result.status, 0);
}

// A layout file that never ends (/dev/zero) is refused at once.
TEST_F(PatchTest, AnEndlessLayoutFileIsRefusedInBoundedTime) {
  const std::vector<std::uint8_t> game = PutGame();
  const std::string endless = kUnderWine ? "Z:\\dev\\zero" : "/dev/zero";
  for (const char* option : {"-p", "-d"}) {
    RunOptions options;
    options.time_limit_seconds = 60;
    std::vector<std::string> argv = kToolCommand;
    argv.insert(argv.end(), {option, endless});
    const RunResult result = RunProgram(argv, dir_.path(), options);
    // Its first read shows NUL bytes: no text at all. (An endless line of text is held to the
    // line limit as well: LayoutReaderTest.AnEndlessLineIsReadOnlyToTheLimit.)
    EXPECT_EQ(result.out, kBannerBlock + "File \"" + endless +
                              "\" is not a layout file: nothing was changed\r\n")
        << option;
    EXPECT_EQ(result.status, 2) << option;
    EXPECT_TRUE(Game() == game);
  }
}

// A folder that takes no new file (immutable: not even root may add one, the files in it may
// still be written) is named as the cause wherever a new file must go there: the first patch's
// copy of the game, an export to a new name, and an export that must keep the text it replaces.
// Each stops with nothing changed.
TEST_F(PatchTest, AFolderThatTakesNoNewFileIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder immutable";
  const std::vector<std::uint8_t> game = PutGame();
  std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 411u);
  lines[2] = "Y limit for screen data........v= 17";
  const std::string edited = Join(lines, "\r\n");
  WriteFile(Path("layout.txt"), edited);
  ASSERT_TRUE(SetImmutable(dir_.path(), true)) << "the file system has no immutable flag";
  const RunResult patch = Run({"-p", "layout.txt"});
  const RunResult fresh = Run({"-c", "new.txt"});
  const RunResult over = Run({"-c", "layout.txt"});
  const std::vector<std::string> listing = Listing();
  ASSERT_TRUE(SetImmutable(dir_.path(), false));
  EXPECT_EQ(patch.out, CopyFolderFailure(ToolFolder()));
  EXPECT_EQ(patch.status, 2);
  EXPECT_EQ(fresh.out, FailureOutput("File access denied",
                                     hint::FolderTakesNoNewFile("new.txt", ToolFolder())));
  EXPECT_EQ(fresh.status, 1);
  EXPECT_EQ(over.out, KeptTextFolderFailure("layout.txt", ToolFolder()));
  EXPECT_EQ(over.status, 1);
  EXPECT_TRUE(Game() == game);
  EXPECT_EQ(ReadFile(Path("layout.txt")), edited);
  EXPECT_EQ(listing, (std::vector<std::string>{"gp2.exe", "layout.txt"}));

  // A later patch, its copy there, needs the folder for its journal all the same.
  WriteBytes(Path("gp2.exe.orig"), game);
  ASSERT_TRUE(SetImmutable(dir_.path(), true));
  const RunResult later = Run({"-p", "layout.txt"});
  ASSERT_TRUE(SetImmutable(dir_.path(), false));
  EXPECT_EQ(later.out, kBannerBlock +
                           "File access denied\r\nYou may not make files in the folder " +
                           ToolFolder() +
                           ", so what the patch overwrites cannot be kept in gp2.exe.journal; "
                           "gp2.exe is unchanged. Make the folder writable, or patch a copy of "
                           "the game's folder made where you may write.\r\n");
  EXPECT_EQ(later.status, 2);
  EXPECT_TRUE(Game() == game);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "gp2.exe.orig", "layout.txt"}));
}

}  // namespace
}  // namespace quorvel::testing
