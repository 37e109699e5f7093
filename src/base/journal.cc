#include "base/journal.h"

#include <algorithm>

#include "base/journal_bytes.h"

namespace quorvel {
namespace {

constexpr std::string_view kMagic = "QVJ2";
constexpr std::size_t kHeaderBytes = 4 + 1 + 8 + 8 + 4;
constexpr std::size_t kStretchBytes = 8 + 8;
// The first release's two journals.
constexpr std::string_view kFirstPatchMagic = "QVJ1";
constexpr std::size_t kFirstPatchHeaderBytes = 4 + 8 + 4;
constexpr std::size_t kFirstPatchStretchBytes = 4 + 4;
constexpr std::string_view kFirstTextMagic = "QVT1";
constexpr std::size_t kFirstTextHeaderBytes = 4 + 8 + 8;

constexpr std::string_view kMagics[] = {kMagic, kFirstPatchMagic, kFirstTextMagic};

// The magic that `bytes` begin with, or with a start of (a journal cut short after a byte or
// two is still one); empty for none.
std::string_view MagicOf(std::span<const std::uint8_t> bytes) {
  const std::size_t start = std::min(bytes.size(), kMagic.size());
  for (const std::string_view magic : kMagics) {
    if (std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                   magic.begin())) {
      return magic;
    }
  }
  return {};
}

// Takes the old and new bytes of `journal`, whose lengths and stretches are read, from `bytes`
// at `at` up to the check at `body`: false where the stretches are out of order, lie beyond both
// lengths, or do not add up to the bytes there. Each size is bounded by the journal's own bytes
// before it is added, so no sum can overflow, and nothing is allocated before they add up.
bool TakeBytes(Journal& journal, std::span<const std::uint8_t> bytes, std::size_t at,
               std::size_t body) {
  const std::uint64_t longest = std::max(journal.old_length, journal.new_length);
  std::uint64_t end = 0;
  std::uint64_t old_held = 0;
  std::uint64_t new_held = 0;
  for (const JournalStretch& stretch : journal.stretches) {
    if (stretch.offset < end || stretch.size > body || stretch.offset > longest ||
        stretch.size > longest - stretch.offset) {
      return false;
    }
    end = stretch.offset + stretch.size;
    old_held += HeldIn(stretch, journal.old_length);
    new_held += HeldIn(stretch, journal.new_length);
  }
  if (at > body || body - at != old_held + new_held) return false;
  const char* const start = reinterpret_cast<const char*>(bytes.data()) + at;
  journal.old_bytes.assign(start, static_cast<std::size_t>(old_held));
  journal.new_bytes.assign(start + old_held, static_cast<std::size_t>(new_held));
  return true;
}

// The rest of a whole journal of this format, after its check.
bool ReadFields(Journal& journal, std::span<const std::uint8_t> bytes, std::size_t body) {
  const std::uint64_t kind = LowFirstAt(bytes, 4, 1);
  if (kind != static_cast<std::uint64_t>(JournalKind::kGamePatch) &&
      kind != static_cast<std::uint64_t>(JournalKind::kTextInPlace)) {
    return false;
  }
  journal.kind = static_cast<JournalKind>(kind);
  journal.old_length = LowFirstAt(bytes, 5, 8);
  journal.new_length = LowFirstAt(bytes, 13, 8);
  // A patch never changes the game's length.
  if (journal.kind == JournalKind::kGamePatch && journal.old_length != journal.new_length) {
    return false;
  }
  const std::uint64_t count = LowFirstAt(bytes, 21, 4);
  if (count > (body - kHeaderBytes) / kStretchBytes) return false;
  journal.stretches.resize(static_cast<std::size_t>(count));
  std::size_t at = kHeaderBytes;
  for (JournalStretch& stretch : journal.stretches) {
    stretch = {LowFirstAt(bytes, at, 8), LowFirstAt(bytes, at + 8, 8)};
    at += kStretchBytes;
  }
  return TakeBytes(journal, bytes, at, body);
}

// The first release's patch journal.
bool ReadFirstPatchFields(Journal& journal, std::span<const std::uint8_t> bytes, std::size_t body) {
  journal.kind = JournalKind::kGamePatch;
  journal.old_length = journal.new_length = LowFirstAt(bytes, 4, 8);
  const std::uint64_t count = LowFirstAt(bytes, 12, 4);
  if (count > (body - kFirstPatchHeaderBytes) / kFirstPatchStretchBytes) return false;
  journal.stretches.resize(static_cast<std::size_t>(count));
  std::size_t at = kFirstPatchHeaderBytes;
  for (JournalStretch& stretch : journal.stretches) {
    stretch = {LowFirstAt(bytes, at, 4), LowFirstAt(bytes, at + 4, 4)};
    at += kFirstPatchStretchBytes;
  }
  return TakeBytes(journal, bytes, at, body);
}

// The first release's journal of a text written in place: one stretch from the first byte, as
// long as the new text.
bool ReadFirstTextFields(Journal& journal, std::span<const std::uint8_t> bytes, std::size_t body) {
  journal.kind = JournalKind::kTextInPlace;
  journal.old_length = LowFirstAt(bytes, 4, 8);
  journal.new_length = LowFirstAt(bytes, 12, 8);
  journal.stretches = {{0, journal.new_length}};
  return TakeBytes(journal, bytes, kFirstTextHeaderBytes, body);
}

}  // namespace

