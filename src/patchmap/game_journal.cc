#include "patchmap/game_journal.h"

#include <algorithm>
#include <string_view>

#include "base/crc32.h"
#include "base/in_place_journal.h"

namespace quorvel {
namespace {

constexpr std::string_view kMagic = "QVJ1";
constexpr std::size_t kHeaderBytes = 4 + 8 + 4;
constexpr std::size_t kStretchBytes = 8;
constexpr std::size_t kCheckBytes = 4;

void PutNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t NumberAt(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count; i-- > 0;) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

}  // namespace

std::string JournalName(const std::string& game_name) {
  return game_name + std::string(kJournalSuffix);
}

std::size_t MostJournalBytes() {
  return kHeaderBytes + kStretchBytes * CellSpans().size() + 2 * HeldBytes() + kCheckBytes;
}

std::string JournalBytes(std::uint64_t game_size, const std::uint8_t* old_bytes,
                         const std::uint8_t* new_bytes) {
  const std::span<const FileSpan> stretches = CellSpans();
  const std::size_t held = HeldBytes();
  std::string out;
  out.reserve(MostJournalBytes());
  out += kMagic;
  PutNumber(out, game_size, 8);
  PutNumber(out, stretches.size(), 4);
  for (const FileSpan& stretch : stretches) {
    PutNumber(out, stretch.offset, 4);
    PutNumber(out, stretch.size, 4);
  }
  out.append(reinterpret_cast<const char*>(old_bytes), held);
  out.append(reinterpret_cast<const char*>(new_bytes), held);
  PutNumber(out, Crc32(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()), 4);
  return out;
}

GameJournal ParseJournal(std::span<const std::uint8_t> bytes) {
  GameJournal journal;
  // A start that is not the journal's (as far as it goes: a journal cut short after a byte or
  // two of it is still one) is someone else's file.
  const std::size_t start = std::min(bytes.size(), kMagic.size());
  if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                  kMagic.begin())) {
    return journal;
  }
  journal.state = GameJournal::State::kUnfinished;
  if (bytes.size() < kHeaderBytes + kCheckBytes) return journal;
  const std::size_t body = bytes.size() - kCheckBytes;
  if (Crc32(bytes.data(), body) != NumberAt(bytes, body, 4)) return journal;
  // Whole from here on: what does not add up was not written by a patch of Quorvel's.
  journal.state = GameJournal::State::kForeign;
  const std::uint64_t count = NumberAt(bytes, 12, 4);
  if (count > (body - kHeaderBytes) / kStretchBytes) return journal;
  std::size_t at = kHeaderBytes;
  std::uint64_t held = 0;
  for (std::uint64_t i = 0; i < count; ++i, at += kStretchBytes) {
    const FileSpan stretch{static_cast<std::uint32_t>(NumberAt(bytes, at, 4)),
                           static_cast<std::uint32_t>(NumberAt(bytes, at + 4, 4))};
    journal.stretches.push_back(stretch);
    held += stretch.size;
  }
  if (body - at != 2 * held) return journal;
  const auto old_start = bytes.begin() + static_cast<std::ptrdiff_t>(at);
  const auto new_start = old_start + static_cast<std::ptrdiff_t>(held);
  journal.old_bytes.assign(old_start, new_start);
  journal.new_bytes.assign(new_start, new_start + static_cast<std::ptrdiff_t>(held));
  journal.game_size = NumberAt(bytes, 4, 8);
  journal.state = GameJournal::State::kWhole;
  return journal;
}

bool JournalFitsGame(const GameJournal& journal, std::uint64_t game_size,
                     const std::uint8_t* held) {
  const std::span<const FileSpan> stretches = CellSpans();
  if (journal.state != GameJournal::State::kWhole || journal.game_size != game_size ||
      !std::equal(stretches.begin(), stretches.end(), journal.stretches.begin(),
                  journal.stretches.end(), [](const FileSpan& a, const FileSpan& b) {
                    return a.offset == b.offset && a.size == b.size;
                  })) {
    return false;
  }
  for (std::size_t i = 0; i < journal.old_bytes.size(); ++i) {
    if (held[i] != journal.old_bytes[i] && held[i] != journal.new_bytes[i]) return false;
  }
  return true;
}

}  // namespace quorvel
