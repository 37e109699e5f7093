// The reading side of the layout file: lines, keys and numbers.
#ifndef QUORVEL_LAYOUT_LAYOUT_READER_H_
#define QUORVEL_LAYOUT_LAYOUT_READER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout_keys.h"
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
  // Reads `file`, from where it stands.
  explicit LayoutReader(std::unique_ptr<SequentialFile> file);

  FileIdentity Identity() const { return file_->Identity(); }

  // The next line, without its line end, and without a copy where it can: a view of the line in the
  // reader's own buffer when the line lies whole in it, or else of the line gathered into
  // `storage`. The view holds until the next read. A line longer than `max_size` bytes gives
  // nothing, and the reading stops there: the input counts as ended, and every later line is empty.
  // So what a line costs is bounded in memory and in time whatever the file holds, an endless one
  // (/dev/zero) included.
  std::optional<std::string_view> ReadLine(std::string& storage,
                                           std::size_t max_size = kNoLineLimit);
  static constexpr std::size_t kNoLineLimit = ~std::size_t{0};

  // Passes over one line, under the limit of ReadLine: false when it is longer than `max_size`
  // bytes, and the input then ends as it does there.
  bool SkipLine(std::size_t max_size) { return TakeLine(nullptr, max_size); }

  // Whether the line last read or passed over lay past the end of the input: the file holds no
  // such line (an empty line that ends in its line end is one).
  bool PassedTheEnd() const { return passed_the_end_; }

  // Whether the input ended at a byte 26 (Ctrl-Z, which ends a text on DOS) rather than at the
  // file's end: the bytes after it, if any, are never read.
  bool EndedAtCtrlZ() const { return ended_at_ctrl_z_; }

  // Whether the file's start shows that it holds no text at all: a program ("MZ" first), or a
  // NUL byte in its first read (kReadChunkSize bytes of a file; of a UTF-16 text, as its
  // characters read). Asked before the first line; reads the first chunk when none is read yet.
  bool StartsAsNoText();

  // Passes over the UTF-8 byte-order mark (EF BB BF) the file may begin with, which is also how
  // a UTF-16 file's mark reads: the mark is then part of no line, and counts in no line's length.
  // Asked before the first line.
  void PassByteOrderMark();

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
  bool passed_the_end_ = false;
  bool ended_at_ctrl_z_ = false;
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
  std::string_view text;       // the value's text: from the key to where the next key of any
                               // kind begins, or to the line's end (ValueTextEnd)
  std::size_t number_end = 0;  // where the number ends in `text`, when found
  std::string_view after;      // the rest of the line after `text`: empty, or a key first
};

// Where the value text that starts at `begin` (right after its key) ends: where the first key of
// any kind (kAnyKey) after it begins, or at `end`. Every key ends in "=" and holds no other, so
// that is the first "=" after `begin`, less the letters of a key that end there. A text that
// begins with a key is empty: "x= xd= 12", "v=xd=5" and "y= xd=1" hold no number behind "x=",
// "v=" and "y=", and "0xd=5" reads as 0, never as the hexadecimal "xd" or "0xd".
const char* ValueTextEnd(const char* begin, const char* end);

// The keys a line is read by, in column order, made ready for KeyedLine. Each ends in "=", holds
// no other "=" and at most two bytes before it (as all the layout file's keys do), and no key
// ends another ("d=" and "xd="): so an "=" ends one key at most, and the bytes before it tell
// which. Others are refused with std::invalid_argument (when made while compiling: the build
// stops).
class LineKeys {
 public:
  static constexpr std::size_t kMostKeys = 4;

  constexpr LineKeys() = default;
  constexpr explicit LineKeys(std::span<const std::string_view> keys) : count_(keys.size()) {
    if (keys.empty() || keys.size() > kMostKeys) throw std::invalid_argument("1 to 4 keys");
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string_view key = keys[i];
      if (key.empty() || key.size() > 3 || key.find('=') != key.size() - 1) {
        throw std::invalid_argument("a key is up to two bytes and \"=\"");
      }
      for (std::size_t j = 0; j < keys.size(); ++j) {
        if (j != i && keys[j].ends_with(key)) throw std::invalid_argument("a key ends another");
      }
      keys_[i] = key;
      leads_[i] = static_cast<std::uint8_t>(key.size() - 1);
      if (key.size() >= 2) last_[i] = key[key.size() - 2];
      if (key.size() == 3) first_[i] = key[0];
    }
  }

  std::size_t size() const { return count_; }
  std::string_view operator[](std::size_t i) const { return keys_[i]; }

  // Whether key `i` ends at the "=" at `equals`, on a line that begins at `begin`.
  bool EndsAt(std::size_t i, const char* begin, const char* equals) const {
    const std::size_t lead = leads_[i];
    if (static_cast<std::size_t>(equals - begin) < lead) return false;
    return lead == 0 || (equals[-1] == last_[i] && (lead == 1 || equals[-2] == first_[i]));
  }

 private:
  std::array<std::string_view, kMostKeys> keys_{};
  std::array<char, kMostKeys> last_{};   // the byte before "="
  std::array<char, kMostKeys> first_{};  // the one before that, for a key of three bytes
  std::array<std::uint8_t, kMostKeys> leads_{};
  std::size_t count_ = 0;
};

