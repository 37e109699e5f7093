#include "layout/layout_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "base/failure.h"
#include "support/env_wrapper.h"
#include "support/keyed_value.h"
#include "support/scratch.h"

namespace quorvel {
namespace {

using testing::EnvWrapper;
using testing::KeyedValue;

// The system's files, read one byte at a time, as a slow pipe may hand them out.
class OneByteEnv final : public EnvWrapper {
 public:
  OneByteEnv() : EnvWrapper(DefaultEnv()) {}
  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override {
    return std::make_unique<OneByteFile>(target().OpenForReading(path));
  }

 private:
  class OneByteFile final : public SequentialFile {
   public:
    explicit OneByteFile(std::unique_ptr<SequentialFile> base) : base_(std::move(base)) {}
    std::size_t Read(std::uint8_t* data, std::size_t size) override {
      return base_->Read(data, std::min<std::size_t>(size, 1));
    }
    FileIdentity Identity() const override { return base_->Identity(); }
    void CopyOver(const std::string& to) override { base_->CopyOver(to); }
    void Close() override { base_->Close(); }

   private:
    std::unique_ptr<SequentialFile> base_;
  };
};

// The next line of `reader`, as a string, read without a limit.
std::string NextLine(LayoutReader& reader) {
  std::string storage;
  return std::string(reader.ReadLine(storage).value());
}

// Passes over `count` lines, however long.
void SkipLines(LayoutReader& reader, int count) {
  for (int i = 0; i < count; ++i) reader.SkipLine(LayoutReader::kNoLineLimit);
}

// The lines a reader hands out for `content`, asking for `count` of them. Both ways of reading
// a line must agree: as a copy (read a byte at a time, so that every line is gathered in
// storage), and as a view in place where the reader can.
std::vector<std::string> LinesOf(const std::string& content, int count, Env& env = DefaultEnv()) {
  const testing::ScratchDir dir;
  testing::WriteFile(dir / "layout.txt", content);
  OneByteEnv one_byte;
  LayoutReader copying(one_byte, (dir / "layout.txt").string());
  LayoutReader viewing(env, (dir / "layout.txt").string());
  std::vector<std::string> lines;
  std::string storage;
  for (int i = 0; i < count; ++i) {
    lines.push_back(NextLine(copying));
    EXPECT_EQ(viewing.ReadLine(storage), std::optional<std::string_view>(lines.back()))
        << "line " << i + 1;
  }
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LayoutReaderTest, LineEnds) {
  const std::pair<std::string, Lines> cases[] = {
      {"a\r\nb\r\n", {"a", "b", ""}},   {"a\rb\r", {"a", "b", ""}},  // CR alone
      {"a\nb\n", {"a", "b", ""}},                                    // LF alone
      {"a\r\rb\n", {"a", "", "b"}},                                  // CR CR
      {"a\r\r\nb", {"a", "", "b"}},      // CR CR LF: the line, then one empty line
      {"a\n\rb", {"a", "", "b"}},        // LF then CR: two ends
      {"a\r\nlast", {"a", "last", ""}},  // no line end after the last line
      {"\r\n\r\nx", {"", "", "x"}},     {"", {"", "", ""}},
  };
  for (const auto& [content, lines] : cases) {
    EXPECT_EQ(LinesOf(content, static_cast<int>(lines.size())), lines) << content;
  }
}

// Each line end, and byte 26, at every place in the first 40 bytes of a line: the search takes
// sixteen bytes a step, then the rest one by one.
TEST(LayoutReaderTest, AStopIsFoundWhereverItStands) {
  for (const std::string stop : {"\r", "\n", "\r\n", "\x1A"}) {
    for (std::size_t length = 0; length <= 40; ++length) {
      const std::string line(length, 'a');
      const Lines expected =
          stop == "\x1A" ? Lines{line, ""} : Lines{line, std::string(length / 2, 'b')};
      EXPECT_EQ(LinesOf(line + stop + std::string(length / 2, 'b') + stop, 2), expected)
          << length << " bytes before byte " << int{stop.back()};
    }
  }
}

TEST(LayoutReaderTest, Byte26EndsTheInput) {
  EXPECT_EQ(LinesOf("one\r\ntw\x1Ao\r\nthree\r\n", 4), (Lines{"one", "tw", "", ""}));
  EXPECT_EQ(LinesOf("one\r\x1A\nx", 3), (Lines{"one", "", ""}));
}

// Whether a byte 26 ended the input, or the file's end did: the same whichever way the lines are
// read (a byte at a time, so gathered in storage, or in place), and wherever the byte stands.
TEST(LayoutReaderTest, SaysWhetherByte26EndedTheInput) {
  const std::string edge(LayoutReader::kReadChunkSize - 1, 'a');
  const std::pair<std::string, bool> cases[] = {
      {"one\r\ntw\x1Ao\r\nthree\r\n", true}, {"one\r\n\x1A", true}, {"\x1A", true},
      {edge + "\x1A" + "b", true},           {"one\r\ntwo", false}, {"", false},
  };
  for (const auto& [content, ended_at_26] : cases) {
    const testing::ScratchDir dir;
    testing::WriteFile(dir / "layout.txt", content);
    OneByteEnv one_byte;
    LayoutReader copying(one_byte, (dir / "layout.txt").string());
    LayoutReader viewing(DefaultEnv(), (dir / "layout.txt").string());
    std::string storage;
    for (int i = 0; i < 4; ++i) {
      copying.ReadLine(storage);
      viewing.ReadLine(storage);
    }
    EXPECT_EQ(copying.EndedAtCtrlZ(), ended_at_26) << content.size() << " bytes, a byte at a time";
    EXPECT_EQ(viewing.EndedAtCtrlZ(), ended_at_26) << content.size() << " bytes";
  }
}

TEST(LayoutReaderTest, ReadingPastTheEndGivesEmptyLines) {
  const Lines lines = LinesOf("only\r\n", 11);
  EXPECT_EQ(lines[0], "only");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], "");
}

