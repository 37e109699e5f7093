#include "layout/layout_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quorvel {
namespace {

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

// Reads the digits of base `kBase` from `at` on into `number`, which saturates at
// kLayoutNumberTooLarge, and returns where they end.
template <int kBase>
const char* TakeDigits(const char* at, const char* end, std::int64_t& number) {
  for (; at != end; ++at) {
    const int digit = kHexDigit[static_cast<unsigned char>(*at)];
    if (digit < 0 || digit >= kBase) break;
    number = std::min(number * kBase + digit, kLayoutNumberTooLarge);
  }
  return at;
}

// Reads the number that [at, end) begins with, by the rules of ParseLayoutNumber, into `number`
// (left alone when there is none) and returns the byte the reading stopped at, where the number
// ends: no byte after it was looked at. Sets `found` to whether there was one.
inline const char* ReadNumber(const char* at, const char* const end, std::int64_t& number,
                              bool& found) {
  while (at != end && *at == ' ') ++at;
  bool negative = false;
  int base = 10;
  // Nearly every value starts with a decimal digit (but for "0x", which is hexadecimal).
  if (at != end && (static_cast<unsigned char>(*at) - unsigned{'0'} > 9 ||
                    (*at == '0' && end - at >= 2 && (at[1] == 'x' || at[1] == 'X')))) {
    if (*at == '-' || *at == '+') {
      negative = *at == '-';
      ++at;
    } else if (*at == '0') {  // "0x" or "0X", as the test above found
      base = 16;
      at += 2;
    } else if (*at == '$' || *at == 'x' || *at == 'X') {
      base = 16;
      ++at;
    }
  }
  const char* const first = at;
  std::int64_t value = 0;
  if (base == 10) {
    for (; at != end; ++at) {
      const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
      if (digit > 9) break;
      value = std::min(value * 10 + digit, kLayoutNumberTooLarge);
    }
  } else {
    at = TakeDigits<16>(at, end, value);
  }
  found = at != first;
  if (found) number = negative ? -value : value;
  return at;
}

// The first "=" in [at, end), or end. Between a value and the next key stand a few bytes, looked
// at one by one; a longer stretch is searched.
const char* NextEquals(const char* at, const char* const end) {
  const char* const near = at + std::min<std::ptrdiff_t>(end - at, 8);
  for (; at != near; ++at) {
    if (*at == '=') return at;
  }
  const void* found = std::memchr(at, '=', static_cast<std::size_t>(end - at));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

// The first `byte` in [begin, end), or end. What it looks through is a label of some thirty
// bytes, or a value's few: sixteen bytes a step where the processor has SSE2, and no library
// call, which costs more than such a search.
const char* FindByte(const char* begin, const char* end, char byte) {
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi8(byte);
  for (; end - begin >= 16; begin += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)); mask != 0)
      return begin + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
  for (; begin != end; ++begin) {
    if (*begin == byte) return begin;
  }
  return end;
}

// The first CR, LF or byte 26 in [begin, end), or end. A line is some fifty bytes: one pass that
// looks for the three at once, sixteen bytes a step where the processor has SSE2 (every 64-bit
// one), costs a fraction of three library searches, whose calls cost more than their work.
const std::uint8_t* LineStop(const std::uint8_t* begin, const std::uint8_t* end) {
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i stop = _mm_set1_epi8(kEndOfInput);
  for (; end - begin >= 16; begin += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_cmpeq_epi8(bytes, stop));
    if (const int mask = _mm_movemask_epi8(found); mask != 0)
      return begin + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
  for (; begin != end; ++begin) {
    if (*begin == '\r' || *begin == '\n' || *begin == kEndOfInput) return begin;
  }
  return end;
}

