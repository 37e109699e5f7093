// The reading side of the layout file: lines, keys and numbers.
#ifndef QUORVEL_LAYOUT_LAYOUT_READER_H_
#define QUORVEL_LAYOUT_LAYOUT_READER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace quorvel {

// Hands out a layout file's lines front to back, as bytes without any conversion.
//
// CR LF, CR alone and LF alone each end a line, so files saved by any editor read alike. Byte 26
// ends the input where it stands (the line in progress ends before it); so does the file's end,
// and the last line needs no line end. Past the end every line is empty and reading on is no
// failure. File errors raise EInOutError at once.
//
// A file that begins with a UTF-16 byte-order mark (FF FE or FE FF) is read as the text it holds,
// handed out as UTF-8 (the mark as EF BB BF, as a UTF-8 file's own mark): the characters of keys,
// numbers and line ends are the same bytes whichever way the file was saved.
class LayoutReader {
 public:
  // The file is read this much at a time: a layout file takes three reads. A small buffer costs
  // a couple of system calls more than one that takes the whole file, and saves more than that
  // in memory the system must first hand to the process, page by page.
  static constexpr std::size_t kReadChunkSize = 8 * 1024;

  // Opens the existing file `path` for reading.
  LayoutReader(Env& env, const std::string& path);

  FileIdentity Identity() const { return file_->Identity(); }

  // The next line, of any length, without its line end.
  std::string ReadLine();
  // The same without a copy where it can: a view of the line in the reader's own buffer when
  // the line lies whole in it, or else of the line gathered into `storage`. The view holds until
  // the next read. A line longer than `max_size` bytes gives nothing, and the reading stops
  // there: the input counts as ended, and every later line is empty. So what a line costs is
  // bounded in memory and in time whatever the file holds, an endless one (/dev/zero) included.
  std::optional<std::string_view> ReadLine(std::string& storage,
                                           std::size_t max_size = kNoLineLimit);
  static constexpr std::size_t kNoLineLimit = ~std::size_t{0};

  // Reads `count` lines and keeps nothing of them, however long they are.
  void SkipLines(int count);
  // Passes over one line, under the limit of ReadLine: false when it is longer than `max_size`
  // bytes, and the input then ends as it does there.
  bool SkipLine(std::size_t max_size) { return TakeLine(nullptr, max_size); }

  void Close() { file_->Close(); }

 private:
  // The next byte without taking it, or -1 when the input has ended.
  int PeekByte();
  // Reads the next chunk into the buffer; the first read also looks for a UTF-16 mark.
  void Fill();
  void ReadUtf16IfMarked();
  // Takes the rest of the current line, appending it to `line` unless that is null; returns
  // false, and ends the input, as soon as the line proves longer than `max_size` bytes.
  bool TakeLine(std::string* line, std::size_t max_size = kNoLineLimit);

  std::unique_ptr<SequentialFile> file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  bool started_ = false;
};

// The number that `text` begins with, or nothing when it holds none.
//
// Blanks (byte 32 only) are passed over; then an optional sign "-" or "+" followed by decimal
// digits; or, without a sign, "$", "x", "X", "0x" or "0X" and hexadecimal digits (either case);
// or decimal digits, leading zeros allowed. The number ends at the first byte that is not a
// digit of its base, and what follows is ignored. A number too large for any cell is returned
// as kLayoutNumberTooLarge (negated for "-"), so it can still be told apart from every value
// that fits.
// When `end` is given, it is set to where the number's last digit ends in `text`.
inline constexpr std::int64_t kLayoutNumberTooLarge = std::int64_t{1} << 40;
std::optional<std::int64_t> ParseLayoutNumber(std::string_view text, std::size_t* end = nullptr);

// What stands behind a key on a line.
struct KeyedNumber {
  enum class Status { kFound, kKeyMissing, kNoNumber };
  Status status;
  std::int64_t value = 0;
  std::string_view text;       // the value's text, from the key to the next key or the line's end
  std::size_t number_end = 0;  // where the number ends in `text`, when found
};

// The number behind the first occurrence of `key` in `line`, read whole. The value's text runs
// from the key up to the next occurrence of `next_key` (when one is given) or the line's end, so
// a key with nothing but blanks behind it has no number even when the next key would read as a
// hexadecimal one ("x= xd= 12").
KeyedNumber KeyedValue(std::string_view line, std::string_view key, std::string_view next_key = {});

// KeyedValue for several keys of one line: the line is looked through once, for its "=" bytes,
// and keys ending in "=" (all the layout file's do) are then found by those places alone.
// Holds a view of `line`, which must outlive it.
class KeyedLine {
 public:
  explicit KeyedLine(std::string_view line);

  // The same as KeyedValue(line, key, next_key).
  KeyedNumber Value(std::string_view key, std::string_view next_key = {}) const;

 private:
  // Where `key` first occurs at or after `from`, or npos.
  std::size_t Find(std::string_view key, std::size_t from) const;

  std::string_view line_;
  std::array<std::uint32_t, 16> equals_;  // the places of the first "=" bytes, in order
  std::size_t count_ = 0;
  // False when the line holds more "=" than equals_ takes, or is too long for its places:
  // then keys are found by a plain search.
  bool all_equals_ = true;
};

}  // namespace quorvel

#endif  // QUORVEL_LAYOUT_LAYOUT_READER_H_
