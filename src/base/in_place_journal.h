// The journal of a text written in place over a file (the export onto a link, a file with
// several names, a file with an ACL), in the one format of base/journal.h: one stretch from the
// file's first byte, as long as the new text, with the old bytes it goes over and both lengths.
// It is put on the disk beside the name written through before the file's first byte changes,
// and removed once the new text is on the disk.
#ifndef QUORVEL_BASE_IN_PLACE_JOURNAL_H_
#define QUORVEL_BASE_IN_PLACE_JOURNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/journal.h"

namespace quorvel {

// The name of the journal of a write in place through the name `name`.
std::string InPlaceJournalName(const std::string& name);

// The journal of writing `text` over a file of `old_length` bytes whose first bytes are
// `old_start` (min(old_length, text's length) of them).
std::string InPlaceJournalBytes(std::uint64_t old_length, std::string_view old_start,
                                std::string_view text);

}  // namespace quorvel

#endif  // QUORVEL_BASE_IN_PLACE_JOURNAL_H_
