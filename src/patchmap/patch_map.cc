/*
 * Expands short tables of offsets into the map of the game's value cells, and gives the stretches
 * of the file that hold those cells. A table row goes through its section's builder, which derives
 * the cell offsets, makes Byte or Word cells of them and hands them to Entry with the label;
 * MarkedShared then goes over the finished section. A cell carries two addresses: its offset in
 * the game file, and its index in the stretches laid end to end, which HeldAt derives from
 * kCellSpans. GameFile and the journal lay the stretches out in that same order, so the indexes
 * hold for their buffers too.
 */
#include "patchmap/patch_map.h"

#include <iterator>

namespace quorvel {
namespace {

// How a TEXT entry's four offsets follow from the one or two given (x, xd, y, yd):
//   A: a, a+2, a+1, a+3    B: a, a+14, a+7, a+21    C: a, a+20, a+13, a+27
//   D: a, a+2, b, b+1      Explicit: the four offsets as listed.
enum class TextPattern { kA, kB, kC, kD, kExplicit };

// One entry of the TEXT section before expansion; TextEntry derives its four one-byte cells from
// the pattern and the given offsets.
struct TextRow {
  const char* label;
  TextPattern pattern;
  // Patterns A, B and C use the first offset alone, D the first two, Explicit all four. The zeros
  // after them are padding and reach no cell.
  std::uint32_t given[4];
};

// The order of the rows is the order of the section's entries. A label may stand in several rows,
// and so may a cell: the "[" and "]" rows for fuel data (race) 2 both take y from 0x15D452, and
// the seven tire choice rows share 0xE52B8 and 0xE52BF. A shared cell has one index in the loaded
// bytes, so GameFile::TakeCells copies the same byte for each entry that names it.
constexpr TextRow kTextRows[] = {
    {"[ pos for fuel data (race) 1", TextPattern::kB, {0xE5486, 0, 0, 0}},
    {"[ pos for fuel data (race) 2", TextPattern::kD, {0x15D45A, 0x15D452, 0, 0}},
    {"[ pos for stops data(race) 1", TextPattern::kB, {0xE54D5, 0, 0, 0}},
    {"[ pos for stops data(race) 2", TextPattern::kD, {0x15D456, 0x15D450, 0, 0}},
    {"[COMPLETED LAPS] text pos", TextPattern::kA, {0x15D4A3, 0, 0, 0}},
    {"] pos for fuel data (race) 1", TextPattern::kB, {0xE54A9, 0, 0, 0}},
    {"] pos for fuel data (race) 2", TextPattern::kD, {0x15D45B, 0x15D452, 0, 0}},
    {"] pos for stops data(race) 1", TextPattern::kB, {0xE54F8, 0, 0, 0}},
    {"] pos for stops data(race) 2", TextPattern::kD, {0x15D457, 0x15D450, 0, 0}},
    {"< -  + > text (fuel)", TextPattern::kA, {0x15D4CD, 0, 0, 0}},
    {">> [", TextPattern::kD, {0x15D410, 0x15D3F9, 0, 0}},
    {">> ]", TextPattern::kD, {0x15D411, 0x15D3F9, 0, 0}},
    {">> text", TextPattern::kA, {0x15D560, 0, 0, 0}},
    {"ACCELERATED TIME text", TextPattern::kA, {0x15D4E9, 0, 0, 0}},
    {"BEST text with data", TextPattern::kA, {0x15D7A8, 0, 0, 0}},
    {"Best Time Data position", TextPattern::kB, {0xE4D3F, 0, 0, 0}},
    {"Best Time Data position", TextPattern::kB, {0xE53D6, 0, 0, 0}},
    {"Blank line text pos (?) (1)", TextPattern::kA, {0x15D7D7, 0, 0, 0}},
    {"Blank line text pos (?) (2)", TextPattern::kA, {0x15D7F0, 0, 0, 0}},
    {"CANCEL --- | --- text", TextPattern::kA, {0x15D4FE, 0, 0, 0}},
    {"Car number data", TextPattern::kExplicit, {0xE4CD6, 0xE4CD8, 0xE4CE5, 0xE4CF2}},
    {"Car Setup [", TextPattern::kD, {0x15D3AE, 0x15D3A2, 0, 0}},
    {"Car Setup [", TextPattern::kD, {0x15D400, 0x15D3F1, 0, 0}},
    {"Car Setup ]", TextPattern::kD, {0x15D3AF, 0x15D3A2, 0, 0}},
    {"Car Setup ]", TextPattern::kD, {0x15D401, 0x15D3F1, 0, 0}},
    {"CAR SETUP text", TextPattern::kA, {0x15D54A, 0, 0, 0}},
    {"CAR SETUP text", TextPattern::kA, {0x15D5A7, 0, 0, 0}},
    {"CAR/BEST/RUNNERS text pos (1)", TextPattern::kA, {0x15D621, 0, 0, 0}},
    {"CAR/BEST/RUNNERS text pos (2)", TextPattern::kA, {0x15D66A, 0, 0, 0}},
    {"CAR/BEST/RUNNERS text pos (3)", TextPattern::kA, {0x15D6B3, 0, 0, 0}},
    {"CAR/BEST/RUNNERS text pos (4)", TextPattern::kA, {0x15D6FC, 0, 0, 0}},
    {"CAR/BEST/RUNNERS text pos (5)", TextPattern::kA, {0x15D745, 0, 0, 0}},
    {"CAR/BEST/RUNNERS text pos (6)", TextPattern::kA, {0x15D78E, 0, 0, 0}},
    {"Current lap in race data", TextPattern::kC, {0xE4D13, 0, 0, 0}},
    {"Current lap time - pos", TextPattern::kB, {0xE506B, 0, 0, 0}},
    {"Current lap time data pos", TextPattern::kB, {0xE50A1, 0, 0, 0}},
    {"Current load of fuel (pit)", TextPattern::kC, {0xE514E, 0, 0, 0}},
    {"DATA LOGGER text pos", TextPattern::kA, {0x15D817, 0, 0, 0}},
    {"Did SPLIT(TIME) data pos", TextPattern::kB, {0xE52FD, 0, 0, 0}},
    {"Driver pos data", TextPattern::kB, {0xE4DDD, 0, 0, 0}},
    {"FAILURE TYPE text pos (1)", TextPattern::kA, {0x15D828, 0, 0, 0}},
    {"FAILURE TYPE text pos (10)", TextPattern::kA, {0x15D8D7, 0, 0, 0}},
    {"FAILURE TYPE text pos (11)", TextPattern::kA, {0x15D8EA, 0, 0, 0}},
    {"FAILURE TYPE text pos (2)", TextPattern::kA, {0x15D840, 0, 0, 0}},
    {"FAILURE TYPE text pos (3)", TextPattern::kA, {0x15D851, 0, 0, 0}},
    {"FAILURE TYPE text pos (4)", TextPattern::kA, {0x15D85F, 0, 0, 0}},
    {"FAILURE TYPE text pos (5)", TextPattern::kA, {0x15D873, 0, 0, 0}},
    {"FAILURE TYPE text pos (6)", TextPattern::kA, {0x15D88B, 0, 0, 0}},
    {"FAILURE TYPE text pos (7)", TextPattern::kA, {0x15D899, 0, 0, 0}},
    {"FAILURE TYPE text pos (8)", TextPattern::kA, {0x15D8AF, 0, 0, 0}},
    {"FAILURE TYPE text pos (9)", TextPattern::kA, {0x15D8C7, 0, 0, 0}},
    {"Fuel (Laps) [", TextPattern::kD, {0x15D3BA, 0x15D3A8, 0, 0}},
    {"Fuel (Laps) [", TextPattern::kD, {0x15D40C, 0x15D3F7, 0, 0}},
    {"Fuel (Laps) ]", TextPattern::kD, {0x15D3BB, 0x15D3A8, 0, 0}},
    {"Fuel (Laps) ]", TextPattern::kD, {0x15D40D, 0x15D3F7, 0, 0}},
    {"Fuel data (pit in race)", TextPattern::kB, {0xE540D, 0, 0, 0}},
    {"Fuel data position", TextPattern::kB, {0xE4EDD, 0, 0, 0}},
    {"FUEL LAPS text pos (1)", TextPattern::kA, {0x15D5FA, 0, 0, 0}},
    {"FUEL LAPS text pos (2)", TextPattern::kA, {0x15D643, 0, 0, 0}},
    {"FUEL LAPS text pos (3)", TextPattern::kA, {0x15D68C, 0, 0, 0}},
    {"FUEL LAPS text pos (4)", TextPattern::kA, {0x15D6D5, 0, 0, 0}},
    {"FUEL LAPS text pos (5)", TextPattern::kA, {0x15D71E, 0, 0, 0}},
    {"FUEL LAPS text pos (6)", TextPattern::kA, {0x15D767, 0, 0, 0}},
    {"FUEL(LAPS ) text", TextPattern::kA, {0x15D50A, 0, 0, 0}},
    {"FUEL(LAPS ) text", TextPattern::kA, {0x15D567, 0, 0, 0}},
    {"FUEL(LAPS ) text", TextPattern::kA, {0x15D5BD, 0, 0, 0}},
    {"FUEL(LAPS ) text", TextPattern::kA, {0x15D5CF, 0, 0, 0}},
    {"Gap drv to drv in race 1 line", TextPattern::kExplicit, {0xE4FF6, 0xE5003, 0xE4FE0, 0xE4FE2}},
    {"Gap drv to drv in race 2 line", TextPattern::kExplicit, {0xE4FF6, 0xE5003, 0xE4FED, 0xE4FEF}},
    {"KPH text position (1)", TextPattern::kA, {0x15D6CD, 0, 0, 0}},
    {"KPH text position (2)", TextPattern::kA, {0x15D716, 0, 0, 0}},
    {"KPH text position (3)", TextPattern::kA, {0x15D75F, 0, 0, 0}},
    {"LAPS Text(FUEL)", TextPattern::kA, {0x15D4DF, 0, 0, 0}},
    {"LAPS TO GO text with data pos", TextPattern::kA, {0x15D92A, 0, 0, 0}},
    {"Leave the pits [", TextPattern::kD, {0x15D3B2, 0x15D3A4, 0, 0}},
    {"Leave the pits [", TextPattern::kD, {0x15D404, 0x15D3F3, 0, 0}},
    {"Leave the pits ]", TextPattern::kD, {0x15D3B3, 0x15D3A4, 0, 0}},
    {"Leave the pits ]", TextPattern::kD, {0x15D405, 0x15D3F3, 0, 0}},
    {"LEAVE THE PITS text", TextPattern::kA, {0x15D535, 0, 0, 0}},
    {"LEAVE THE PITS text", TextPattern::kA, {0x15D592, 0, 0, 0}},
    {"Loading fuel (data) pos", TextPattern::kB, {0xE4F84, 0, 0, 0}},
    {"MPH text position (1)", TextPattern::kA, {0x15D5F2, 0, 0, 0}},
    {"MPH text position (2)", TextPattern::kA, {0x15D63B, 0, 0, 0}},
    {"MPH text position (3)", TextPattern::kA, {0x15D684, 0, 0, 0}},
    {"MUST COME etc text pos", TextPattern::kA, {0x15D8FA, 0, 0, 0}},
    {"Number of cars data", TextPattern::kC, {0xE4DAF, 0, 0, 0}},
    {"Number of laps in race data", TextPattern::kC, {0xE4D87, 0, 0, 0}},
    {"POS TIME text pos (1)", TextPattern::kA, {0x15D608, 0, 0, 0}},
    {"POS TIME text pos (2)", TextPattern::kA, {0x15D651, 0, 0, 0}},
    {"POS TIME text pos (3)", TextPattern::kA, {0x15D69A, 0, 0, 0}},
    {"POS TIME text pos (4)", TextPattern::kA, {0x15D6E3, 0, 0, 0}},
    {"POS TIME text pos (5)", TextPattern::kA, {0x15D72C, 0, 0, 0}},
    {"POS TIME text pos (6)", TextPattern::kA, {0x15D775, 0, 0, 0}},
    {"PRESS FIRE FOR OK", TextPattern::kA, {0x15D7C0, 0, 0, 0}},
    {"Select Fuel [", TextPattern::kD, {0x15D3C3, 0x15D3C0, 0, 0}},
    {"Select Fuel [", TextPattern::kD, {0x15D419, 0x15D416, 0, 0}},
    {"Select Fuel ]", TextPattern::kD, {0x15D3C4, 0x15D3C0, 0, 0}},
    {"Select Fuel ]", TextPattern::kD, {0x15D41A, 0x15D416, 0, 0}},
    {"SELECT FUEL FOR text", TextPattern::kA, {0x15D4B9, 0, 0, 0}},
    {"SELECT text pos", TextPattern::kA, {0x15D48B, 0, 0, 0}},
    {"Selected tyre set data (pit)", TextPattern::kC, {0xE517B, 0, 0, 0}},
    {"Speed data position", TextPattern::kC, {0xE4E31, 0, 0, 0}},
    {"Speed data position", TextPattern::kC, {0xE4E50, 0, 0, 0}},
    {"SPLIT text with data", TextPattern::kA, {0x15D7B4, 0, 0, 0}},
    {"SPLIT(BEST) +/- data pos", TextPattern::kB, {0xE5339, 0, 0, 0}},
    {"Split/Best time data", TextPattern::kB, {0xE5366, 0, 0, 0}},
    {"STARTING text pos", TextPattern::kA, {0x15D80A, 0, 0, 0}},
    {"Stops to go (data)", TextPattern::kB, {0xE5439, 0, 0, 0}},
    {"STOPS TO GO Text", TextPattern::kA, {0x15D5D6, 0, 0, 0}},
    {"STOPS TO GO Text ]", TextPattern::kA, {0x15D5EA, 0, 0, 0}},
    {"Time Data position", TextPattern::kB, {0xE4D6A, 0, 0, 0}},
    {"Time Data position", TextPattern::kB, {0xE4FB1, 0, 0, 0}},
    {"TIMES DISQUA text Pos", TextPattern::kA, {0x15D911, 0, 0, 0}},
    {"Tire choice data pos (1)", TextPattern::kExplicit, {0x15D380, 0xE52B8, 0x15D388, 0xE52BF}},
    {"Tire choice data pos (2)", TextPattern::kExplicit, {0x15D381, 0xE52B8, 0x15D389, 0xE52BF}},
    {"Tire choice data pos (3)", TextPattern::kExplicit, {0x15D382, 0xE52B8, 0x15D38A, 0xE52BF}},
    {"Tire choice data pos (4)", TextPattern::kExplicit, {0x15D383, 0xE52B8, 0x15D38B, 0xE52BF}},
    {"Tire choice data pos (5)", TextPattern::kExplicit, {0x15D384, 0xE52B8, 0x15D38C, 0xE52BF}},
    {"Tire choice data pos (6)", TextPattern::kExplicit, {0x15D385, 0xE52B8, 0x15D38D, 0xE52BF}},
    {"Tire choice data pos (7)", TextPattern::kExplicit, {0x15D386, 0xE52B8, 0x15D38E, 0xE52BF}},
    {"TIRE SET text pos", TextPattern::kA, {0x15D496, 0, 0, 0}},
    {"TIRES(LAPPED ) text", TextPattern::kA, {0x15D51E, 0, 0, 0}},
    {"TIRES(LAPPED ) text", TextPattern::kA, {0x15D57B, 0, 0, 0}},
    {"Tyre choice 1 [", TextPattern::kD, {0x15D3DF, 0x15D3CB, 0, 0}},
    {"Tyre choice 1 [", TextPattern::kD, {0x15D435, 0x15D421, 0, 0}},
    {"Tyre choice 1 ]", TextPattern::kD, {0x15D3E0, 0x15D3CB, 0, 0}},
    {"Tyre choice 1 ]", TextPattern::kD, {0x15D436, 0x15D421, 0, 0}},
    {"Tyre choice 2 [", TextPattern::kD, {0x15D3E7, 0x15D3CB, 0, 0}},
    {"Tyre choice 2 [", TextPattern::kD, {0x15D43D, 0x15D421, 0, 0}},
    {"Tyre choice 2 ]", TextPattern::kD, {0x15D3E8, 0x15D3CB, 0, 0}},
    {"Tyre choice 2 ]", TextPattern::kD, {0x15D43E, 0x15D421, 0, 0}},
    {"Tyre choice 3 [", TextPattern::kD, {0x15D3E3, 0x15D3CB, 0, 0}},
    {"Tyre choice 3 [", TextPattern::kD, {0x15D439, 0x15D421, 0, 0}},
    {"Tyre choice 3 ]", TextPattern::kD, {0x15D3E4, 0x15D3CB, 0, 0}},
    {"Tyre choice 3 ]", TextPattern::kD, {0x15D43A, 0x15D421, 0, 0}},
    {"Tyre choice 4 [", TextPattern::kD, {0x15D3CF, 0x15D3C9, 0, 0}},
    {"Tyre choice 4 [", TextPattern::kD, {0x15D425, 0x15D41F, 0, 0}},
    {"Tyre choice 4 ]", TextPattern::kD, {0x15D3D0, 0x15D3C9, 0, 0}},
    {"Tyre choice 4 ]", TextPattern::kD, {0x15D426, 0x15D41F, 0, 0}},
    {"Tyre choice 5 [", TextPattern::kD, {0x15D3D3, 0x15D3C9, 0, 0}},
    {"Tyre choice 5 [", TextPattern::kD, {0x15D429, 0x15D41F, 0, 0}},
    {"Tyre choice 5 ]", TextPattern::kD, {0x15D3D4, 0x15D3C9, 0, 0}},
    {"Tyre choice 5 ]", TextPattern::kD, {0x15D42A, 0x15D41F, 0, 0}},
    {"Tyre choice 6 [", TextPattern::kD, {0x15D3D7, 0x15D3C9, 0, 0}},
    {"Tyre choice 6 [", TextPattern::kD, {0x15D42D, 0x15D41F, 0, 0}},
    {"Tyre choice 6 ]", TextPattern::kD, {0x15D3D8, 0x15D3C9, 0, 0}},
    {"Tyre choice 6 ]", TextPattern::kD, {0x15D42E, 0x15D41F, 0, 0}},
    {"Tyre choice 7 [", TextPattern::kD, {0x15D3DB, 0x15D3C9, 0, 0}},
    {"Tyre choice 7 [", TextPattern::kD, {0x15D431, 0x15D41F, 0, 0}},
    {"Tyre choice 7 ]", TextPattern::kD, {0x15D3DC, 0x15D3C9, 0, 0}},
    {"Tyre choice 7 ]", TextPattern::kD, {0x15D432, 0x15D41F, 0, 0}},
    {"Tyres (Lapped) [", TextPattern::kD, {0x15D3B6, 0x15D3A6, 0, 0}},
    {"Tyres (Lapped) [", TextPattern::kD, {0x15D408, 0x15D3F5, 0, 0}},
    {"Tyres (Lapped) ]", TextPattern::kD, {0x15D3B7, 0x15D3A6, 0, 0}},
    {"Tyres (Lapped) ]", TextPattern::kD, {0x15D409, 0x15D3F5, 0, 0}},
};

// One two-byte value per screen mode. The second offsets name another place in the file that
// belongs to the same entry; of the rows below, top Y alone has them.
struct DataScreenRow {
  const char* label;
  std::uint32_t svga;
  std::uint32_t vga;
  std::uint32_t svga_second;  // 0: none
  std::uint32_t vga_second;
};

constexpr DataScreenRow kDataScreenRows[] = {
    {"Data screen size top X", 0xE92FD, 0xE92B7, 0, 0},
    {"Data screen size bottom X", 0xE9311, 0xE92C8, 0, 0},
    {"Data screen size top Y", 0xE92F2, 0xE92AB, 0xE930C, 0xE92C3},
    {"Data screen size bottom Y", 0xE9306, 0xE92BD, 0, 0},
};

// Offsets of column x; column y lies 4 bytes higher.
struct CockpitItemRow {
  const char* label;
  std::uint32_t svga_x;
  std::uint32_t vga_x;
};

// Rows with neighbouring offsets lie 8 bytes apart, x and y taking 4 bytes each: F1 has x at
// 0x139C7C and y at 0x139C80, and F2 starts at 0x139C84. In each row the SVGA offset is 0x504
// above the VGA one, a quick check for an edited row. The rows don't all ascend: Replay logo, at
// 0x139D6C, comes after the wings and wheels, and its place here sets its place in the section.
constexpr CockpitItemRow kCockpitItemRows[] = {
    {"F1", 0x139C7C, 0x139778},
    {"F2", 0x139C84, 0x139780},
    {"F3", 0x139C8C, 0x139788},
    {"F4", 0x139C94, 0x139790},
    {"F5", 0x139C9C, 0x139798},
    {"F6", 0x139CA4, 0x1397A0},
    {"F7", 0x139CAC, 0x1397A8},
    {"Current gear", 0x139CB4, 0x1397B0},
    {"Suggested gear", 0x139CBC, 0x1397B8},
    {"RPM 1 LED", 0x139CC4, 0x1397C0},
    {"RPM 1 LED", 0x139CCC, 0x1397C8},
    {"RPM 1 LED", 0x139CD4, 0x1397D0},
    {"RPM 1 LED", 0x139CDC, 0x1397D8},
    {"R1 LED", 0x139CE4, 0x1397E0},
    {"R2 LED", 0x139CEC, 0x1397E8},
    {"R3 LED", 0x139CF4, 0x1397F0},
    {"R4 LED", 0x139CFC, 0x1397F8},
    {"Ace LED", 0x139D04, 0x139800},
    {"Pro LED", 0x139D0C, 0x139808},
    {"Semi Pro LED", 0x139D14, 0x139810},
    {"Amateur LED", 0x139D1C, 0x139818},
    {"Rookie LED", 0x139D24, 0x139820},
    {"Human/Computer LED", 0x139D2C, 0x139828},
    {"Opp.spread level LED", 0x139D34, 0x139830},
    {"Pit indicator", 0x139D3C, 0x139838},
    {"Highest object details", 0x139D44, 0x139840},
    {"Middle objects details", 0x139D4C, 0x139848},
    {"Low object details", 0x139D54, 0x139850},
    {"Damage", 0x139D5C, 0x139858},
    {"Front Wing", 0x139D7C, 0x139878},
    {"Rear Wing", 0x139D84, 0x139880},
    {"Left Rear Wheel", 0x139D8C, 0x139888},
    {"Right Rear Wheel", 0x139D94, 0x139890},
    {"Left Front Wheel", 0x139D9C, 0x139898},
    {"Right Front Wheel", 0x139DA4, 0x1398A0},
    {"Middle Front Left", 0x139DAC, 0x1398A8},
    {"Middle Rear Left", 0x139DB4, 0x1398B0},
    {"Middle Front Right", 0x139DBC, 0x1398B8},
    {"Middle Rear Right", 0x139DC4, 0x1398C0},
    {"Replay logo", 0x139D6C, 0x139868},
    {"Realisator view logo", 0x139D74, 0x139870},
    {"Black flag", 0x139DCC, 0x1398C8},
};

// The base offsets s (SVGA) and g (VGA) of the six SIZE, MOVE and DISTANCE sections.
struct ElementRow {
  const char* label;
  std::uint32_t svga;
  std::uint32_t vga;
};

// The bases are 0x20 apart in both modes, one 32-byte block per element, and each SVGA base is
// 0x504 above its VGA base. All six sections take their offsets from this one table, so a changed
// base moves the element's cells in the SIZE, MOVE and DISTANCE sections of that mode together.
constexpr ElementRow kElementRows[] = {
    {"Help buttons", 0x1399BC, 0x1394B8},
    {"Gear gauges", 0x1399DC, 0x1394D8},
    {"Suggest gear gauges", 0x1399FC, 0x1394F8},
    {"Engine RTM", 0x139A1C, 0x139518},
    {"Level diff", 0x139A3C, 0x139538},
    {"Pit light", 0x139A5C, 0x139558},
    {"Details Level", 0x139A7C, 0x139578},
    {"Damaged car", 0x139A9C, 0x139598},
    {"Text num", 0x139ABC, 0x1395B8},
    {"Replay logo", 0x139ADC, 0x1395D8},
    {"Realisator view logo", 0x139AFC, 0x1395F8},
    {"Front Wing", 0x139B1C, 0x139618},
    {"Rear Wing", 0x139B3C, 0x139638},
    {"Wheel Rear Left", 0x139B5C, 0x139658},
    {"Wheel Rear Right", 0x139B7C, 0x139678},
    {"Wheel Front Left", 0x139B9C, 0x139698},
    {"Wheel Front Right", 0x139BBC, 0x1396B8},
    {"Middle Left Front", 0x139BDC, 0x1396D8},
    {"Middle Left Rear", 0x139BFC, 0x1396F8},
    {"Middle Right Front", 0x139C1C, 0x139718},
    {"Middle Right Rear", 0x139C3C, 0x139738},
    {"Black flag", 0x139C5C, 0x139758},
};

// One of the six sections built from kElementRows: which base offset it starts from, and how far
// into the element's block its two columns lie.
struct ElementSection {
  const char* header;
  EntryKind kind;
  bool svga;
  std::uint32_t first_delta;  // column x or w, from the base offset
  std::uint32_t second_delta;
};

// Help buttons, with the SVGA base 0x1399BC, shows how the three kinds split a block: MOVE takes
// 0x1399BC and 0x1399C0, DISTANCE 0x1399C4 and 0x1399C8, SIZE 0x1399CC and 0x1399D0. kPatchMap
// picks these rows by index, so a row added, removed or moved here needs the same change there.
constexpr ElementSection kElementSections[] = {
    {"SVGA SIZE", EntryKind::kSize, true, 16, 20},
    {"VGA SIZE", EntryKind::kSize, false, 16, 20},
    {"SVGA MOVE", EntryKind::kPosition, true, 0, 4},
    {"VGA MOVE", EntryKind::kPosition, false, 0, 4},
    {"SVGA DISTANCE", EntryKind::kPosition, true, 8, 12},
    {"VGA DISTANCE", EntryKind::kPosition, false, 8, 12},
};

struct LightRow {
  const char* label;
  std::uint32_t offset;
};

// The eight cells lie 4 bytes apart from 0x139934 to 0x139950. The RPM rows go up through them,
// but the warning rows go down: Warning 1 has the highest offset and Warning 4, at 0x139944, the
// lowest of its group. Putting the warning offsets in ascending order would attach them to the
// wrong labels.
constexpr LightRow kLightRows[] = {
    {"RPM 1 LED - 0=NO 1=G 2=Y 3=R", 0x139934}, {"RPM 2 LED - 0=NO 1=G 2=Y 3=R", 0x139938},
    {"RPM 3 LED - 0=NO 1=G 2=Y 3=R", 0x13993C}, {"RPM 4 LED - 0=NO 1=G 2=Y 3=R", 0x139940},
    {"Warning 1 - 0=NO 1=G 2=Y 3=R", 0x139950}, {"Warning 2 - 0=NO 1=G 2=Y 3=R", 0x13994C},
    {"Warning 3 - 0=NO 1=G 2=Y 3=R", 0x139948}, {"Warning 4 - 0=NO 1=G 2=Y 3=R", 0x139944},
};

// A single byte, more than 4000 bytes past the last data-screen cell, so it has a stretch of its
// own, of size 1.
constexpr std::uint32_t kScreenDataYLimitOffset = 0xEA3A2;
// The last cell of the fourth stretch: its two bytes, 0x139E79 and 0x139E7A, are what the size
// 2499 counted from 0x1394B8 ends with.
constexpr std::uint32_t kLcdUnitYValueOffset = 0x139E79;

// The five stretches of the game file that hold every cell, each read and written in one
// transfer. Cells less than a few kilobytes apart share a stretch; the tests check that the
// stretches hold every cell and begin and end with one.
constexpr FileSpan kCellSpans[] = {
    {0xE4CD6, 2104},   // the TEXT cells of patterns B and C, and the written-out ones
    {0xE92AB, 104},    // the data-screen entries
    {0xEA3A2, 1},      // the screen-data Y limit
    {0x1394B8, 2499},  // SIZE, MOVE, DISTANCE, LIGHTS, the cockpit items, the LCD unit Y value
    {0x15D380, 1454},  // the TEXT cells of patterns A and D
};

// Where `offset` lies in the stretches laid end to end; a cell of the map outside every stretch
// stops the build.
constexpr std::uint16_t HeldAt(std::uint32_t offset) {
  // The length of the stretches already passed, which is where the current one starts in the
  // loaded bytes: 0, 2104, 2208, 2209 and 4708 in turn. The offset 0x15D4A3 lies 291 bytes into
  // the fifth stretch, so its index is 4708 + 291 = 4999.
  std::uint32_t start = 0;
  for (const FileSpan& span : kCellSpans) {
    // One comparison tests both ends: for an offset before the stretch the unsigned subtraction
    // wraps to a huge number, which is not below the size either.
    if (offset - span.offset < span.size)
      return static_cast<std::uint16_t>(start + offset - span.offset);
    start += span.size;
  }
  // A throw reached in constant evaluation is a compile error. That holds as long as the calls
  // come from constexpr initializers, as those of the tables here do.
  throw "a cell outside the stretches";
}

// An entry of the map. A label longer than an entry can hold stops the build.
constexpr MapEntry Entry(std::string_view label, EntryKind kind, std::array<ValueCell, 4> cells,
                         std::optional<std::uint32_t> second_offset = std::nullopt) {
  // Tested before the length is narrowed to 8 bits and before the label is copied, as the loop
  // below copies no more than the field holds.
  if (label.size() > kMaxLabelSize) throw "label longer than kMaxLabelSize";
  // An entry without a second place gets kNotHeld for its index and an empty offset. The two go
  // together: TakeCells tests the offset and only then uses the index.
  MapEntry entry{{},    static_cast<std::uint8_t>(label.size()),
                 kind,  second_offset ? HeldAt(*second_offset) : kNotHeld,
                 cells, second_offset};
  // Fills the whole field, with dots after the label's last character: F1 becomes "F1" followed by
  // dots to the field's end. The label's own length is kept in the entry, so the dots can be told
  // from its text.
  for (std::size_t i = 0; i < entry.label_field.size(); ++i) {
    entry.label_field[i] = i < label.size() ? label[i] : '.';
  }
  return entry;
}

// Marks each of `entries`, a section's, whose label another of them has too.
template <std::size_t kCount>
constexpr std::array<MapEntry, kCount> MarkedShared(std::array<MapEntry, kCount> entries) {
  // Compares each entry with every other, so all holders of a repeated label are marked, the first
  // one too: the four RPM 1 LED entries of a cockpit section each get the mark. The sections are
  // passed one at a time, so Replay logo, once in a cockpit section and once in an element
  // section, is not marked.
  for (std::size_t i = 0; i < kCount; ++i) {
    for (std::size_t j = 0; j < kCount; ++j) {
      // Without i != j an entry would match itself, and every label would count as shared.
      if (i != j && entries[i].Label() == entries[j].Label()) entries[i].label_shared = true;
    }
  }
  return entries;
}

// A one-byte cell, as the TEXT entries and the Y limit use. Byte(0xE54D5) lies 0x7FF bytes into
// the first stretch, so its index is 2047.
constexpr ValueCell Byte(std::uint32_t offset) { return {offset, 1, HeldAt(offset)}; }
// A two-byte cell. HeldAt looks up the first byte, so the stretch has to reach one byte further,
// to offset + 1, for the second to be loaded and stored with it.
constexpr ValueCell Word(std::uint32_t offset) { return {offset, 2, HeldAt(offset)}; }

// Cells are listed in the order x, xd, y, yd, which is not their order in the file: with patterns
// A, B and C, y lies between x and xd.
constexpr MapEntry TextEntry(const TextRow& row) {
  const std::uint32_t a = row.given[0];
  const std::uint32_t b = row.given[1];
  std::array<std::uint32_t, 4> x_xd_y_yd{};
  switch (row.pattern) {
    case TextPattern::kA:
      // Four bytes in a row: 0x15D4A3 gives x there, y at 0x15D4A4, xd at 0x15D4A5 and yd at
      // 0x15D4A6.
      x_xd_y_yd = {a, a + 2, a + 1, a + 3};
      break;
    case TextPattern::kB:
      // Steps of 7 bytes: 0xE5486 gives y at 0xE548D, xd at 0xE5494 and yd at 0xE549B.
      x_xd_y_yd = {a, a + 14, a + 7, a + 21};
      break;
    case TextPattern::kC:
      // As pattern B, but with 13 bytes between x and y: 0xE4D13 gives y at 0xE4D20, xd at 0xE4D27
      // and yd at 0xE4D2E.
      x_xd_y_yd = {a, a + 20, a + 13, a + 27};
      break;
    case TextPattern::kD:
      // The columns come from two places: 0x15D45A and 0x15D452 give x and xd at 0x15D45A and
      // 0x15D45C, y and yd at 0x15D452 and 0x15D453. The step is 2 for x but 1 for y, which leaves
      // room between x and xd for the x of the matching "]" row, 0x15D45B.
      x_xd_y_yd = {a, a + 2, b, b + 1};
      break;
    case TextPattern::kExplicit:
      x_xd_y_yd = {row.given[0], row.given[1], row.given[2], row.given[3]};
      break;
  }
  std::array<ValueCell, 4> cells{};
  for (std::size_t i = 0; i < 4; ++i) cells[i] = Byte(x_xd_y_yd[i]);
  return Entry(row.label, EntryKind::kText, cells);
}

// The map is expanded from the tables above while the program is compiled, so that using it
// costs nothing at run time.

constexpr auto kTextEntries = [] {
  // Sized from the table, so a new row needs no count changed; its cells must still fall within
  // kCellSpans.
  std::array<MapEntry, std::size(kTextRows)> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = TextEntry(kTextRows[i]);
  return MarkedShared(entries);
}();

// Builds the cockpit section of one mode: the data-screen entries first, then the cockpit items.
constexpr auto CockpitEntries(bool svga) {
  std::array<MapEntry, std::size(kDataScreenRows) + std::size(kCockpitItemRows)> entries{};
  // Runs on through both loops, so that the items follow the data-screen entries: 4 + 42 rows fill
  // the 46 places exactly.
  std::size_t n = 0;
  for (const DataScreenRow& row : kDataScreenRows) {
    const std::uint32_t second = svga ? row.svga_second : row.vga_second;
    // A second offset of 0 has to become nullopt here: passed on as an offset, it would lie in no
    // stretch and stop the build. For top Y in SVGA the cell is 0xE92F2 and the second place
    // 0xE930C, with the indexes 2175 and 2201.
    entries[n++] = Entry(row.label, EntryKind::kDataScreen, {Word(svga ? row.svga : row.vga)},
                         second != 0 ? std::optional<std::uint32_t>(second) : std::nullopt);
  }
  for (const CockpitItemRow& row : kCockpitItemRows) {
    const std::uint32_t x = svga ? row.svga_x : row.vga_x;
    entries[n++] = Entry(row.label, EntryKind::kPosition, {Word(x), Word(x + 4)});
  }
  return MarkedShared(entries);
}

// Both modes get the same labels in the same order; only the offsets and the indexes derived from
// them differ.
constexpr auto kSvgaCockpitEntries = CockpitEntries(true);
constexpr auto kVgaCockpitEntries = CockpitEntries(false);

constexpr auto ElementEntries(const ElementSection& kind) {
  std::array<MapEntry, std::size(kElementRows)> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ElementRow& row = kElementRows[i];
    const std::uint32_t base = kind.svga ? row.svga : row.vga;
    // Each column has 4 bytes in the block, but the cell covers the first two; the other two stay
    // as the file has them. For Gear gauges in VGA DISTANCE the base 0x1394D8 gives cells at
    // 0x1394E0 and 0x1394E4.
    entries[i] = Entry(row.label, kind.kind,
                       {Word(base + kind.first_delta), Word(base + kind.second_delta)});
  }
  return MarkedShared(entries);
}

// Built in the order of kElementSections, so that index i means the same section in both arrays.
constexpr auto kElementEntries = [] {
  std::array<std::array<MapEntry, std::size(kElementRows)>, std::size(kElementSections)> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = ElementEntries(kElementSections[i]);
  return all;
}();

constexpr auto kLightEntries = [] {
  std::array<MapEntry, std::size(kLightRows)> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The list of values in the label is text only: the cell is a plain 16-bit one, and nothing
    // here limits what it holds.
    entries[i] = Entry(kLightRows[i].label, EntryKind::kSingleValue, {Word(kLightRows[i].offset)});
  }
  return MarkedShared(entries);
}();

