// The layout line reader and number parsing on arbitrary bytes: no crash, no undefined
// behaviour, no line that holds a line end or byte 26, numbers within their saturation bound;
// lines read in place the same as lines copied (and, under a length limit, refused exactly when
// longer, the reading stopping there), and the keys of each kind of line found, in one pass, and
// their numbers read as the plain reading from the file's rules (plain_reading.h) reads them; a
// line read as the export writes it (KeyedLine::AsWritten) has nothing to warn of.
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "layout/layout_check.h"
#include "layout/layout_reader.h"
#include "plain_reading.h"
#include "support/memory_env.h"

using quorvel::kLayoutNumberTooLarge;
using quorvel::ParseLayoutNumber;

// The harness needs no coverage of its own: only the tool's code should guide the fuzzer. (Kept
// out of line, so that the coverage pass, which runs after inlining, leaves it alone.)
#define QUORVEL_HARNESS __attribute__((no_sanitize("coverage"), noinline))

namespace {

// The tool's number of `text` is the plain reading's, and ends where it does.
QUORVEL_HARNESS void CheckNumber(std::string_view text) {
  std::size_t end = 0;
  const std::optional<std::int64_t> number = ParseLayoutNumber(text, &end);
  const std::optional<plain::Number> expected = plain::ReadNumber(text);
  FUZZ_CHECK(number.has_value() == expected.has_value());
  if (!number) return;
  FUZZ_CHECK(*number == expected->value && end == expected->end);
  FUZZ_CHECK(*number >= -kLayoutNumberTooLarge && *number <= kLayoutNumberTooLarge);
}

// What KeyedLine must give for `key`, by the plain reading.
QUORVEL_HARNESS quorvel::KeyedNumber PlainKeyedValue(std::string_view line, std::string_view key) {
  using Status = quorvel::KeyedNumber::Status;
  const std::optional<std::string_view> text = plain::ValueText(line, key);
  if (!text) return {Status::kKeyMissing, 0, {}, 0, {}};
  const std::string_view after(
      text->data() + text->size(),
      static_cast<std::size_t>(line.data() + line.size() - (text->data() + text->size())));
  const std::optional<plain::Number> number = plain::ReadNumber(*text);
  if (!number) return {Status::kNoNumber, 0, *text, 0, after};
  return {Status::kFound, number->value, *text, number->end, after};
}

// Hands out a file's bytes one at a time, so that the reader gathers every line in storage:
// the copying reading that the in-place one is held to.
class OneByteAtATime final : public quorvel::SequentialFile {
 public:
  explicit OneByteAtATime(std::unique_ptr<quorvel::SequentialFile> file) : file_(std::move(file)) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    return file_->Read(data, size == 0 ? 0 : 1);
  }
  quorvel::FileIdentity Identity() const override { return file_->Identity(); }
  void CopyOver(const std::string& to) override { file_->CopyOver(to); }
  void Close() override { file_->Close(); }

 private:
  std::unique_ptr<quorvel::SequentialFile> file_;
};

// Passes over `count` lines, however long.
QUORVEL_HARNESS void SkipLines(quorvel::LayoutReader& reader, int count) {
  for (int i = 0; i < count; ++i) reader.SkipLine(quorvel::LayoutReader::kNoLineLimit);
}

}  // namespace

extern "C" QUORVEL_HARNESS int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvel::testing::MemoryEnv env;
  env.files["layout.txt"].assign(data, data + size);
  quorvel::LayoutReader reader(std::make_unique<OneByteAtATime>(env.OpenForReading("layout.txt")));
  quorvel::LayoutReader viewing(env, "layout.txt");
  std::string storage;
  // Every other input is read in place under a length limit as well.
  const std::size_t limit = size % 2 == 0 ? 40 : quorvel::LayoutReader::kNoLineLimit;
  bool stopped = false;  // by a line over the limit: every later line is empty
  for (int i = 0; i < 600; ++i) {
    if (i % 7 == 3) {
      SkipLines(reader, 2);
      SkipLines(viewing, 2);
      continue;
    }
    std::string copied;
    const std::string line(reader.ReadLine(copied).value());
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
    // The keys of one kind of line on each line, another kind on the next, as KeyedLine reads
    // them in one pass: each value as a plain search of each key and the next finds it.
    static constexpr std::string_view kText[] = {"x=", "xd=", "y=", "yd="};
    static constexpr std::string_view kPosition[] = {"x=", "y="};
    static constexpr std::string_view kSize[] = {"w=", "h="};
    static constexpr std::string_view kSingle[] = {"v="};
    static constexpr std::string_view kDataScreen[] = {"="};
    static constexpr std::string_view kOutOfOrder[] = {"yd=", "x=", "y=", "xd="};
    static const quorvel::LineKeys kKeySets[] = {
        quorvel::LineKeys(kText),   quorvel::LineKeys(kPosition),   quorvel::LineKeys(kSize),
        quorvel::LineKeys(kSingle), quorvel::LineKeys(kDataScreen), quorvel::LineKeys(kOutOfOrder)};
    const quorvel::LineKeys& keys = kKeySets[i % std::size(kKeySets)];
    const quorvel::KeyedLine keyed(line, keys);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const quorvel::KeyedNumber found = keyed.Value(k);
      const quorvel::KeyedNumber plain = PlainKeyedValue(line, keys[k]);
      FUZZ_CHECK(found.status == plain.status && found.value == plain.value);
      // The value's text is the same stretch of the line, and the number ends where it does.
      FUZZ_CHECK(found.text.data() == plain.text.data() && found.text.size() == plain.text.size());
      FUZZ_CHECK(found.after.data() == plain.after.data() &&
                 found.after.size() == plain.after.size());
      FUZZ_CHECK(found.number_end == plain.number_end);
      FUZZ_CHECK(keyed.Number(k) == (found.status == quorvel::KeyedNumber::Status::kFound
                                         ? std::optional(found.value)
                                         : std::nullopt));
      FUZZ_CHECK(keyed.KeyAt(k) == line.find(keys[k]));
      if (found.status == quorvel::KeyedNumber::Status::kFound) {
        FUZZ_CHECK(found.value >= -kLayoutNumberTooLarge && found.value <= kLayoutNumberTooLarge);
      }
      // A line read as the export writes it has nothing to warn of.
      if (keyed.AsWritten()) {
        FUZZ_CHECK(found.status == quorvel::KeyedNumber::Status::kFound &&
                   quorvel::PlainlyTyped(found));
      }
    }
    if (keyed.AsWritten()) FUZZ_CHECK(keyed.KeysInOrderAlone());
  }
  reader.Close();
  viewing.Close();
  CheckNumber(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