// The numbers behind the keys of one line, each read whole from its value's text (ValueTextEnd)
// where the key first occurs, in one pass: the line's "=" bytes are found in order,
// each tells which key ends there, and a key's number is read where the key first occurs, the
// search for the next "=" going on where the number ends. So every byte from the line's first
// "=" to its last value is looked at about once, whatever the number of keys.
//
// Value(i) is what a search of `line` for keys[i] finds (tests/support/keyed_value.h): a number,
// which holds no "=", never hides the "=" that ends its text. Holds views of `line` and `keys`,
// which must outlive it.
class KeyedLine {
 public:
  KeyedLine(std::string_view line, const LineKeys& keys);

  std::string_view Line() const { return line_; }

  KeyedNumber Value(std::size_t i) const {
    const Found& found = found_[i];
    if (found.equals == nullptr) return {KeyedNumber::Status::kKeyMissing, 0, {}, 0, {}};
    const char* const text_begin = found.equals + 1;
    const std::string_view text(text_begin, static_cast<std::size_t>(found.text_end - text_begin));
    const std::string_view after(
        found.text_end, static_cast<std::size_t>(line_.data() + line_.size() - found.text_end));
    if (!found.has_number) return {KeyedNumber::Status::kNoNumber, 0, text, 0, after};
    return {KeyedNumber::Status::kFound, found.number, text,
            static_cast<std::size_t>(found.stop - text_begin), after};
  }
  // Value(i)'s number, when it has one (a key missing has none): what the patch needs alone.
  std::optional<std::int64_t> Number(std::size_t i) const {
    const Found& found = found_[i];
    if (found.equals == nullptr || !found.has_number) return std::nullopt;
    return found.number;
  }
  // Whether every key surely stands on the line once only: they stand in column order, and each
  // value's text runs to the next key, the last one's to the line's end, so no other key of any
  // kind follows the first. False calls for a closer look (a key may stand twice).
  // (Read in order, each value's text ends where the next key begins: only the last is asked.)
  bool KeysInOrderAlone() const {
    return in_order_ && found_[keys_.size() - 1].text_end == line_.data() + line_.size();
  }
  // Whether the line stands as the export writes value lines, which is nearly every line: each
  // key in order, then blanks and a decimal number of up to twelve digits, then at most one blank
  // before the next key or the line's end. Every value is then plainly typed (PlainlyTyped in
  // layout_check.h) and KeysInOrderAlone holds: nothing to warn of.
  bool AsWritten() const { return as_written_; }
  // Where keys[i] first occurs on the line, or npos.
  std::size_t KeyAt(std::size_t i) const {
    return found_[i].equals == nullptr
               ? std::string_view::npos
               : static_cast<std::size_t>(found_[i].equals - line_.data()) + 1 - keys_[i].size();
  }

 private:
  // Of the keys [0, keys_.size()) only: the rest is never set.
  struct Found {
    const char* equals;  // the "=" of the key's first occurrence; null for a key missing
    // Set with `equals`:
    const char* text_end;  // where its value text ends (ValueTextEnd)
    const char* stop;      // the byte its number's reading stopped at, which ends the number
    std::int64_t number;
    bool has_number;
  };

  // The reading of a line as the export writes it (AsWritten), its first key's "=" at `equals`:
  // false, with nothing found that counts, for any other line.
  bool ReadAsWritten(const char* equals, const char* end);
  // The reading of a line whose keys are not met in order, each "=" the next key's.
  void ReadAnyOrder();
  // Ends `found`'s value text where the key that ends at `next_equals` begins (the line's end
  // when that is the end), the first "=" after its own.
  void SetTextEnd(Found& found, const char* next_equals) const;
  // Reads the number behind `found`'s key, up to `end`; returns the byte the reading stopped at.
  static const char* Read(Found& found, const char* end);

  std::string_view line_;
  const LineKeys& keys_;
  std::array<Found, LineKeys::kMostKeys> found_;  // not cleared beyond keys_.size()
  bool in_order_ = true;  // each key met in column order, each "=" the next key's
  bool as_written_ = false;
};

}  // namespace quorvel

#endif  // QUORVEL_LAYOUT_LAYOUT_READER_H_
