#include "layout/layout_reader.h"

#include <algorithm>

namespace quorvel {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kEndOfInput = 26;

int DigitValue(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') {
    digit = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    digit = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    digit = c - 'A' + 10;
  }
  return digit < base ? digit : -1;
}

}  // namespace

LayoutReader::LayoutReader(Env& env, const std::string& path)
    : file_(env.OpenForReading(path)), buffer_(kReadChunk) {}

int LayoutReader::PeekByte() {
  if (ended_) return -1;
  if (position_ == filled_) {
    filled_ = file_->Read(buffer_.data(), buffer_.size());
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
    const int byte = PeekByte();
    if (byte < 0) return;
    ++position_;
    if (byte == '\n') return;
    if (byte == '\r') {
      if (PeekByte() == '\n') ++position_;
      return;
    }
    if (line != nullptr) line->push_back(static_cast<char>(byte));
  }
}

std::string LayoutReader::ReadLine() {
  std::string line;
  TakeLine(&line);
  return line;
}

void LayoutReader::SkipLines(int count) {
  for (int i = 0; i < count; ++i) TakeLine(nullptr);
}

std::optional<std::int64_t> ParseLayoutNumber(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  bool negative = false;
  int base = 10;
  if (text[at] == '-' || text[at] == '+') {
    negative = text[at] == '-';
    ++at;
  } else if (text.substr(at, 2) == "0x" || text.substr(at, 2) == "0X") {
    base = 16;
    at += 2;
  } else if (text[at] == '$' || text[at] == 'x' || text[at] == 'X') {
    base = 16;
    ++at;
  }
  std::int64_t number = 0;
  std::size_t digits = 0;
  for (; at < text.size(); ++at, ++digits) {
    const int digit = DigitValue(text[at], base);
    if (digit < 0) break;
    number = std::min(number * base + digit, kLayoutNumberTooLarge);
  }
  if (digits == 0) return std::nullopt;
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
