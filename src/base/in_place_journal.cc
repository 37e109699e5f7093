/*
 * Fits a text written from a file's first byte into the general journal format.
 */
#include "base/in_place_journal.h"

namespace quorvel {

std::string InPlaceJournalName(const std::string& name) { return JournalNameOf(name); }

std::string InPlaceJournalBytes(std::uint64_t old_length, std::string_view old_start,
                                std::string_view text) {
  // With 3 old bytes and 5 new, the stretch is {0, 5}.
  const JournalStretch stretch{0, text.size()};
  return EncodeJournal(JournalKind::kTextInPlace, old_length, text.size(), {&stretch, 1}, old_start,
                       text);
}

}  // namespace quorvel
