/*
 * Lays out a patch's journal as one byte string, reads such a string back, and decides whether it
 * still belongs to the game at hand. JournalBytes and ParseJournal must agree on the layout field
 * by field. ParseJournal reads the count and sizes only after CheckJournal returns kChecked, and
 * JournalFitsGame then accepts only a journal parsed as whole whose stretches equal CellSpans().
 */
#include "patchmap/game_journal.h"

#include <algorithm>
#include <string_view>

#include "base/in_place_journal.h"
#include "base/journal_bytes.h"

namespace quorvel {
namespace {

constexpr std::string_view kMagic = "QVJ1";
constexpr std::size_t kHeaderBytes = 4 + 8 + 4;
constexpr std::size_t kStretchBytes = 8;

}  // namespace

std::string JournalName(const std::string& game_name) {
  return game_name + std::string(kJournalSuffix);
}

std::size_t MostJournalBytes() {
  // With five stretches and 6162 held bytes this is 16 + 40 + 12324 = 12380 bytes, plus the check.
  return kHeaderBytes + kStretchBytes * CellSpans().size() + 2 * HeldBytes() + kJournalCheckBytes;
}

std::string JournalBytes(std::uint64_t game_size, const std::uint8_t* old_bytes,
                         const std::uint8_t* new_bytes) {
  const std::span<const FileSpan> stretches = CellSpans();
  const std::size_t held = HeldBytes();
  std::string out;
  out.reserve(MostJournalBytes());
  out += kMagic;
  PutLowFirst(out, game_size, 8);
  PutLowFirst(out, stretches.size(), 4);
  for (const FileSpan& stretch : stretches) {
    PutLowFirst(out, stretch.offset, 4);
    PutLowFirst(out, stretch.size, 4);
  }
  out.append(reinterpret_cast<const char*>(old_bytes), held);
  out.append(reinterpret_cast<const char*>(new_bytes), held);
  PutCheck(out);
  return out;
}

GameJournal ParseJournal(std::span<const std::uint8_t> bytes) {
  GameJournal journal;
  switch (CheckJournal(bytes, kMagic, kHeaderBytes)) {
    case JournalCheck::kForeign:
      return journal;
    case JournalCheck::kUnfinished:
      journal.state = GameJournal::State::kUnfinished;
      return journal;
    case JournalCheck::kChecked:
      break;
  }
  const std::size_t body = bytes.size() - kJournalCheckBytes;
  // Whole from here on: what does not add up was not written by a patch of Quorvel's.
  journal.state = GameJournal::State::kForeign;
  const std::uint64_t count = LowFirstAt(bytes, 12, 4);
  // A count too large for the room after the header is refused before the loop, which would
  // otherwise read past the body: 40 bytes of room allow at most 5 stretches.
  if (count > (body - kHeaderBytes) / kStretchBytes) return journal;
  std::size_t at = kHeaderBytes;
  std::uint64_t held = 0;
  for (std::uint64_t i = 0; i < count; ++i, at += kStretchBytes) {
    const FileSpan stretch{static_cast<std::uint32_t>(LowFirstAt(bytes, at, 4)),
                           static_cast<std::uint32_t>(LowFirstAt(bytes, at + 4, 4))};
    journal.stretches.push_back(stretch);
    held += stretch.size;
  }
  // The rest must be exactly two runs of equal length, old then new; the sum is kept in 64 bits so
  // that large sizes cannot wrap it.
  if (body - at != 2 * held) return journal;
  const auto old_start = bytes.begin() + static_cast<std::ptrdiff_t>(at);
  const auto new_start = old_start + static_cast<std::ptrdiff_t>(held);
  journal.old_bytes.assign(old_start, new_start);
  journal.new_bytes.assign(new_start, new_start + static_cast<std::ptrdiff_t>(held));
  journal.game_size = LowFirstAt(bytes, 4, 8);
  journal.state = GameJournal::State::kWhole;
  return journal;
}

bool JournalFitsGame(const GameJournal& journal, std::uint64_t game_size,
                     const std::uint8_t* held) {
  const std::span<const FileSpan> stretches = CellSpans();
  // The four-iterator form of std::equal also fails when the two lists differ in length.
  if (journal.state != GameJournal::State::kWhole || journal.game_size != game_size ||
      !std::equal(stretches.begin(), stretches.end(), journal.stretches.begin(),
                  journal.stretches.end(), [](const FileSpan& a, const FileSpan& b) {
                    return a.offset == b.offset && a.size == b.size;
                  })) {
    return false;
  }
  // Each byte is judged alone, since a write may stop in the middle of a stretch: any mix of old
  // and new bytes fits, a third value does not.
  for (std::size_t i = 0; i < journal.old_bytes.size(); ++i) {
    if (held[i] != journal.old_bytes[i] && held[i] != journal.new_bytes[i]) return false;
  }
  return true;
}

}  // namespace quorvel
