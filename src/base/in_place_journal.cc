/*
 * Builds and reads back the journal of a file overwritten in place, and judges from it what state
 * the file is in. Its bytes are the magic, the old length, the text length, the old start, the new
 * text and a check. ParseInPlaceJournal takes these apart, and InPlaceStateOf then holds them
 * against the file's present length and first bytes.
 */
#include "base/in_place_journal.h"

#include <algorithm>

#include "base/journal_bytes.h"

namespace quorvel {
namespace {

constexpr std::string_view kMagic = "QVT1";
constexpr std::size_t kHeaderBytes = 4 + 8 + 8;

}  // namespace

std::string InPlaceJournalName(const std::string& name) {
  return name + std::string(kJournalSuffix);
}

// `old_start` has to hold min(old_length, text.size()) bytes, because the parser works out its
// size from the two lengths: for 10 old bytes and a text of 4, it is 4.
std::string InPlaceJournalBytes(std::uint64_t old_length, std::string_view old_start,
                                std::string_view text) {
  std::string out;
  out.reserve(kHeaderBytes + old_start.size() + text.size() + kJournalCheckBytes);
  out += kMagic;
  PutLowFirst(out, old_length, 8);
  PutLowFirst(out, text.size(), 8);
  out += old_start;
  out += text;
  PutCheck(out);
  return out;
}

InPlaceJournal ParseInPlaceJournal(std::span<const std::uint8_t> bytes) {
  InPlaceJournal journal;
  switch (CheckJournal(bytes, kMagic, kHeaderBytes)) {
    case JournalCheck::kForeign:
      return journal;
    case JournalCheck::kUnfinished:
      journal.state = InPlaceJournal::State::kUnfinished;
      return journal;
    case JournalCheck::kChecked:
      break;
  }
  const std::size_t body = bytes.size() - kJournalCheckBytes;
  // Whole from here on: what does not add up was not written by an export of Quorvel's.
  journal.state = InPlaceJournal::State::kForeign;
  const std::uint64_t old_length = LowFirstAt(bytes, 4, 8);
  const std::uint64_t text_length = LowFirstAt(bytes, 12, 8);
  const std::uint64_t kept = std::min(old_length, text_length);
  // Testing text_length against the body first keeps the sum from wrapping, since kept is never
  // above text_length.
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
  // Old and new bytes may stand in any order, but past the old start only the new text fits. A
  // file still wholly old ends up as mixed too, unless it already equals the text.
  for (std::size_t i = 0; i < start.size(); ++i) {
    const bool old = i < journal.old_start.size() && start[i] == journal.old_start[i];
    if (!old && start[i] != journal.text[i]) return InPlaceState::kUnfit;
  }
  return InPlaceState::kMixed;
}

}  // namespace quorvel
