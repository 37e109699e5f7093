// The layout line reader and number parsing on arbitrary bytes: no crash, no undefined
// behaviour, no line that holds a line end or byte 26, numbers within their saturation bound.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "layout/layout_reader.h"
#include "support/memory_env.h"

using quorvel::KeyedValue;
using quorvel::kLayoutNumberTooLarge;
using quorvel::ParseLayoutNumber;

namespace {

void CheckNumber(std::string_view text) {
  const std::optional<std::int64_t> number = ParseLayoutNumber(text);
  if (number) FUZZ_CHECK(*number >= -kLayoutNumberTooLarge && *number <= kLayoutNumberTooLarge);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvel::testing::MemoryEnv env;
  env.files["layout.txt"].assign(data, data + size);
  quorvel::LayoutReader reader(env, "layout.txt");
  for (int i = 0; i < 600; ++i) {
    if (i % 7 == 3) {
      reader.SkipLines(2);
      continue;
    }
    const std::string line = reader.ReadLine();
    FUZZ_CHECK(line.size() <= size);
    FUZZ_CHECK(line.find_first_of("\r\n\x1A") == std::string::npos);
    CheckNumber(line);
    for (const char* key : {"v=", "x=", "xd=", "y=", "yd=", "w=", "h=", "="}) {
      const quorvel::KeyedNumber found = KeyedValue(line, key, "y=");
      if (found.status == quorvel::KeyedNumber::Status::kFound) {
        FUZZ_CHECK(found.value >= -kLayoutNumberTooLarge && found.value <= kLayoutNumberTooLarge);
      }
    }
  }
  reader.Close();
  CheckNumber(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
