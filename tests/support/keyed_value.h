// The reading of one key's number the plain way: the key's first occurrence found by a search,
// its value's text cut where the next key of any kind begins (ValueTextEnd), the number read
// from it (ParseLayoutNumber). What KeyedLine, which reads every key of a line in one pass, is
// held to.
#ifndef QUORVEL_TESTS_SUPPORT_KEYED_VALUE_H_
#define QUORVEL_TESTS_SUPPORT_KEYED_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "layout/layout_reader.h"

namespace quorvel::testing {

// The number behind the first occurrence of `key` in `line`, read whole from the value's text.
inline KeyedNumber KeyedValue(std::string_view line, std::string_view key) {
  const std::size_t key_at = line.find(key);
  if (key_at == std::string_view::npos) return {KeyedNumber::Status::kKeyMissing, 0, {}, 0, {}};
  const char* const begin = line.data() + key_at + key.size();
  const char* const end = line.data() + line.size();
  const char* const text_end = ValueTextEnd(begin, end);
  const std::string_view value_text(begin, static_cast<std::size_t>(text_end - begin));
  const std::string_view after(text_end, static_cast<std::size_t>(end - text_end));
  std::size_t number_end = 0;
  const std::optional<std::int64_t> number = ParseLayoutNumber(value_text, &number_end);
  if (!number) return {KeyedNumber::Status::kNoNumber, 0, value_text, 0, after};
  return {KeyedNumber::Status::kFound, *number, value_text, number_end, after};
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_KEYED_VALUE_H_