// The UTF-16 text of another file, handed out as UTF-8: a layout file saved as "Unicode" (by
// Notepad, say) then reads as the same characters saved plainly. Every character the layout
// file's keys and numbers use is ASCII and comes out as its one byte; any other comes out as
// bytes 128 and up, which no key or number holds. A lone surrogate or an odd last byte becomes
// U+FFFD.
class Utf16AsUtf8 final : public SequentialFile {
 public:
  // `read` holds the bytes already read from the file's start, its byte-order mark included.
  Utf16AsUtf8(std::unique_ptr<SequentialFile> file, bool big_endian,
              std::span<const std::uint8_t> read)
      : file_(std::move(file)),
        big_endian_(big_endian),
        raw_(std::make_unique_for_overwrite<std::uint8_t[]>(LayoutReader::kReadChunkSize)),
        raw_size_(read.size()) {
    std::copy(read.begin(), read.end(), raw_.get());
  }

  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      if (pending_at_ < pending_size_) {
        data[done++] = pending_[pending_at_++];
        continue;
      }
      // Nearly all of a layout file is ASCII: taken straight from the bytes while it lasts.
      if (!unread_ && raw_size_ - raw_at_ >= 2) {
        const std::uint8_t high = raw_[raw_at_ + (big_endian_ ? 0 : 1)];
        const std::uint8_t low = raw_[raw_at_ + (big_endian_ ? 1 : 0)];
        if (high == 0 && low < 0x80) {
          data[done++] = low;
          raw_at_ += 2;
          continue;
        }
      }
      const std::optional<char32_t> character = NextCharacter();
      if (!character) break;
      Encode(*character);
    }
    return done;
  }

  FileIdentity Identity() const override { return file_->Identity(); }
  // The file itself, as it was saved.
  void CopyOver(const std::string& to) override { file_->CopyOver(to); }
  void Close() override { file_->Close(); }

 private:
  static constexpr char32_t kReplacement = 0xFFFD;

  std::optional<std::uint8_t> NextByte() {
    if (raw_at_ == raw_size_) {
      raw_size_ = file_->Read(raw_.get(), LayoutReader::kReadChunkSize);
      raw_at_ = 0;
      if (raw_size_ == 0) return std::nullopt;
    }
    return raw_[raw_at_++];
  }

  std::optional<char32_t> NextUnit() {
    if (const std::optional<char32_t> unit = std::exchange(unread_, std::nullopt)) return unit;
    const std::optional<std::uint8_t> first = NextByte();
    if (!first) return std::nullopt;
    const std::optional<std::uint8_t> second = NextByte();
    if (!second) return kReplacement;
    return big_endian_ ? char32_t{*first} << 8 | *second : char32_t{*second} << 8 | *first;
  }

  std::optional<char32_t> NextCharacter() {
    const std::optional<char32_t> unit = NextUnit();
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) return unit;
    if (*unit >= 0xDC00) return kReplacement;  // a low surrogate with no high one before it
    const std::optional<char32_t> low = NextUnit();
    if (low && *low >= 0xDC00 && *low <= 0xDFFF)
      return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    unread_ = low;  // not the other half of a pair: a character of its own
    return kReplacement;
  }

  void Encode(char32_t c) {
    pending_at_ = 0;
    if (c < 0x80) {
      pending_[0] = static_cast<std::uint8_t>(c);
      pending_size_ = 1;
    } else if (c < 0x800) {
      pending_[0] = static_cast<std::uint8_t>(0xC0 | c >> 6);
      pending_[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      pending_size_ = 2;
    } else if (c < 0x10000) {
      pending_[0] = static_cast<std::uint8_t>(0xE0 | c >> 12);
      pending_[1] = static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F));
      pending_[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      pending_size_ = 3;
    } else {
      pending_[0] = static_cast<std::uint8_t>(0xF0 | c >> 18);
      pending_[1] = static_cast<std::uint8_t>(0x80 | (c >> 12 & 0x3F));
      pending_[2] = static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F));
      pending_[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      pending_size_ = 4;
    }
  }

  std::unique_ptr<SequentialFile> file_;
  bool big_endian_;
  std::unique_ptr<std::uint8_t[]> raw_;
  std::size_t raw_at_ = 0;
  std::size_t raw_size_;
  std::optional<char32_t> unread_;
  std::array<std::uint8_t, 4> pending_{};
  std::size_t pending_at_ = 0;
  std::size_t pending_size_ = 0;
};

}  // namespace

LayoutReader::LayoutReader(Env& env, const std::string& path)
    : LayoutReader(env.OpenForReading(path)) {}