TEST(LayoutReaderTest, LongLinesWholeAndAcrossReadChunks) {
  const std::string six_hundred(600, 'q');
  const std::string huge(3 * LayoutReader::kReadChunkSize + 5, 'z');  // longer than a read
  EXPECT_EQ(LinesOf(six_hundred + "\r\n" + huge + "\r" + "\nnext", 3),
            (Lines{six_hundred, huge, "next"}));
}

TEST(LayoutReaderTest, ALineLongerThanTheLimitEndsTheReading) {
  const testing::ScratchDir dir;
  const std::string huge(3 * LayoutReader::kReadChunkSize + 5, 'z');
  const std::pair<std::string, std::vector<std::optional<std::string_view>>> cases[] = {
      {"ten bytes!\r\neleven byte\r\nnext\r\n", {"ten bytes!", std::nullopt, "", ""}},
      {"ten bytes!\r\n" + huge + "\nafter", {"ten bytes!", std::nullopt, "", ""}},
  };
  for (const auto& [content, expected] : cases) {
    testing::WriteFile(dir / "layout.txt", content);
    LayoutReader reader(DefaultEnv(), (dir / "layout.txt").string());
    std::string storage;
    for (const std::optional<std::string_view>& line : expected) {
      EXPECT_EQ(reader.ReadLine(storage, 10), line);
      EXPECT_LE(storage.capacity(), 64u) << "a long line is not gathered";
    }
  }
  testing::WriteFile(dir / "layout.txt", "ten bytes!\r\neleven byte\r\nnext");
  LayoutReader skipping(DefaultEnv(), (dir / "layout.txt").string());
  EXPECT_TRUE(skipping.SkipLine(10));
  EXPECT_FALSE(skipping.SkipLine(10));
  EXPECT_EQ(NextLine(skipping), "");
}

