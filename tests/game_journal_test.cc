// The journal's reading, against journals made from its documented layouts (this one and the
// first release's two), whole and cut short at every length, and the check it carries; and the
// file a journal is kept for told as old, new, mixed or unfit, at every byte.
#include "patchmap/game_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/in_place_journal.h"
#include "base/journal.h"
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

// Numbers low byte first, and the check, as the layouts are documented.
std::string LowFirst(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

std::string Checked(std::string body) {
  return body + LowFirst(Crc32(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), 4);
}

struct Stretch {
  std::uint64_t offset, size;
};

// A journal in this build's layout.
std::string Layout(int kind, std::uint64_t old_length, std::uint64_t new_length,
                   const std::vector<Stretch>& stretches, const std::string& old_bytes,
                   const std::string& new_bytes) {
  std::string body = "QVJ2" + LowFirst(kind, 1) + LowFirst(old_length, 8) +
                     LowFirst(new_length, 8) + LowFirst(stretches.size(), 4);
  for (const Stretch& s : stretches) body += LowFirst(s.offset, 8) + LowFirst(s.size, 8);
  return Checked(body + old_bytes + new_bytes);
}

// A patch of a file of 40 bytes in two stretches, [3, 7) and [20, 25), and a text of 12 bytes
// written in place over one of 16 (its first 12 old) and over one of 9.
const std::string kPatchOld = "abcdVWXYZ";
const std::string kPatchNew = "aBCdvwxyz";  // its first and fourth bytes as they were
const std::string kPatch = Layout(1, 40, 40, {{3, 4}, {20, 5}}, kPatchOld, kPatchNew);
const std::string kLongOld = "the old text, long";
const std::string kText = "a new text\r\n";
const std::string kTextOverLonger =
    Layout(2, kLongOld.size(), kText.size(), {{0, kText.size()}}, kLongOld.substr(0, 12), kText);
const std::string kShortOld = "old text!";
const std::string kTextOverShorter =
    Layout(2, kShortOld.size(), kText.size(), {{0, kText.size()}}, kShortOld, kText);

TEST(JournalTest, EachLayoutReadsAsWritten) {
  // The first release's: a patch (size, count, 4-byte stretches) and a text in place.
  const std::string first_patch =
      Checked("QVJ1" + LowFirst(40, 8) + LowFirst(2, 4) + LowFirst(3, 4) + LowFirst(4, 4) +
              LowFirst(20, 4) + LowFirst(5, 4) + kPatchOld + kPatchNew);
  const std::string first_text =
      Checked("QVT1" + LowFirst(kLongOld.size(), 8) + LowFirst(kText.size(), 8) +
              kLongOld.substr(0, 12) + kText);
  struct Case {
    const char* what;
    std::string bytes;
    JournalKind kind;
    std::uint64_t old_length, new_length;
    std::vector<Stretch> stretches;
    std::string old_bytes, new_bytes;
  };
  const Case cases[] = {
      {"patch", kPatch, JournalKind::kGamePatch, 40, 40, {{3, 4}, {20, 5}}, kPatchOld, kPatchNew},
      {"first release's patch",
       first_patch,
       JournalKind::kGamePatch,
       40,
       40,
       {{3, 4}, {20, 5}},
       kPatchOld,
       kPatchNew},
      {"text over a longer one",
       kTextOverLonger,
       JournalKind::kTextInPlace,
       kLongOld.size(),
       kText.size(),
       {{0, kText.size()}},
       kLongOld.substr(0, 12),
       kText},
      {"text over a shorter one",
       kTextOverShorter,
       JournalKind::kTextInPlace,
       kShortOld.size(),
       kText.size(),
       {{0, kText.size()}},
       kShortOld,
       kText},
      {"first release's text",
       first_text,
       JournalKind::kTextInPlace,
       kLongOld.size(),
       kText.size(),
       {{0, kText.size()}},
       kLongOld.substr(0, 12),
       kText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Journal read = DecodeJournal(Bytes(c.bytes));
    ASSERT_EQ(read.read, Journal::Read::kWhole);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.old_length, c.old_length);
    EXPECT_EQ(read.new_length, c.new_length);
    ASSERT_EQ(read.stretches.size(), c.stretches.size());
    for (std::size_t i = 0; i < c.stretches.size(); ++i) {
      EXPECT_EQ(read.stretches[i].offset, c.stretches[i].offset);
      EXPECT_EQ(read.stretches[i].size, c.stretches[i].size);
    }
    EXPECT_EQ(read.old_bytes, c.old_bytes);
    EXPECT_EQ(read.new_bytes, c.new_bytes);
    // Cut short anywhere, or one byte changed anywhere: never whole.
    for (std::size_t length = 0; length < c.bytes.size(); ++length) {
      ASSERT_EQ(DecodeJournal(Bytes(c.bytes.substr(0, length))).read, Journal::Read::kUnfinished)
          << length;
    }
    for (std::size_t at = 4; at < c.bytes.size(); ++at) {
      std::string changed = c.bytes;
      changed[at] ^= 0x10;
      ASSERT_EQ(DecodeJournal(Bytes(changed)).read, Journal::Read::kUnfinished) << at;
    }
  }
}

// What the program writes is the documented layout, byte for byte: the patch's from the map's
// stretches, the text's as one stretch from the first byte.
TEST(JournalTest, TheProgramWritesTheDocumentedLayout) {
  EXPECT_EQ(InPlaceJournalBytes(kLongOld.size(), kLongOld.substr(0, 12), kText), kTextOverLonger);
  EXPECT_EQ(InPlaceJournalBytes(kShortOld.size(), kShortOld, kText), kTextOverShorter);
  std::vector<std::uint8_t> old_held(HeldBytes(), 1);
  std::vector<std::uint8_t> new_held(HeldBytes(), 2);
  std::vector<Stretch> stretches;
  for (const FileSpan& span : CellSpans()) stretches.push_back({span.offset, span.size});
  EXPECT_EQ(JournalBytes(1433600, old_held.data(), new_held.data()),
            Layout(1, 1433600, 1433600, stretches, std::string(HeldBytes(), '\1'),
                   std::string(HeldBytes(), '\2')));
}

// Whole by its check, but none of Quorvel's: checked before anything is kept, so a count of four
// billion stretches costs nothing.
TEST(JournalTest, AJournalThatDoesNotAddUpIsForeign) {
  const std::string stretch = LowFirst(3, 8) + LowFirst(4, 8);
  const std::string start = "QVJ2" + LowFirst(1, 1) + LowFirst(40, 8) + LowFirst(40, 8);
  const std::pair<const char*, std::string> cases[] = {
      {"another start", "my notes"},
      {"another version", Checked("QVJ3" + kPatch.substr(4, kPatch.size() - 8))},
      {"a kind of none", Checked("QVJ2" + LowFirst(3, 1) + kPatch.substr(5, kPatch.size() - 9))},
      {"four billion stretches", Checked(start + LowFirst(0xFFFFFFFF, 4) + stretch + "abcdabcd")},
      {"more stretches than bytes", Checked(start + LowFirst(2, 4) + stretch + "abcdabcd")},
      {"bytes beyond the stretches", Checked(start + LowFirst(1, 4) + stretch + "abcdabcdX")},
      {"a patch that changes the length", Layout(1, 40, 41, {{3, 4}}, "abcd", "ABCD")},
      {"stretches out of order", Layout(1, 40, 40, {{20, 5}, {3, 4}}, kPatchOld, kPatchNew)},
      {"stretches overlapping", Layout(1, 40, 40, {{3, 4}, {6, 5}}, kPatchOld, kPatchNew)},
      {"a stretch beyond the file", Layout(1, 40, 40, {{3, 4}, {36, 5}}, kPatchOld, kPatchNew)},
      {"a stretch beyond the file, its bytes as the file holds them",
       Layout(1, 40, 40, {{3, 4}, {36, 5}}, "abcdWXYZ", "aBCdwxyz")},
      {"a stretch's size past the end of numbers",
       Layout(1, 40, 40, {{3, 0xFFFFFFFFFFFFFFFF}}, "", "")},
      {"a first release's patch of four billion stretches",
       Checked("QVJ1" + LowFirst(40, 8) + LowFirst(0xFFFFFFFF, 4) + LowFirst(0, 8) + "ab")},
      {"a first release's text too long",
       Checked("QVT1" + LowFirst(5, 8) + LowFirst(0xFFFFFFFFFF, 8) + "abc")},
  };
  for (const auto& [what, bytes] : cases) {
    EXPECT_EQ(DecodeJournal(Bytes(bytes)).read, Journal::Read::kForeign) << what;
  }
  EXPECT_FALSE(StartsAsJournal(Bytes("QVJ")));
  EXPECT_FALSE(StartsAsJournal(Bytes("my notes")));
  EXPECT_TRUE(StartsAsJournal(Bytes("QVT1")));
}

// The file's bytes in the stretches (as the journal's own bytes are laid out) and its length.
struct Held {
  std::uint64_t length;
  std::string bytes;
};

// Every byte, the first and the last among them: one that is neither old nor new makes the file
// unfit; one new byte among old ones makes it mixed; all old is old and all new is new, a byte
// equal in both counting as both.
TEST(JournalTest, TheFileIsToldAtEveryByte) {
  struct Case {
    const char* what;
    std::string journal;
    Held old_file, new_file;
  };
  const Case cases[] = {
      {"patch", kPatch, {40, kPatchOld}, {40, kPatchNew}},
      {"text over a longer one",
       kTextOverLonger,
       {kLongOld.size(), kLongOld.substr(0, 12)},
       {kText.size(), kText}},
      {"text over a shorter one",
       kTextOverShorter,
       {kShortOld.size(), kShortOld},
       {kText.size(), kText}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Journal journal = DecodeJournal(Bytes(c.journal));
    ASSERT_EQ(journal.read, Journal::Read::kWhole);
    EXPECT_EQ(StateOf(journal, c.old_file.length, c.old_file.bytes), FileState::kOld);
    EXPECT_EQ(StateOf(journal, c.new_file.length, c.new_file.bytes), FileState::kNew);
    for (const auto& [file, other_file] :
         {std::pair{&c.old_file, &c.new_file}, std::pair{&c.new_file, &c.old_file}}) {
      const Held& file_ref = *file;
      for (std::size_t at = 0; at < file_ref.bytes.size(); ++at) {
        std::string bytes = file_ref.bytes;
        bytes[at] = '#';  // in neither
        ASSERT_EQ(StateOf(journal, file_ref.length, bytes), FileState::kUnfit) << at;
        bytes = file_ref.bytes;
        const std::string& other = other_file->bytes;
        if (at >= other.size() || other[at] == bytes[at]) continue;
        bytes[at] = other[at];
        ASSERT_EQ(StateOf(journal, file_ref.length, bytes), FileState::kMixed) << at;
      }
    }
  }
}

// The length a write cut off leaves: the old one until the write ends, or growing toward a
// longer new one; none shorter than both, or longer than both. The stretches read one byte
// later than they lie (a file shifted by one byte) fit nothing.
TEST(JournalTest, TheFileIsToldByItsLength) {
  const Journal longer = DecodeJournal(Bytes(kTextOverLonger));
  const Journal shorter = DecodeJournal(Bytes(kTextOverShorter));
  const Journal patch = DecodeJournal(Bytes(kPatch));
  const std::string half = kText.substr(0, 5) + kLongOld.substr(5, 7);
  const std::string grown = kText.substr(0, 11);  // a write over a shorter text, cut off
  struct Case {
    const char* what;
    const Journal& journal;
    Held file;
    FileState state;
  };
  const Case cases[] = {
      {"half written over a longer text", longer, {kLongOld.size(), half}, FileState::kMixed},
      {"the new text written, not yet cut", longer, {kLongOld.size(), kText}, FileState::kMixed},
      {"cut to the new text", longer, {kText.size(), kText}, FileState::kNew},
      {"shorter than both", longer, {kText.size() - 1, kText.substr(0, 11)}, FileState::kUnfit},
      {"longer than both", longer, {kLongOld.size() + 1, half}, FileState::kUnfit},
      {"the old length, new bytes short of it",
       shorter,
       {kShortOld.size(), kText.substr(0, 9)},
       FileState::kMixed},
      {"grown toward the new text", shorter, {grown.size(), grown}, FileState::kMixed},
      {"grown, a byte of the old there",
       shorter,
       {grown.size(), "old text!!\r"},
       FileState::kUnfit},
      {"longer than the new text", shorter, {kText.size() + 1, kText}, FileState::kUnfit},
      {"a patched game of another size", patch, {41, kPatchNew}, FileState::kUnfit},
      {"read one byte later", patch, {40, kPatchOld.substr(1) + "Z"}, FileState::kUnfit},
      {"the last byte neither", patch, {40, kPatchOld.substr(0, 8) + "q"}, FileState::kUnfit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StateOf(c.journal, c.file.length, c.file.bytes), c.state) << c.what;
  }
}

}  // namespace
}  // namespace quorvel
