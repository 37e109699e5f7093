#include "patchmap/game_file.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "sample_game.h"
#include "support/scratch.h"

namespace quorvel {
namespace {

// Runs in a scratch folder, since gp2.exe is always taken from the working directory.
class GameFileTest : public ::testing::Test {
 protected:
  int OpenFailureCode() {
    try {
      GameFile game(DefaultEnv());
    } catch (const EInOutError& failure) {
      return failure.Code();
    }
    return 0;
  }

  testing::ScratchDir dir_;
  testing::WorkingDirectory in_dir_{dir_.path()};
};

// The patch's own road: an image of every cell, filled as the layout file gives it
// (PutCellBytes), taken by the loaded game (TakeCells) and stored.
TEST_F(GameFileTest, ReadsAndWritesLittleEndianCells) {
  std::vector<std::uint8_t> bytes = SampleGameBytes();
  const ValueCell word = ThePatchMap().header_values[1].cells[0];  // 0x139E79, two bytes
  const ValueCell byte = ThePatchMap().header_values[0].cells[0];  // 0xEA3A2, one byte
  bytes[0x139E79] = 0x34;
  bytes[0x139E7A] = 0x12;
  testing::WriteBytes("gp2.exe", bytes);

  GameFile game(DefaultEnv());
  game.Load();
  EXPECT_EQ(game.HeldValue(word), 0x1234u);
  // Every cell as loaded, but the two set here.
  std::vector<std::uint8_t> image(HeldBytes());
  const auto keep = [&](ValueCell cell) {
    PutCellBytes(image.data() + cell.held, cell, game.HeldValue(cell));
  };
  const auto keep_entry = [&](const MapEntry& entry) {
    for (const ValueCell cell : entry.Cells()) keep(cell);
    if (entry.second_offset) keep(entry.SecondCell());
  };
  for (const MapEntry& entry : ThePatchMap().header_values) keep_entry(entry);
  for (const MapSection& section : ThePatchMap().sections) {
    for (const MapEntry& entry : section.entries) keep_entry(entry);
  }
  PutCellBytes(image.data() + word.held, word, -1);
  PutCellBytes(image.data() + byte.held, byte, -5);
  game.TakeCells(image.data());
  EXPECT_EQ(game.HeldValue(word), 65535u);
  EXPECT_EQ(game.HeldValue(byte), 251u);
  EXPECT_EQ(testing::ReadBytes("gp2.exe"), bytes) << "nothing reaches the file before Store";
  PutCellBytes(image.data() + word.held, word, 0x11234);  // only the low 16 bits are kept
  game.TakeCells(image.data());
  game.Store();
  game.Close();

  bytes[0x139E79] = 0x34;
  bytes[0x139E7A] = 0x12;
  bytes[0xEA3A2] = 0xFB;
  EXPECT_EQ(testing::ReadBytes("gp2.exe"), bytes);
}

TEST_F(GameFileTest, LoadingAgainReadsTheFileAgain) {
  std::vector<std::uint8_t> bytes = SampleGameBytes();
  const ValueCell word = ThePatchMap().header_values[1].cells[0];  // 0x139E79, two bytes
  bytes[0x139E79] = 1;
  bytes[0x139E7A] = 0;
  testing::WriteBytes("gp2.exe", bytes);
  GameFile game(DefaultEnv());
  game.Load();
  EXPECT_EQ(game.HeldValue(word), 1u);
  bytes[0x139E79] = 2;
  testing::WriteBytes("gp2.exe", bytes);
  game.Load();
  EXPECT_EQ(game.HeldValue(word), 2u);  // not the cell of the first load
}

TEST_F(GameFileTest, TooShortForTheMapIsReadBeyondEndAndNeverExtended) {
  for (std::uint32_t size : {CellsEnd() - 1, CellsEnd() - 10, 1000u, 0u}) {
    const std::vector<std::uint8_t> bytes = SampleGameBytes(size);
    testing::WriteBytes("gp2.exe", bytes);
    GameFile game(DefaultEnv());
    try {
      game.Load();
      ADD_FAILURE() << "loaded a file of " << size << " bytes";
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.Code(), 100);
    }
    EXPECT_EQ(testing::ReadBytes("gp2.exe"), bytes);
  }
  testing::WriteBytes("gp2.exe", SampleGameBytes(CellsEnd()));
  GameFile exact(DefaultEnv());
  EXPECT_NO_THROW(exact.Load());
}

TEST_F(GameFileTest, OpenFailures) {
  EXPECT_EQ(OpenFailureCode(), 2);
  testing::WriteBytes("gp2.exe", {1, 2, 3});
  testing::MakeReadOnly("gp2.exe");  // refused also when the tests run as root
  EXPECT_EQ(OpenFailureCode(), 5);
  std::filesystem::permissions("gp2.exe", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);  // or Windows keeps it
  std::filesystem::remove("gp2.exe");
  std::filesystem::create_directory("gp2.exe");
  EXPECT_EQ(OpenFailureCode(), 5);
}

}  // namespace
}  // namespace quorvel