// A file without end or line ends, as /dev/zero is: a line under a limit is given up after a
// bounded read, however it is read.
TEST(LayoutReaderTest, AnEndlessLineIsReadOnlyToTheLimit) {
  class EndlessEnv final : public EnvWrapper {
   public:
    EndlessEnv() : EnvWrapper(DefaultEnv()) {}
    std::size_t bytes_read = 0;
    std::unique_ptr<SequentialFile> OpenForReading(const std::string&) override {
      class Zeros final : public SequentialFile {
       public:
        explicit Zeros(std::size_t& read) : read_(read) {}
        std::size_t Read(std::uint8_t* data, std::size_t size) override {
          if (read_ > (std::size_t{1} << 30)) return 0;  // a bound for a broken reader
          std::fill(data, data + size, 0);
          read_ += size;
          return size;
        }
        FileIdentity Identity() const override { return {}; }
        void CopyOver(const std::string&) override { RaiseIoError(kCodeAccessDenied); }
        void Close() override {}

       private:
        std::size_t& read_;
      };
      return std::make_unique<Zeros>(bytes_read);
    }
  };
  for (const bool skip : {false, true}) {
    EndlessEnv env;
    LayoutReader reader(env, "endless");
    std::string storage;
    EXPECT_FALSE(skip ? reader.SkipLine(4096) : reader.ReadLine(storage, 4096).has_value());
    EXPECT_LE(env.bytes_read, 4096 + 2 * LayoutReader::kReadChunkSize) << skip;
    EXPECT_EQ(NextLine(reader), "");
  }
}

TEST(LayoutReaderTest, LineEndsAtTheEdgeOfAReadChunk) {
  // The line end's first byte ends the chunk.
  const std::string first(LayoutReader::kReadChunkSize - 1, 'a');
  EXPECT_EQ(LinesOf(first + "\r\nb", 2), (Lines{first, "b"}));  // CR LF split: one line end
  EXPECT_EQ(LinesOf(first + "\rb\r", 3), (Lines{first, "b", ""}));
  EXPECT_EQ(LinesOf(first + "\n\nb", 3), (Lines{first, "", "b"}));
  EXPECT_EQ(LinesOf(first + "\x1A" + "b", 2), (Lines{first, ""}));
  // The same after a short first line, so that the line at the edge is read in place.
  const std::string after_short(LayoutReader::kReadChunkSize - 5, 'c');  // CR last in the chunk
  EXPECT_EQ(LinesOf("ab\r\n" + after_short + "\r\nd", 3), (Lines{"ab", after_short, "d"}));
  EXPECT_EQ(LinesOf("ab\r\n" + after_short + "\rd\r", 3), (Lines{"ab", after_short, "d"}));
  // A CR LF that ends the chunk exactly.
  const std::string second(LayoutReader::kReadChunkSize - 2, 'a');
  EXPECT_EQ(LinesOf(second + "\r\nb\r\n", 3), (Lines{second, "b", ""}));
}

TEST(LayoutReaderTest, Utf16TextReadsAsItsUtf8) {
  const std::string mark = "\xEF\xBB\xBF";  // the byte-order mark, as UTF-8 gives it
  const std::string replacement = "\xEF\xBF\xBD";
  const std::u16string wide(5000, u'\u65E5');  // 15,000 bytes as UTF-8: chunks end mid-character
  std::string wide_utf8;
  for (std::size_t i = 0; i < wide.size(); ++i) wide_utf8 += "\xE6\x97\xA5";
  const std::pair<std::u16string, Lines> cases[] = {
      {u"banner\r\nx= 5\ny=7\rz", {mark + "banner", "x= 5", "y=7", "z", ""}},
      {u"caf\u00E9 \u65E5 \U0001F600", {mark + "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"}},
      // U+0A3D holds the byte of "=": it must not read as one.
      {u"x\u0A3D5",
       {mark + "x\xE0\xA8\xBD"
               "5"}},
      {std::u16string{u'a', 0xD800, u'b', 0xDC00, u'c', 0xD83D},
       {mark + "a" + replacement + "b" + replacement + "c" + replacement}},
      // The last character taken straight from its bytes, and the first that is not.
      {u"\u007F\u0080", {mark + "\x7F\xC2\x80"}},
      // A low surrogate with no high one before it is a character of its own, even before
      // another low one.
      {std::u16string{u'a', 0xDC00, 0xDC01, u'b'}, {mark + "a" + replacement + replacement + "b"}},
      {u"one\r\ntw\u001Ao\r\nthree", {mark + "one", "tw", ""}},  // byte 26 ends the input
      {wide + u"\r\nnext", {mark + wide_utf8, "next"}},
  };
  OneByteEnv one_byte;
  for (const auto& [text, lines] : cases) {
    for (const bool big_endian : {false, true}) {
      const std::string content = testing::Utf16WithMark(text, big_endian);
      const int count = static_cast<int>(lines.size());
      EXPECT_EQ(LinesOf(content, count), lines) << big_endian;
      EXPECT_EQ(LinesOf(content, count, one_byte), lines) << big_endian << ", a byte a read";
    }
  }
  // An odd last byte is half a character.
  EXPECT_EQ(LinesOf(testing::Utf16WithMark(u"ab", false) + "c", 1),
            (Lines{mark + "ab" + replacement}));
  // Only a mark at the start counts; a UTF-8 mark and a lone FF are bytes as they stand.
  EXPECT_EQ(LinesOf("x\r\n\xFF\xFEy\r\n", 2), (Lines{"x", "\xFF\xFEy"}));
  EXPECT_EQ(LinesOf(mark + "v=1", 1), (Lines{mark + "v=1"}));
  EXPECT_EQ(LinesOf("\xFF", 2, one_byte), (Lines{"\xFF", ""}));
}