LayoutReader::LayoutReader(std::unique_ptr<SequentialFile> file)
    : file_(std::move(file)),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kReadChunkSize)) {}

void LayoutReader::Fill() {
  filled_ = file_->Read(buffer_.get(), kReadChunkSize);
  position_ = 0;
  if (!started_) {
    started_ = true;
    ReadUtf16IfMarked();
  }
}

void LayoutReader::ReadUtf16IfMarked() {
  // The mark's two bytes may come in two reads, from a pipe.
  while (filled_ == 1 && (buffer_[0] == 0xFF || buffer_[0] == 0xFE)) {
    const std::size_t more = file_->Read(buffer_.get() + 1, kReadChunkSize - 1);
    if (more == 0) break;
    filled_ += more;
  }
  if (filled_ < 2) return;
  const bool little_endian = buffer_[0] == 0xFF && buffer_[1] == 0xFE;
  const bool big_endian = buffer_[0] == 0xFE && buffer_[1] == 0xFF;
  if (!little_endian && !big_endian) return;
  file_ = std::make_unique<Utf16AsUtf8>(std::move(file_), big_endian,
                                        std::span<const std::uint8_t>(buffer_.get(), filled_));
  filled_ = file_->Read(buffer_.get(), kReadChunkSize);
}

bool LayoutReader::StartsAsNoText() {
  if (!started_) Fill();
  const std::uint8_t* const buffer = buffer_.get();
  if (filled_ >= 2 && buffer[0] == 'M' && buffer[1] == 'Z') return true;
  return std::memchr(buffer, 0, filled_) != nullptr;
}

void LayoutReader::PassByteOrderMark() {
  static constexpr std::uint8_t kMark[] = {0xEF, 0xBB, 0xBF};
  if (!started_) Fill();
  const auto marked_so_far = [this] {
    return std::equal(buffer_.get(), buffer_.get() + std::min<std::size_t>(filled_, 3), kMark);
  };
  // The mark's bytes may come in several reads, from a pipe.
  while (position_ == 0 && filled_ > 0 && filled_ < 3 && marked_so_far()) {
    const std::size_t more = file_->Read(buffer_.get() + filled_, kReadChunkSize - filled_);
    if (more == 0) break;
    filled_ += more;
  }
  if (position_ == 0 && filled_ >= 3 && marked_so_far()) position_ = 3;
}

int LayoutReader::PeekByte() {
  if (ended_) return -1;
  if (position_ == filled_) {
    Fill();
    if (filled_ == 0) {
      ended_ = true;
      return -1;
    }
  }
  const int byte = buffer_[position_];
  if (byte == kEndOfInput) {
    ended_ = true;  // never taken: nothing behind it is read
    ended_at_ctrl_z_ = true;
    return -1;
  }
  return byte;
}

bool LayoutReader::TakeLine(std::string* line, std::size_t max_size) {
  std::size_t taken = 0;
  passed_the_end_ = PeekByte() < 0;
  for (;;) {
    if (PeekByte() < 0) return true;
    // The run of ordinary bytes up to the next CR, LF or byte 26 goes in one piece.
    const std::uint8_t* const start = buffer_.get() + position_;
    const std::uint8_t* const end = buffer_.get() + filled_;
    const std::uint8_t* const stop = LineStop(start, end);
    const auto run = static_cast<std::size_t>(stop - start);
    if (run > max_size - taken) {
      // Nothing after this is read: a line too long, or endless, costs no more time or memory.
      if (line != nullptr) line->clear();
      ended_ = true;
      return false;
    }
    taken += run;
    if (line != nullptr) line->append(reinterpret_cast<const char*>(start), run);
    position_ += run;
    const int byte = PeekByte();
    if (byte == '\n') {
      ++position_;
      return true;
    }
    if (byte == '\r') {
      ++position_;
      if (PeekByte() == '\n') ++position_;
      return true;
    }
    // Otherwise the chunk ran out (read on) or the input ended (PeekByte says so above).
  }
}

