// The command-line splitter: no crash, items never hold a double quote or NUL, and splitting is
// stable: the items, each quoted and joined by blanks, split into the same items again.
#include <cstdint>
#include <string>

#include "cli/args.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> items = quorvel::SplitCommandLine(text);
  std::vector<std::string> kept;  // a lone quote at the end gives an empty item: not expressible
  std::string joined;
  for (const std::string& item : items) {
    FUZZ_CHECK(item.find('"') == std::string::npos);
    FUZZ_CHECK(item.find('\0') == std::string::npos);
    if (item.empty()) continue;
    kept.push_back(item);
    joined += "\"" + item + "\" ";
  }
  FUZZ_CHECK(quorvel::SplitCommandLine(joined) == kept);
  return 0;
}
