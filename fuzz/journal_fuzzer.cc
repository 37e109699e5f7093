// The reading of a patch's journal: any bytes under its name are read without a crash, and a
// file whose start is not the journal's is never taken for one; a journal made from the input
// reads back exactly as written, and cut short anywhere reads as unfinished; a game whose
// stretches mix its old and new bytes, as the input chooses, fits it, and one other byte does not.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "patchmap/game_journal.h"
#include "patchmap/patch_map.h"

using quorvel::GameJournal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const GameJournal any = quorvel::ParseJournal(std::span<const std::uint8_t>(data, size));
  if (size >= 4 && std::memcmp(data, "QVJ1", 4) != 0) {
    FUZZ_CHECK(any.state == GameJournal::State::kForeign);
  }
  if (any.state == GameJournal::State::kWhole) {
    FUZZ_CHECK(any.old_bytes.size() == any.new_bytes.size());
  }

  const std::size_t held = quorvel::HeldBytes();
  std::vector<std::uint8_t> old_bytes(held), new_bytes(held), game(held);
  for (std::size_t i = 0; i < held; ++i) {
    old_bytes[i] = size == 0 ? 0 : data[i % size];
    new_bytes[i] = static_cast<std::uint8_t>(old_bytes[i] ^ (size == 0 ? 1 : data[(i * 7) % size]));
    game[i] = (size != 0 && (data[(i * 13) % size] & 1) != 0) ? new_bytes[i] : old_bytes[i];
  }
  const std::uint64_t game_size = 0x100000 + size;
  const std::string made = quorvel::JournalBytes(game_size, old_bytes.data(), new_bytes.data());
  const auto bytes = [](const std::string& text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size());
  };
  const GameJournal read = quorvel::ParseJournal(bytes(made));
  FUZZ_CHECK(read.state == GameJournal::State::kWhole);
  FUZZ_CHECK(read.game_size == game_size && read.old_bytes == old_bytes &&
             read.new_bytes == new_bytes);
  const std::size_t cut =
      size == 0 ? 0 : (data[0] | (std::size_t{data[size - 1]} << 8)) % made.size();
  FUZZ_CHECK(quorvel::ParseJournal(bytes(made.substr(0, cut))).state ==
             GameJournal::State::kUnfinished);

  FUZZ_CHECK(quorvel::JournalFitsGame(read, game_size, game.data()));
  FUZZ_CHECK(!quorvel::JournalFitsGame(read, game_size + 1, game.data()));
  const std::size_t at = size == 0 ? 0 : data[size / 2] % held;
  if (old_bytes[at] != new_bytes[at]) {
    // A value neither old nor new.
    std::uint8_t other = 0;
    while (other == old_bytes[at] || other == new_bytes[at]) ++other;
    game[at] = other;
    FUZZ_CHECK(!quorvel::JournalFitsGame(read, game_size, game.data()));
  }
  return 0;
}