// The UTF-8 byte-order mark is passed over whole however its bytes come, a byte a read from a
// pipe too; a start that is only like it stays as it is.
TEST(LayoutReaderTest, AByteOrderMarkIsPassedOverHoweverItComes) {
  const testing::ScratchDir dir;
  OneByteEnv one_byte;
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBFv=1\r\nx", "v=1"},
      {"\xEF\xBBv=1\r\n", "\xEF\xBBv=1"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF", "\xEF"},
  };
  for (Env* env : {&DefaultEnv(), static_cast<Env*>(&one_byte)}) {
    for (const auto& [content, first] : cases) {
      testing::WriteFile(dir / "layout.txt", content);
      LayoutReader reader(*env, (dir / "layout.txt").string());
      reader.PassByteOrderMark();
      EXPECT_EQ(NextLine(reader), first) << (env == &one_byte ? "a byte a read" : "whole");
    }
  }
}

TEST(LayoutReaderTest, SkipLinesKeepsNothingAndCountsLikeReadLine) {
  const testing::ScratchDir dir;
  testing::WriteFile(dir / "layout.txt", "1\r\n2\n3\r4\r\n5");
  LayoutReader reader(DefaultEnv(), (dir / "layout.txt").string());
  SkipLines(reader, 3);
  EXPECT_EQ(NextLine(reader), "4");
  SkipLines(reader, 10);
  EXPECT_EQ(NextLine(reader), "");
}

TEST(LayoutReaderTest, OpenFailures) {
  const testing::ScratchDir dir;
  const auto code_of = [](const std::string& path) {
    try {
      LayoutReader reader(DefaultEnv(), path);
    } catch (const EInOutError& failure) {
      return failure.Code();
    }
    return 0;
  };
  EXPECT_EQ(code_of((dir / "missing.txt").string()), 2);
  EXPECT_EQ(code_of((dir / "no-folder" / "x.txt").string()), 3);
  EXPECT_EQ(code_of(dir.path().string()), 5);  // a folder
}

struct NumberCase {
  std::string text;
  std::optional<std::int64_t> number;
};

TEST(ParseLayoutNumberTest, Table) {
  const NumberCase cases[] = {
      {"  7", 7},
      {" -5", -5},
      {"+12", 12},
      {"-9", -9},
      {"007", 7},
      {"$1F", 31},
      {"0x1", 1},
      {"x12", 18},
      {"5 a", 5},
      {"12.", 12},
      {"X7f", 127},
      {"0XfF", 255},
      {"255", 255},
      {"65535", 65535},
      {"-32768", -32768},
      {"0", 0},
      {"  0", 0},
      {"12abc", 12},
      {"-5x", -5},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+ 5", std::nullopt},
      {"-$5", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"abc", std::nullopt},
      {"\t5", std::nullopt},
      {"xg", std::nullopt},
      {"99999999999999999999999", kLayoutNumberTooLarge},
      {"-99999999999999999999999", -kLayoutNumberTooLarge},
  };
  for (const NumberCase& c : cases)
    EXPECT_EQ(ParseLayoutNumber(c.text), c.number) << '"' << c.text << '"';
}