std::optional<std::string_view> LayoutReader::ReadLine(std::string& storage, std::size_t max_size) {
  if (!ended_ && position_ < filled_) {
    const std::uint8_t* const buffer = buffer_.get();
    const std::size_t position = position_;
    const std::size_t filled = filled_;
    const auto stop =
        static_cast<std::size_t>(LineStop(buffer + position, buffer + filled) - buffer);
    // The line can be handed out in place when its end is settled without reading on: an LF,
    // byte 26, or a CR with the next byte in the buffer too. (Reading on would overwrite it.)
    if (stop != filled && (buffer[stop] != '\r' || stop + 1 != filled) &&
        stop - position <= max_size) {
      // A byte 26 that ends the input where a line would begin leaves no line.
      passed_the_end_ = buffer[stop] == kEndOfInput && stop == position;
      if (buffer[stop] == kEndOfInput) {
        ended_ = true;
        ended_at_ctrl_z_ = true;
        position_ = stop;
      } else {
        position_ = stop + (buffer[stop] == '\r' && buffer[stop + 1] == '\n' ? 2 : 1);
      }
      return std::string_view(reinterpret_cast<const char*>(buffer + position), stop - position);
    }
  }
  storage.clear();
  if (!TakeLine(&storage, max_size)) return std::nullopt;
  return std::string_view(storage);
}

std::optional<std::int64_t> ParseLayoutNumber(std::string_view text, std::size_t* end_at) {
  std::int64_t number = 0;
  bool found = false;
  const char* const stop = ReadNumber(text.data(), text.data() + text.size(), number, found);
  if (!found) return std::nullopt;
  if (end_at != nullptr) *end_at = static_cast<std::size_t>(stop - text.data());
  return number;
}

namespace {

// Where the key of any kind that ends at the "=" at `equals` begins, no earlier than
// `text_begin`: the longest of kAnyKey that the bytes up to it end with. Spelled out for the
// keys kAnyKey lists ("xd=" and "yd=", then a letter and "=", then "=" alone), since it runs
// once for each value of a file; held to the list while compiling (below), and by
// LayoutReaderTest.
constexpr const char* KeyStart(const char* text_begin, const char* equals) {
  const std::size_t room = static_cast<std::size_t>(equals - text_begin);
  if (room == 0) return equals;
  const char last = equals[-1];
  if (last == 'd')
    return room >= 2 && (equals[-2] == 'x' || equals[-2] == 'y') ? equals - 2 : equals;
  return last == 'x' || last == 'y' || last == 'w' || last == 'h' || last == 'v' ? equals - 1
                                                                                 : equals;
}

// KeyStart as kAnyKey says it, by a search of the list.
constexpr const char* ListedKeyStart(const char* text_begin, const char* equals) {
  for (const std::string_view key : kAnyKey) {  // the longest first
    const std::size_t lead = key.size() - 1;
    if (static_cast<std::size_t>(equals - text_begin) >= lead &&
        std::string_view(equals - lead, lead) == key.substr(0, lead)) {
      return equals - lead;
    }
  }
  return equals;
}

// Whether KeyStart agrees with the list before every "=" behind up to three of the letters keys
// are made of, or another.
constexpr bool KeyStartFollowsTheList() {
  constexpr char kLetters[] = {'x', 'y', 'd', 'w', 'h', 'v', 'a'};
  constexpr int kCount = static_cast<int>(std::size(kLetters));
  char text[4] = {};
  for (int length = 0, texts = 1; length <= 3; ++length, texts *= kCount) {
    for (int n = 0; n < texts; ++n) {
      for (int i = 0, rest = n; i < length; ++i, rest /= kCount) text[i] = kLetters[rest % kCount];
      text[length] = '=';
      if (KeyStart(text, text + length) != ListedKeyStart(text, text + length)) return false;
    }
  }
  return true;
}
static_assert(KeyStartFollowsTheList(), "KeyStart must find the keys kAnyKey lists");

}  // namespace

const char* ValueTextEnd(const char* begin, const char* end) {
  const char* const equals = FindByte(begin, end, '=');
  return equals == end ? end : KeyStart(begin, equals);
}

