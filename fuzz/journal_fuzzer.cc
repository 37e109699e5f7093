// The reading of a journal: any bytes under its name are read without a crash (a count or a size
// the bytes cannot hold among them), and a file whose start is none of the journals' is never
// taken for one; a whole journal's bytes add up to its stretches; a journal made from the input
// reads back exactly as written, and cut short anywhere reads as unfinished; a file whose
// stretches mix its old and new bytes, as the input chooses, is told as old, new or mixed as its
// bytes are, and one other byte makes it unfit.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/journal.h"
#include "fuzz_check.h"

using quorvel::FileState;
using quorvel::Journal;
using quorvel::JournalStretch;

namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Journal any = quorvel::DecodeJournal(std::span<const std::uint8_t>(data, size));
  if (size >= 4 && std::memcmp(data, "QVJ2", 4) != 0 && std::memcmp(data, "QVJ1", 4) != 0 &&
      std::memcmp(data, "QVT1", 4) != 0) {
    FUZZ_CHECK(any.read == Journal::Read::kForeign);
  }
  if (any.read == Journal::Read::kWhole) {
    std::uint64_t old_held = 0;
    std::uint64_t new_held = 0;
    std::uint64_t end = 0;
    for (const JournalStretch& stretch : any.stretches) {
      FUZZ_CHECK(stretch.offset >= end);
      end = stretch.offset + stretch.size;
      old_held += quorvel::HeldIn(stretch, any.old_length);
      new_held += quorvel::HeldIn(stretch, any.new_length);
    }
    FUZZ_CHECK(any.old_bytes.size() == old_held && any.new_bytes.size() == new_held);
    FUZZ_CHECK(old_held + new_held < size);
  }

  // A journal of the input's own choosing: up to three stretches with gaps between, a kind, and
  // lengths that keep the stretches within the longer.
  if (size < 4) return 0;
  const auto kind =
      (data[0] & 1) != 0 ? quorvel::JournalKind::kGamePatch : quorvel::JournalKind::kTextInPlace;
  std::vector<JournalStretch> stretches;
  std::uint64_t end = 0;
  for (std::size_t i = 1; i < 4; ++i) {
    stretches.push_back({end + data[i] % 5, 1 + data[i] % 7u});
    end = stretches.back().offset + stretches.back().size;
  }
  const std::uint64_t old_length = kind == quorvel::JournalKind::kGamePatch
                                       ? end + data[0] % 3
                                       : end - (data[0] >> 4) % 4 + (data[0] >> 2) % 3;
  const std::uint64_t new_length = kind == quorvel::JournalKind::kGamePatch ? old_length : end;
  std::string old_bytes;
  std::string new_bytes;
  for (const JournalStretch& stretch : stretches) {
    for (std::uint64_t i = 0; i < quorvel::HeldIn(stretch, old_length); ++i) {
      old_bytes += static_cast<char>(data[(stretch.offset + i) % size]);
    }
    for (std::uint64_t i = 0; i < quorvel::HeldIn(stretch, new_length); ++i) {
      new_bytes += static_cast<char>(data[(stretch.offset + i + 1) % size] & 0x7F);
    }
  }
  const std::string made =
      quorvel::EncodeJournal(kind, old_length, new_length, stretches, old_bytes, new_bytes);
  const Journal read = quorvel::DecodeJournal(Bytes(made));
  FUZZ_CHECK(read.read == Journal::Read::kWhole && read.kind == kind &&
             read.old_length == old_length && read.new_length == new_length &&
             read.old_bytes == old_bytes && read.new_bytes == new_bytes &&
             read.stretches.size() == stretches.size());
  const std::size_t cut = (data[1] | (std::size_t{data[size - 1]} << 8)) % made.size();
  FUZZ_CHECK(quorvel::DecodeJournal(Bytes(made.substr(0, cut))).read == Journal::Read::kUnfinished);

  // A file of the old length whose held bytes are old or new as the input's bits choose.
  std::string held;
  bool all_old = true;
  bool all_new = new_length == old_length;
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  for (const JournalStretch& stretch : stretches) {
    const std::size_t count = quorvel::HeldIn(stretch, old_length);
    const std::size_t new_count = quorvel::HeldIn(stretch, new_length);
    for (std::size_t i = 0; i < count; ++i) {
      const bool take_new = i < new_count && (data[(old_at + i) % size] & 0x80) != 0;
      const char byte = take_new ? new_bytes[new_at + i] : old_bytes[old_at + i];
      held += byte;
      all_old = all_old && byte == old_bytes[old_at + i];
      all_new = all_new && i < new_count && byte == new_bytes[new_at + i];
    }
    all_new = all_new && count == new_count;
    old_at += count;
    new_at += new_count;
  }
  const FileState state = quorvel::StateOf(read, old_length, held);
  FUZZ_CHECK(state == (all_old ? FileState::kOld : all_new ? FileState::kNew : FileState::kMixed));
  if (!held.empty()) {
    const std::size_t at = data[size / 2] % held.size();
    // A value neither old nor new there (the held bytes are laid out as the old ones): every new
    // byte is below 0x80, so one with the top bit set that is not the old one is neither.
    held[at] = static_cast<char>(old_bytes[at] == '\xA5' ? '\xA6' : '\xA5');
    FUZZ_CHECK(quorvel::StateOf(read, old_length, held) == FileState::kUnfit);
  }
  return 0;
}