TEST(KeyedValueTest, ReadsTheWholeNumberBehindTheKey) {
  using Status = KeyedNumber::Status;
  struct Case {
    std::string line;
    std::string key;
    Status status;
    std::int64_t value;
  };
  const std::string text_line = "Label..........................x=  5 xd= 12 y= 99 yd=  0";
  const Case cases[] = {
      {"LCD-Display Unit Y-Value.......v=123", "v=", Status::kFound, 123},
      {text_line, "x=", Status::kFound, 5},
      {text_line, "xd=", Status::kFound, 12},
      {text_line, "y=", Status::kFound, 99},
      {text_line, "yd=", Status::kFound, 0},
      {"Label..........................x=255 xd=255 y=255 yd=255", "x=", Status::kFound, 255},
      {"F1.............................x=65535 y=1234", "y=", Status::kFound, 1234},
      {"F1.............................x=65535 y=1234", "x=", Status::kFound, 65535},
      {"F1.............................x=5 y=7", "x=", Status::kFound, 5},
      {"F1.............................x=5 y=7", "y=", Status::kFound, 7},
      {"F1.............................x=12", "x=", Status::kFound, 12},
      {"F1.............................x= -5 y= 1", "x=", Status::kFound, -5},
      {"Data screen size top X.........v= 1", "=", Status::kFound, 1},
      {"Data screen size top X.........v=", "=", Status::kNoNumber, 0},
      {"Label..........................x= xd= 12", "x=", Status::kNoNumber, 0},
      {"Label..........................x=xd= 12", "x=", Status::kNoNumber, 0},
      {"Label..........................x=   ", "x=", Status::kNoNumber, 0},
      {"Label..........................xd= 12", "x=", Status::kKeyMissing, 0},
      {"", "v=", Status::kKeyMissing, 0},
      {"SVGA COCKPIT", "=", Status::kKeyMissing, 0},
      {"=x= 5", "x=", Status::kFound, 5},             // "=" first on the line
      {"a=1 xd=2 x=3 x=4", "x=", Status::kFound, 3},  // first of two
      {"x=7 y= 8 y=9", "x=", Status::kFound, 7},
      {"v=1=2", "=", Status::kFound, 1},
      // A value's text ends where a key of any kind begins, not only the next one in order: a
      // key is never read as a hexadecimal number.
      {"Y limit for screen data........v=xd=5", "v=", Status::kNoNumber, 0},
      {"Label..........................x=107 y= xd=251 yd=238", "y=", Status::kNoNumber, 0},
      {"Label..........................x=107 y= xd=251 yd=238", "xd=", Status::kFound, 251},
      {"Label..........................x=  1 xd= 2 y=0xd=5 yd= 4", "y=", Status::kFound, 0},
      {"Label..........................x=0xd=5", "x=", Status::kFound, 0},
      {"F1.............................x=$Ah=1", "x=", Status::kFound, 10},
      {"F1.............................x= 7=3", "x=", Status::kFound, 7},
      {"F1.............................x=v=3", "x=", Status::kNoNumber, 0},
      // More "=" than a line is looked through for: the keys are still found.
      {std::string(40, '=') + "x= 4 y= 2", "x=", Status::kFound, 4},
      {std::string(40, '=') + "x= 4 y= 2", "y=", Status::kFound, 2},
  };
  for (const Case& c : cases) {
    const KeyedNumber found = KeyedValue(c.line, c.key);
    EXPECT_EQ(found.status, c.status) << c.line << " / " << c.key;
    if (c.status == Status::kFound) {
      EXPECT_EQ(found.value, c.value) << c.line << " / " << c.key;
    }
  }
  // The text and the rest of the line part where the next key begins.
  const KeyedNumber cut = KeyedValue("x=107 y= xd=251", "y=");
  EXPECT_EQ(cut.text, " ");
  EXPECT_EQ(cut.after, "xd=251");
}