KeyedLine::KeyedLine(std::string_view line, const LineKeys& keys) : line_(line), keys_(keys) {
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  const std::size_t count = keys.size();
  const char* equals = FindByte(begin, end, '=');
  if (equals != end && keys.EndsAt(0, begin, equals) && ReadAsWritten(equals, end)) return;
  // Else nearly every line still holds its keys in their order, each "=" the next key's: read
  // straight along, with no bookkeeping, while that holds. What ReadAnyOrder would do, faster.
  for (std::size_t i = 0; i < count; ++i) {
    if (equals == end || !keys.EndsAt(i, begin, equals)) {
      in_order_ = false;
      ReadAnyOrder();
      return;
    }
    Found& own = found_[i];
    own.equals = equals;
    // The number's bytes hold no "=": the next one is the first after the key's.
    equals = NextEquals(Read(own, end), end);
    SetTextEnd(own, equals);
  }
}

// What the rest of the reading would find on such a line, found straight: the number ends
// before the blank or the next key, which is the first "=" after it, and the value text ends
// where that key begins (KeyStart agrees, as checked); the last value's text at the line's end.
// Twelve digits cannot reach kLayoutNumberTooLarge, so no bound is kept while reading them.
bool KeyedLine::ReadAsWritten(const char* equals, const char* const end) {
  const std::size_t count = keys_.size();
  for (std::size_t i = 0;; ++i) {
    const char* at = equals + 1;
    while (at != end && *at == ' ') ++at;
    const char* const first = at;
    std::uint64_t value = 0;
    for (; at != end; ++at) {
      const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    if (at == first || at - first > 12) return false;
    Found& own = found_[i];
    own.equals = equals;
    own.stop = at;
    own.number = static_cast<std::int64_t>(value);
    own.has_number = true;
    const char* const next_key = at != end && *at == ' ' ? at + 1 : at;
    if (i + 1 == count) {
      if (next_key != end) return false;
      own.text_end = end;
      as_written_ = true;
      return true;
    }
    // The next key, up to three bytes, compared a byte at a time: a library call costs more.
    const std::string_view key = keys_[i + 1];
    if (static_cast<std::size_t>(end - next_key) < key.size()) return false;
    for (std::size_t k = 0; k < key.size(); ++k) {
      if (next_key[k] != key[k]) return false;
    }
    equals = next_key + key.size() - 1;
    own.text_end = KeyStart(own.equals + 1, equals);
    if (own.text_end != next_key) return false;
  }
}

void KeyedLine::ReadAnyOrder() {
  const std::size_t count = keys_.size();
  for (std::size_t i = 0; i < count; ++i) found_[i].equals = nullptr;
  const char* const begin = line_.data();
  const char* const end = begin + line_.size();
  std::size_t missing = count;
  Found* open = nullptr;     // the key found last, whose value text runs to the next "="
  std::size_t expected = 0;  // keys mostly come in order: the one after the last is tried first
  for (const char* equals = FindByte(begin, end, '='); equals != end;) {
    if (open != nullptr) {
      SetTextEnd(*open, equals);
      open = nullptr;
      if (missing == 0) return;
    }
    const char* next = equals + 1;
    std::size_t i = expected;
    if (!keys_.EndsAt(i, begin, equals)) {
      for (i = 0; i < count && !keys_.EndsAt(i, begin, equals); ++i) {
      }
    }
    if (i < count && found_[i].equals == nullptr) {
      expected = i + 1 < count ? i + 1 : i;
      Found& own = found_[i];
      own.equals = equals;
      --missing;
      open = &own;
      // The number's bytes hold no "=": the search goes on where its reading stopped.
      next = std::max(next, Read(own, end));
    }
    equals = NextEquals(next, end);
  }
  if (open != nullptr) SetTextEnd(*open, end);
}

void KeyedLine::SetTextEnd(Found& found, const char* next_equals) const {
  const char* const end = line_.data() + line_.size();
  found.text_end = next_equals == end ? end : KeyStart(found.equals + 1, next_equals);
  // Its number was read up to the line's end: read again up to here where the reading went
  // beyond ("x= xd= 1" has no number behind "x=", not the hexadecimal "xd").
  if (found.text_end < found.stop) Read(found, found.text_end);
}

const char* KeyedLine::Read(Found& found, const char* end) {
  found.stop = ReadNumber(found.equals + 1, end, found.number, found.has_number);
  return found.stop;
}

}  // namespace quorvel
