#include "layout/layout_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvel {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kEndOfInput = 26;

// The value of each byte as a hexadecimal digit, or -1.
constexpr std::array<std::int8_t, 256> kHexDigit = [] {
  std::array<std::int8_t, 256> digits{};
  digits.fill(-1);
  for (int i = 0; i < 10; ++i) digits['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    digits['a' + i] = digits['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return digits;
}();

int DigitValue(char c, int base) {
  const int digit = kHexDigit[static_cast<unsigned char>(c)];
  return digit < base ? digit : -1;
}

// The first of `byte` in [begin, end), or end.
const std::uint8_t* Find(const std::uint8_t* begin, const std::uint8_t* end, int byte) {
  const void* found = std::memchr(begin, byte, static_cast<std::size_t>(end - begin));
  return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
}

}  // namespace

LayoutReader::LayoutReader(Env& env, const std::string& path)
    : file_(env.OpenForReading(path)),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kReadChunk)) {}

int LayoutReader::PeekByte() {
  if (ended_) return -1;
  if (position_ == filled_) {
    filled_ = file_->Read(buffer_.get(), kReadChunk);
    position_ = 0;
    if (filled_ == 0) {
      ended_ = true;
      return -1;
    }
  }
  const int byte = buffer_[position_];
  if (byte == kEndOfInput) {
    ended_ = true;  // never taken: nothing behind it is read
    return -1;
  }
  return byte;
}

void LayoutReader::TakeLine(std::string* line) {
  for (;;) {
    if (PeekByte() < 0) return;
    // The run of ordinary bytes up to the next CR, LF or byte 26 goes in one piece.
    const std::uint8_t* const start = buffer_.get() + position_;
    const std::uint8_t* const end = buffer_.get() + filled_;
    // Three quick searches in turn, each within what the one before left.
    const std::uint8_t* stop = Find(start, end, '\r');
    stop = Find(start, stop, '\n');
    stop = Find(start, stop, kEndOfInput);
    if (line != nullptr) line->append(reinterpret_cast<const char*>(start), stop - start);
    position_ += static_cast<std::size_t>(stop - start);
    const int byte = PeekByte();
    if (byte == '\n') {
      ++position_;
      return;
    }
    if (byte == '\r') {
      ++position_;
      if (PeekByte() == '\n') ++position_;
      return;
    }
    // Otherwise the chunk ran out (read on) or the input ended (PeekByte says so above).
  }
}

std::string LayoutReader::ReadLine() {
  std::string line;
  TakeLine(&line);
  return line;
}

void LayoutReader::ReadLine(std::string& line) {
  line.clear();
  TakeLine(&line);
}

void LayoutReader::SkipLines(int count) {
  for (int i = 0; i < count; ++i) TakeLine(nullptr);
}

std::optional<std::int64_t> ParseLayoutNumber(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end && *at == ' ') ++at;
  if (at == end) return std::nullopt;
  bool negative = false;
  int base = 10;
  if (*at == '-' || *at == '+') {
    negative = *at == '-';
    ++at;
  } else if (*at == '0' && end - at >= 2 && (at[1] == 'x' || at[1] == 'X')) {
    base = 16;
    at += 2;
  } else if (*at == '$' || *at == 'x' || *at == 'X') {
    base = 16;
    ++at;
  }
  const char* const digits = at;
  std::int64_t number = 0;
  for (int digit; at != end && (digit = DigitValue(*at, base)) >= 0; ++at) {
    number = std::min(number * base + digit, kLayoutNumberTooLarge);
  }
  if (at == digits) return std::nullopt;
  return negative ? -number : number;
}

KeyedNumber KeyedValue(std::string_view line, std::string_view key, std::string_view next_key) {
  const std::size_t key_at = line.find(key);
  if (key_at == std::string_view::npos) return {KeyedNumber::Status::kKeyMissing};
  std::string_view value_text = line.substr(key_at + key.size());
  if (!next_key.empty()) value_text = value_text.substr(0, value_text.find(next_key));
  const std::optional<std::int64_t> number = ParseLayoutNumber(value_text);
  if (!number) return {KeyedNumber::Status::kNoNumber};
  return {KeyedNumber::Status::kFound, *number};
}

}  // namespace quorvel