// A value's text ends where the first key of kAnyKey begins in it: every text of up to five bytes
// of key letters, "=", a digit and another letter, against a plain search for each key.
TEST(ValueTextEndTest, EndsWhereTheFirstKeyOfAnyKindBegins) {
  constexpr std::string_view kBytes = "xydwhv=5a";
  std::vector<std::string> texts = {""};
  for (std::size_t length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& text : texts) {
      if (text.size() != length - 1) continue;
      for (const char c : kBytes) longer.push_back(text + c);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const std::string& text : texts) {
    std::size_t expected = text.size();
    for (const std::string_view key : kAnyKey) expected = std::min(expected, text.find(key));
    const char* const end = ValueTextEnd(text.data(), text.data() + text.size());
    EXPECT_EQ(static_cast<std::size_t>(end - text.data()), expected) << '"' << text << '"';
  }
}

// The one-pass reading of a line's keys gives, for every key, what a plain search of the key and
// the next one gives.
TEST(KeyedLineTest, ReadsEachKeyAsAPlainSearchDoes) {
  static constexpr std::string_view kText[] = {"x=", "xd=", "y=", "yd="};
  static constexpr std::string_view kPosition[] = {"x=", "y="};
  static constexpr std::string_view kDataScreen[] = {"="};
  static constexpr std::string_view kSingle[] = {"v="};
  const LineKeys text(kText);
  const LineKeys position(kPosition);
  const LineKeys data_screen(kDataScreen);
  const LineKeys single(kSingle);
  struct Case {
    std::string line;
    const LineKeys& keys;
  };
  const Case cases[] = {
      {"Label..........................x=  5 xd= 12 y= 99 yd=  0", text},
      {"Label..........................x=255 xd=255 y=255 yd=255", text},
      {"Label..........................yd= 4 y= 3 xd= 2 x= 1", text},  // any order
      {"Label..........................x= xd= 12 y= 1 yd= 2", text},   // "xd" no number
      {"Label..........................x=0xd= 12 y= 1 yd= 2", text},   // "0x" cut: 0
      {"Label..........................x=$Axd=1 y=1 yd=2", text},
      {"Label..........................x=7xd=1y=2yd=3", text},  // no blanks at all
      {"x=1 xd=2 x=3 xd=4 y=5", text},                          // a key twice: the first counts
      {"xd=2 x=3 y=4 xd=9 yd=5", text},  // the next key after the first x=, not before it
      {"Label..........................x=107 y= xd=251 yd=238", text},  // y= empty, out of order
      {"Label..........................x=  1 xd= 2 y=0xd=5 yd= 4", text},
      {"Label..........................x=107y=54xd=251yd=238", text},
      {"Y limit for screen data........v=xd=5", single},
      {"Data screen size top X.........v=5=3", data_screen},
      {"Label..........................y=1 x=2 w=3 yd=4", text},  // a key of another kind
      {"Label..........................x= 5 y= 6", text},         // keys missing
      {"Label..........................x=65535 y=1234", position},
      {"Label..........................x= -5 y= +6", position},
      {"RPM 1 LED - 0=NO 1=G 2=Y 3=R...v=  3", single},  // "=" in the label
      {"Data screen size top X.........v=26836", data_screen},
      {"Data screen size top X.........v=", data_screen},
      {"=x= 5", position},
      {std::string(40, '=') + "x= 4 y= 2", position},
      {"x=99999999999999999999 y=-99999999999999999999", position},
      // As the export writes a line, but for numbers of twelve digits and more: from 2^40 on
      // they saturate.
      {"Label..........................x=000000000005 y=1234567890123", position},
      {"Label..........................x=999999999999 y=1099511627775", position},
      {"", text},
      {"no key at all", position},
  };
  for (const Case& c : cases) {
    const KeyedLine keyed(c.line, c.keys);
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      const KeyedNumber plain = KeyedValue(c.line, c.keys[i]);
      const KeyedNumber found = keyed.Value(i);
      SCOPED_TRACE(c.line + " / " + std::string(c.keys[i]));
      EXPECT_EQ(found.status, plain.status);
      EXPECT_EQ(found.value, plain.value);
      EXPECT_EQ(found.text.data(), plain.text.data());
      EXPECT_EQ(found.text.size(), plain.text.size());
      EXPECT_EQ(found.number_end, plain.number_end);
      EXPECT_EQ(found.after.data(), plain.after.data());
      EXPECT_EQ(found.after.size(), plain.after.size());
      EXPECT_EQ(keyed.KeyAt(i), c.line.find(c.keys[i]));
    }
    // Alone: every key there, in column order, and no other "=" from the first key on.
    bool alone = true;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      const std::size_t at = c.line.find(c.keys[i]);
      alone = alone && at != std::string::npos && (i == 0 || at > c.line.find(c.keys[i - 1]));
    }
    alone = alone && static_cast<std::size_t>(std::count(c.line.begin() + c.line.find(c.keys[0]),
                                                         c.line.end(), '=')) == c.keys.size();
    // Never said where a key may stand twice; a line read out of order is looked at closer.
    EXPECT_TRUE(!keyed.KeysInOrderAlone() || alone) << c.line;
  }
  // Every line as the export writes it is told at once.
  for (const auto& [line, keys] :
       {std::pair<std::string_view, const LineKeys&>{
            "Label..........................x=  5 xd= 12 y= 99 yd=  0", text},
        {"Label..........................x=65535 y=1234", position},
        {"Data screen size top X.........v=26836", data_screen},
        {"Y limit for screen data........v=200", single}}) {
    EXPECT_TRUE(KeyedLine(line, keys).KeysInOrderAlone()) << line;
  }
  // Spot checks of what the plain search gives, so that both cannot drift together.
  EXPECT_EQ(KeyedLine("Label...x=0xd= 12 y= 1 yd= 2", text).Number(0), 0);
  EXPECT_EQ(KeyedLine("Label...x= xd= 12 y= 1 yd= 2", text).Number(0), std::nullopt);
  EXPECT_EQ(KeyedLine("Label...x= xd= 12 y= 1 yd= 2", text).Number(1), 12);
  EXPECT_EQ(KeyedLine("xd=2 x=3 y=4 xd=9 yd=5", text).Value(0).text, "3 ");
  EXPECT_EQ(KeyedLine("Label...x=107 y= xd=251 yd=238", text).Number(2), std::nullopt);
  EXPECT_EQ(KeyedLine("Label...x=1 xd=2 y=0xd=5 yd=4", text).Number(2), 0);
  EXPECT_EQ(KeyedLine("Y limit...v=xd=5", single).Number(0), std::nullopt);
  EXPECT_EQ(KeyedLine("RPM 1 LED - 0=NO 1=G 2=Y 3=R...v=  3", single).Number(0), 3);
}

TEST(KeyedLineTest, KeysItCannotTellApartAreRefused) {
  static constexpr std::string_view kNoEquals[] = {"x"};
  static constexpr std::string_view kTwoEquals[] = {"x==", "y="};
  static constexpr std::string_view kEndsAnother[] = {"d=", "xd="};
  static constexpr std::string_view kTwice[] = {"x=", "x="};
  static constexpr std::string_view kLong[] = {"abc="};
  static constexpr std::string_view kFive[] = {"a=", "b=", "c=", "d=", "e="};
  for (const std::span<const std::string_view> keys :
       {std::span<const std::string_view>(kNoEquals), std::span<const std::string_view>(kTwoEquals),
        std::span<const std::string_view>(kEndsAnother), std::span<const std::string_view>(kTwice),
        std::span<const std::string_view>(kLong), std::span<const std::string_view>(kFive),
        std::span<const std::string_view>()}) {
    EXPECT_THROW(LineKeys{keys}, std::invalid_argument) << keys.size() << " keys";
  }
}

}  // namespace
}  // namespace quorvel
