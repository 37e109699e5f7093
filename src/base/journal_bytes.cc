/*
 * Frames a journal's fields: numbers are appended byte by byte, the CRC goes on last over
 * everything before it, and CheckJournal tests start, length and CRC in that order, reading the
 * stored CRC back by the same low-first rule.
 */
#include "base/journal_bytes.h"

#include <algorithm>

#include "base/crc32.h"

namespace quorvel {

void PutLowFirst(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t LowFirstAt(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  // Goes from the highest byte down: bytes 34 12 (hex) give 0x12, then 0x1234.
  for (int i = count; i-- > 0;) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

void PutCheck(std::string& out) {
  PutLowFirst(out, Crc32(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()),
              kJournalCheckBytes);
}

JournalCheck CheckJournal(std::span<const std::uint8_t> bytes, std::string_view magic,
                          std::size_t header_bytes) {
  // A journal cut short after a byte or two of its start is still one.
  const std::size_t start = std::min(bytes.size(), magic.size());
  if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                  magic.begin())) {
    return JournalCheck::kForeign;
  }
  // An empty file matches any start and ends here; the test also keeps the subtraction below from
  // wrapping.
  if (bytes.size() < header_bytes + kJournalCheckBytes) return JournalCheck::kUnfinished;
  const std::size_t body = bytes.size() - kJournalCheckBytes;
  if (Crc32(bytes.data(), body) != LowFirstAt(bytes, body, kJournalCheckBytes)) {
    return JournalCheck::kUnfinished;
  }
  return JournalCheck::kChecked;
}

}  // namespace quorvel
