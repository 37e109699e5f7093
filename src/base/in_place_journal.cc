#include "base/in_place_journal.h"

#include <algorithm>

#include "base/crc32.h"

namespace quorvel {
namespace {

constexpr std::string_view kMagic = "QVT1";
constexpr std::size_t kHeaderBytes = 4 + 8 + 8;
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

std::string InPlaceJournalName(const std::string& name) {
  return name + std::string(kJournalSuffix);
}

std::string InPlaceJournalBytes(std::uint64_t old_length, std::string_view old_start,
                                std::string_view text) {
  std::string out;
  out.reserve(kHeaderBytes + old_start.size() + text.size() + kCheckBytes);
  out += kMagic;
  PutNumber(out, old_length, 8);
  PutNumber(out, text.size(), 8);
  out += old_start;
  out += text;
  PutNumber(out, Crc32(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()), 4);
  return out;
}

InPlaceJournal ParseInPlaceJournal(std::span<const std::uint8_t> bytes) {
  InPlaceJournal journal;
  const std::size_t start = std::min(bytes.size(), kMagic.size());
  if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                  kMagic.begin())) {
    return journal;
  }
  journal.state = InPlaceJournal::State::kUnfinished;
  if (bytes.size() < kHeaderBytes + kCheckBytes) return journal;
  const std::size_t body = bytes.size() - kCheckBytes;
  if (Crc32(bytes.data(), body) != NumberAt(bytes, body, 4)) return journal;
  journal.state = InPlaceJournal::State::kForeign;
  const std::uint64_t old_length = NumberAt(bytes, 4, 8);
  const std::uint64_t text_length = NumberAt(bytes, 12, 8);
  const std::uint64_t kept = std::min(old_length, text_length);
  if (text_length > body || kept + text_length != body - kHeaderBytes) return journal;
  const char* const at = reinterpret_cast<const char*>(bytes.data()) + kHeaderBytes;
  journal.old_length = old_length;
  journal.old_start.assign(at, static_cast<std::size_t>(kept));
  journal.text.assign(at + kept, static_cast<std::size_t>(text_length));
  journal.state = InPlaceJournal::State::kWhole;
  return journal;
}

InPlaceState InPlaceStateOf(const InPlaceJournal& journal, std::uint64_t length,
                            std::string_view start) {
  const std::uint64_t text_length = journal.text.size();
  if (journal.state != InPlaceJournal::State::kWhole ||
      start.size() != std::min(length, text_length)) {
    return InPlaceState::kUnfit;
  }
  if (length == text_length && start == journal.text) return InPlaceState::kNew;
  // Until the cut the file is as long as the old one, or, where the new text is longer, grows
  // toward it as the write goes on.
  if (length < std::min(journal.old_length, text_length) ||
      length > std::max(journal.old_length, text_length)) {
    return InPlaceState::kUnfit;
  }
  for (std::size_t i = 0; i < start.size(); ++i) {
    const bool old = i < journal.old_start.size() && start[i] == journal.old_start[i];
    if (!old && start[i] != journal.text[i]) return InPlaceState::kUnfit;
  }
  return InPlaceState::kMixed;
}

}  // namespace quorvel
