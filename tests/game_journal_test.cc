// The journal's reading, against journals made from its documented layout, whole and cut short
// at every length, and the check it carries.
#include "patchmap/game_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/in_place_journal.h"
#include "patchmap/patch_map.h"

namespace quorvel {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Crc32Test, KnownValues) {
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const auto& [text, crc] : cases) {
    EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), crc) << text;
  }
}

// Lengths up to 300 and some longer, from every start in a word, against the division done a bit
// at a time as the rules define it: where the processor can, whole blocks of 16 bytes are folded
// at once (from 64 bytes on), and the rest taken one by one.
TEST(Crc32Test, AgreesWithTheBitwiseDivision) {
  const auto bitwise = [](const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
      crc ^= data[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
  };
  std::vector<std::uint8_t> bytes(13000);
  std::uint32_t seed = 12345;
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t size = 0; start + size <= bytes.size(); size += size < 300 ? 1 : 997) {
      ASSERT_EQ(Crc32(bytes.data() + start, size), bitwise(bytes.data() + start, size))
          << "from " << start << ", " << size << " bytes";
    }
  }
}

class GameJournalTest : public ::testing::Test {
 protected:
  GameJournalTest() : old_(HeldBytes(), 1), new_(HeldBytes(), 2) {
    new_[5] = 1;  // a byte the patch leaves as it was
    journal_ = Bytes(JournalBytes(1433600, old_.data(), new_.data()));
  }
  std::vector<std::uint8_t> old_, new_, journal_;
};

TEST_F(GameJournalTest, AWholeJournalReadsAsWritten) {
  EXPECT_EQ(journal_.size(), MostJournalBytes());
  const GameJournal read = ParseJournal(journal_);
  ASSERT_EQ(read.state, GameJournal::State::kWhole);
  EXPECT_EQ(read.game_size, 1433600u);
  EXPECT_EQ(read.old_bytes, old_);
  EXPECT_EQ(read.new_bytes, new_);
  ASSERT_EQ(read.stretches.size(), CellSpans().size());
  EXPECT_EQ(read.stretches.back().offset, CellSpans().back().offset);
  // The layout: what the file is, the size, the count, each stretch, then the bytes and check.
  EXPECT_EQ(std::string(journal_.begin(), journal_.begin() + 4), "QVJ1");
  EXPECT_EQ(journal_[4] | (journal_[5] << 8) | (journal_[6] << 16), 1433600);
  EXPECT_EQ(journal_[12], CellSpans().size());
}

// Cut short anywhere, or changed anywhere: never read as whole.
TEST_F(GameJournalTest, AJournalCutShortOrChangedIsNeverWhole) {
  for (std::size_t length = 0; length < journal_.size(); ++length) {
    const std::vector<std::uint8_t> cut(journal_.begin(),
                                        journal_.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(ParseJournal(cut).state, GameJournal::State::kUnfinished) << length;
  }
  for (const std::size_t at :
       {std::size_t{4}, std::size_t{20}, journal_.size() / 2, journal_.size() - 1}) {
    std::vector<std::uint8_t> changed = journal_;
    changed[at] ^= 0x10;
    EXPECT_EQ(ParseJournal(changed).state, GameJournal::State::kUnfinished) << at;
  }
}

TEST_F(GameJournalTest, AFileThatIsNoJournalIsForeign) {
  EXPECT_EQ(ParseJournal(Bytes("my notes")).state, GameJournal::State::kForeign);
  EXPECT_EQ(ParseJournal(Bytes("QVX")).state, GameJournal::State::kForeign);
  // Whole by its check, but its stretches do not add up to its bytes.
  std::string odd = "QVJ1" + std::string(8, '\0') + std::string("\x01\0\0\0", 4) +
                    std::string("\0\0\0\0\x09\0\0\0", 8) + "abc";
  const std::uint32_t crc = Crc32(reinterpret_cast<const std::uint8_t*>(odd.data()), odd.size());
  for (int i = 0; i < 4; ++i) odd += static_cast<char>((crc >> (8 * i)) & 0xFF);
  EXPECT_EQ(ParseJournal(Bytes(odd)).state, GameJournal::State::kForeign);
}

// Every byte old or new fits, whatever the mix; one byte that is neither, or another size, does
// not.
TEST_F(GameJournalTest, FitsAGameWhoseBytesAreOldOrNew) {
  const GameJournal read = ParseJournal(journal_);
  std::vector<std::uint8_t> held = old_;
  EXPECT_TRUE(JournalFitsGame(read, 1433600, held.data()));
  for (std::size_t i = 0; i < held.size(); i += 3) held[i] = new_[i];
  EXPECT_TRUE(JournalFitsGame(read, 1433600, held.data()));
  EXPECT_TRUE(JournalFitsGame(read, 1433600, new_.data()));
  EXPECT_FALSE(JournalFitsGame(read, 1433599, new_.data()));
  held[7] = 9;
  EXPECT_FALSE(JournalFitsGame(read, 1433600, held.data()));
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The journal of a text written in place: read back as written; cut short, unfinished; and the
// file it was kept for judged by what a write cut off at any point leaves.
TEST(InPlaceJournalTest, ReadsBackAndJudgesTheFile) {
  const std::string old_text = "old text, longer than the new one\r\n";
  const std::string text = "new text\r\n";
  const std::string made =
      InPlaceJournalBytes(old_text.size(), old_text.substr(0, text.size()), text);
  const InPlaceJournal read = ParseInPlaceJournal(Bytes(made));
  ASSERT_EQ(read.state, InPlaceJournal::State::kWhole);
  EXPECT_EQ(read.old_length, old_text.size());
  EXPECT_EQ(read.old_start, old_text.substr(0, text.size()));
  EXPECT_EQ(read.text, text);
  for (std::size_t length = 0; length < made.size(); ++length) {
    EXPECT_EQ(ParseInPlaceJournal(Bytes(made.substr(0, length))).state,
              InPlaceJournal::State::kUnfinished)
        << length;
  }
  const auto start = [&](const std::string& file) {
    return file.substr(0, std::min(file.size(), text.size()));
  };
  struct Case {
    const char* what;
    std::string file;
    InPlaceState state;
  };
  const std::string half = text.substr(0, 4) + old_text.substr(4);
  const Case cases[] = {
      {"untouched", old_text, InPlaceState::kMixed},
      {"half written", half, InPlaceState::kMixed},
      {"written, not yet cut", text + old_text.substr(text.size()), InPlaceState::kMixed},
      {"cut: the new text whole", text, InPlaceState::kNew},
      {"a byte neither old nor new", "#" + half.substr(1), InPlaceState::kUnfit},
      {"shorter than either", "new", InPlaceState::kUnfit},
      {"longer than the old", old_text + "more", InPlaceState::kUnfit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InPlaceStateOf(read, c.file.size(), start(c.file)), c.state) << c.what;
  }
}

}  // namespace
}  // namespace quorvel