std::string JournalNameOf(std::string_view name) {
  std::string journal(name);
  journal += kJournalSuffix;
  return journal;
}

std::uint64_t HeldIn(const JournalStretch& stretch, std::uint64_t length) {
  if (length <= stretch.offset) return 0;
  return std::min(stretch.size, length - stretch.offset);
}

std::string EncodeJournal(JournalKind kind, std::uint64_t old_length, std::uint64_t new_length,
                          std::span<const JournalStretch> stretches, std::string_view old_bytes,
                          std::string_view new_bytes) {
  std::string out;
  out.reserve(kHeaderBytes + kStretchBytes * stretches.size() + old_bytes.size() +
              new_bytes.size() + kJournalCheckBytes);
  out += kMagic;
  PutLowFirst(out, static_cast<std::uint64_t>(kind), 1);
  PutLowFirst(out, old_length, 8);
  PutLowFirst(out, new_length, 8);
  PutLowFirst(out, stretches.size(), 4);
  for (const JournalStretch& stretch : stretches) {
    PutLowFirst(out, stretch.offset, 8);
    PutLowFirst(out, stretch.size, 8);
  }
  out += old_bytes;
  out += new_bytes;
  PutCheck(out);
  return out;
}

Journal DecodeJournal(std::span<const std::uint8_t> bytes) {
  Journal journal;
  const std::string_view magic = MagicOf(bytes);
  if (magic.empty()) return journal;
  const std::size_t header = magic == kMagic             ? kHeaderBytes
                             : magic == kFirstPatchMagic ? kFirstPatchHeaderBytes
                                                         : kFirstTextHeaderBytes;
  switch (CheckJournal(bytes, magic, header)) {
    case JournalCheck::kForeign:
      return journal;
    case JournalCheck::kUnfinished:
      journal.read = Journal::Read::kUnfinished;
      return journal;
    case JournalCheck::kChecked:
      break;
  }
  const std::size_t body = bytes.size() - kJournalCheckBytes;
  // Whole from here on: what does not add up was not written by a run of Quorvel's.
  const bool read = magic == kMagic             ? ReadFields(journal, bytes, body)
                    : magic == kFirstPatchMagic ? ReadFirstPatchFields(journal, bytes, body)
                                                : ReadFirstTextFields(journal, bytes, body);
  if (!read) return Journal{};
  journal.read = Journal::Read::kWhole;
  return journal;
}

bool StartsAsJournal(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kMagic.size() && !MagicOf(bytes).empty();
}

FileState StateOf(const Journal& journal, std::uint64_t length, std::string_view held) {
  if (journal.read != Journal::Read::kWhole) return FileState::kUnfit;
  bool old = length == journal.old_length;
  bool fresh = length == journal.new_length;
  // Until the write ends the file is as long as the old one, or, where the new one is longer,
  // grows toward it as the write goes on.
  bool mixed = length >= std::min(journal.old_length, journal.new_length) &&
               length <= std::max(journal.old_length, journal.new_length);
  std::size_t at = 0;
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  for (const JournalStretch& stretch : journal.stretches) {
    const std::size_t count = static_cast<std::size_t>(HeldIn(stretch, length));
    const std::size_t old_count = static_cast<std::size_t>(HeldIn(stretch, journal.old_length));
    const std::size_t new_count = static_cast<std::size_t>(HeldIn(stretch, journal.new_length));
    if (held.size() - at < count) return FileState::kUnfit;
    for (std::size_t i = 0; i < count; ++i) {
      const char byte = held[at + i];
      const bool is_old = i < old_count && byte == journal.old_bytes[old_at + i];
      const bool is_new = i < new_count && byte == journal.new_bytes[new_at + i];
      old = old && is_old;
      fresh = fresh && is_new;
      mixed = mixed && (is_old || is_new);
    }
    at += count;
    old_at += old_count;
    new_at += new_count;
  }
  if (at != held.size()) return FileState::kUnfit;
  if (old) return FileState::kOld;
  if (fresh) return FileState::kNew;
  return mixed ? FileState::kMixed : FileState::kUnfit;
}

}  // namespace quorvel
