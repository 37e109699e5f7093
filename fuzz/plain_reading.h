// The layout file's values read the plainest way, from the file's rules alone, for the fuzz
// targets to hold the tool's reader to: each key's first occurrence found by a search, its value
// text cut where the first key of any kind begins after it, and the number read digit by digit.
// Slow on purpose, and sharing no code with the tool.
#ifndef QUORVEL_FUZZ_PLAIN_READING_H_
#define QUORVEL_FUZZ_PLAIN_READING_H_

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

namespace plain {

// Every key of every kind of line: the value text of any key ends where one of these begins.
inline constexpr std::string_view kAnyKey[] = {"x=", "xd=", "y=", "yd=", "w=", "h=", "v=", "="};

// The value of `c` as a digit of base 16, or -1.
inline int HexDigit(char c) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  const std::size_t at = kDigits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

struct Number {
  long long value;
  std::size_t end;  // where its last digit ends in the text
};

// Blanks, then "-" or "+" and decimal digits; or "0x", "0X", "$", "x" or "X" and hexadecimal
// digits; or decimal digits. The number ends at the first byte that is no digit of its base, and
// stops growing at 2^40.
inline std::optional<Number> ReadNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  long long sign = 1;
  int base = 10;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    sign = text[i] == '-' ? -1 : 1;
    ++i;
  } else if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") {
    base = 16;
    i += 2;
  } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  }
  long long value = 0;
  bool any = false;
  for (; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0 || digit >= base) break;
    value = std::min(value * base + digit, 1LL << 40);
    any = true;
  }
  if (!any) return std::nullopt;
  return Number{sign * value, i};
}

// The value text behind the first occurrence of `key` in `line`: up to where the first key of
// any kind begins after it, or the line's end. Nothing when the key is not on the line.
inline std::optional<std::string_view> ValueText(std::string_view line, std::string_view key) {
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(at + key.size());
  std::size_t cut = rest.size();
  for (const std::string_view other : kAnyKey) cut = std::min(cut, rest.find(other));
  return rest.substr(0, cut);
}

}  // namespace plain

#endif  // QUORVEL_FUZZ_PLAIN_READING_H_
