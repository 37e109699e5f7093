// The layout line reader and number parsing on arbitrary bytes: no crash, no undefined
// behaviour, no line that holds a line end or byte 26, numbers within their saturation bound;
// lines read in place the same as lines copied (and, under a length limit, refused exactly when
// longer, the reading stopping there), and keys found as a plain search finds them.
#include <cstdint>
#include <iterator>
#include <string>

#include "fuzz_check.h"
#include "layout/layout_reader.h"
#include "support/memory_env.h"

using quorvel::KeyedValue;
using quorvel::kLayoutNumberTooLarge;
using quorvel::ParseLayoutNumber;

// The harness needs no coverage of its own: only the tool's code should guide the fuzzer. (Kept
// out of line, so that the coverage pass, which runs after inlining, leaves it alone.)
#define QUORVEL_HARNESS __attribute__((no_sanitize("coverage"), noinline))

namespace {

QUORVEL_HARNESS void CheckNumber(std::string_view text) {
  const std::optional<std::int64_t> number = ParseLayoutNumber(text);
  if (number) FUZZ_CHECK(*number >= -kLayoutNumberTooLarge && *number <= kLayoutNumberTooLarge);
}

// What KeyedValue must give, by plain searches of the line.
QUORVEL_HARNESS quorvel::KeyedNumber PlainKeyedValue(std::string_view line, std::string_view key,
                                                     std::string_view next_key) {
  using Status = quorvel::KeyedNumber::Status;
  const std::size_t key_at = line.find(key);
  if (key_at == std::string_view::npos) return {Status::kKeyMissing, 0, {}, 0};
  std::string_view value_text = line.substr(key_at + key.size());
  if (!next_key.empty()) value_text = value_text.substr(0, value_text.find(next_key));
  const std::optional<std::int64_t> number = ParseLayoutNumber(value_text);
  if (!number) return {Status::kNoNumber, 0, value_text, 0};
  return {Status::kFound, *number, value_text, 0};
}

}  // namespace

extern "C" QUORVEL_HARNESS int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvel::testing::MemoryEnv env;
  env.files["layout.txt"].assign(data, data + size);
  quorvel::LayoutReader reader(env, "layout.txt");
  quorvel::LayoutReader viewing(env, "layout.txt");
  std::string storage;
  // Every other input is read in place under a length limit as well.
  const std::size_t limit = size % 2 == 0 ? 40 : quorvel::LayoutReader::kNoLineLimit;
  bool stopped = false;  // by a line over the limit: every later line is empty
  for (int i = 0; i < 600; ++i) {
    if (i % 7 == 3) {
      reader.SkipLines(2);
      viewing.SkipLines(2);
      continue;
    }
    const std::string line = reader.ReadLine();
    const std::optional<std::string_view> viewed = viewing.ReadLine(storage, limit);
    if (stopped) {
      FUZZ_CHECK(viewed == std::string_view());
    } else {
      FUZZ_CHECK(line.size() <= limit ? viewed == line : !viewed);
      stopped = !viewed;
    }
    // UTF-16 text grows as UTF-8 by half at most (three bytes for a unit of two), and an odd
    // last byte becomes three.
    FUZZ_CHECK(line.size() <= size + size / 2 + 3);
    FUZZ_CHECK(line.find_first_of("\r\n\x1A") == std::string::npos);
    CheckNumber(line);
    if (line.empty()) continue;  // as every line past the end is: no key to look for
    // A few of the key pairs on each line, a different few on the next: every pair is tried
    // across a file's lines at a fraction of the cost of trying all on each.
    static constexpr const char* kKeys[] = {"v=", "x=", "xd=", "y=", "yd=", "w=", "h=", "=", "x"};
    static constexpr const char* kNextKeys[] = {"", "y=", "xd=", "="};
    constexpr int kPairs = std::size(kKeys) * std::size(kNextKeys);
    for (int j = 0; j < 2; ++j) {
      const int pair = (i * 2 + j) % kPairs;
      const char* const key = kKeys[pair / std::size(kNextKeys)];
      const char* const next_key = kNextKeys[pair % std::size(kNextKeys)];
      const quorvel::KeyedNumber found = KeyedValue(line, key, next_key);
      const quorvel::KeyedNumber plain = PlainKeyedValue(line, key, next_key);
      FUZZ_CHECK(found.status == plain.status && found.value == plain.value);
      // The value's text is the same stretch of the line.
      FUZZ_CHECK(found.text.data() == plain.text.data() && found.text.size() == plain.text.size());
      if (found.status == quorvel::KeyedNumber::Status::kFound) {
        FUZZ_CHECK(found.value >= -kLayoutNumberTooLarge && found.value <= kLayoutNumberTooLarge);
      }
    }
  }
  reader.Close();
  viewing.Close();
  CheckNumber(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