// The two header values stand outside the sections, and the sections follow in the order given
// here. On each element line the index of the header and that of the entries must be equal, or a
// header would stand over another section's offsets.
constexpr PatchMap kPatchMap = {
    {Entry("Y limit for screen data", EntryKind::kSingleValue, {Byte(kScreenDataYLimitOffset)}),
     Entry("LCD-Display Unit Y-Value", EntryKind::kSingleValue, {Word(kLcdUnitYValueOffset)})},
    {MapSection{"TEXT", kTextEntries}, MapSection{"SVGA COCKPIT", kSvgaCockpitEntries},
     MapSection{"VGA COCKPIT", kVgaCockpitEntries},
     MapSection{kElementSections[0].header, kElementEntries[0]},
     MapSection{kElementSections[1].header, kElementEntries[1]},
     MapSection{kElementSections[2].header, kElementEntries[2]},
     MapSection{kElementSections[3].header, kElementEntries[3]},
     MapSection{kElementSections[4].header, kElementEntries[4]},
     MapSection{kElementSections[5].header, kElementEntries[5]},
     MapSection{"LIGHTS", kLightEntries}},
};

}  // namespace

// The map is a compile-time constant, so the reference stays valid for the whole run and there is
// no set-up to wait for.
const PatchMap& ThePatchMap() { return kPatchMap; }

// The order matters to callers: GameFile places each stretch after the one before it, as HeldAt
// did when it worked out the cells' indexes.
std::span<const FileSpan> CellSpans() { return kCellSpans; }

// The stretches add up to 2104 + 104 + 1 + 2499 + 1454 = 6162 bytes. The spare byte that
// GameFile::Load adds at the end is not counted. The sum must stay within what a 16-bit index can
// reach, as HeldAt narrows its result to that.
std::size_t HeldBytes() {
  std::size_t held = 0;
  for (const FileSpan& span : kCellSpans) held += span.size;
  return held;
}

}  // namespace quorvel
