/*
 * Checks how a command line is split into items, how an argv array is filtered and how a path is
 * cut to its file name, by direct calls that run no program. Each row of the splitting table
 * becomes one parameterized test, whose text is split and compared whole with the expected items.
 * Those rows keep the program name as first item, while the argv test expects it dropped.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Items = std::vector<std::string>;

// GoogleTest builds the test's name from name, so it must be unique among the rows and hold only
// letters, digits and underscores.
struct SplitCase {
  const char* name;
  // A std::string, since a text may hold a NUL: NulEndsTheText passes the length 8 to keep the b
  // behind it.
  std::string text;
  Items items;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsAsTheRulesSay) {
  EXPECT_EQ(SplitCommandLine(GetParam().text), GetParam().items);
}

// A quote switches quoting on or off and is dropped; blanks split only while it is off. In
// PairThenOpenQuote two quotes cancel out and the third opens a stretch that runs to the end,
// giving the one item x y.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"Plain", "quorvel.exe -c out.txt", {"quorvel.exe", "-c", "out.txt"}},
        SplitCase{"Empty", "", {}}, SplitCase{"OnlyBlanks", " \t  ", {}},
        SplitCase{"RunsOfBlanks", "  q   -p    in.txt  ", {"q", "-p", "in.txt"}},
        SplitCase{"TabSeparates", "q\t-c\tout.txt", {"q", "-c", "out.txt"}},
        SplitCase{"ControlCharactersSeparate", "q\x01-c\x1Fout.txt", {"q", "-c", "out.txt"}},
        SplitCase{"ExtraArgumentsKept", "q -c a.txt b.txt", {"q", "-c", "a.txt", "b.txt"}},
        SplitCase{"EmptyPairAtEndSkipped", "q -c \"\"", {"q", "-c"}},
        SplitCase{"EmptyPairDoesNotShift", "q \"\" -c out.txt", {"q", "-c", "out.txt"}},
        SplitCase{"SeveralEmptyPairs", "q \"\"\"\" \"\" -c x", {"q", "-c", "x"}},
        SplitCase{"QuotedBlank", "q -c \"my layout.txt\"", {"q", "-c", "my layout.txt"}},
        SplitCase{
            "QuotedStretchTouchesText", "q -c \"my layout\".txt", {"q", "-c", "my layout.txt"}},
        SplitCase{"QuoteInsideItem", "q -c my\" \"layout.txt", {"q", "-c", "my layout.txt"}},
        SplitCase{"EmptyPairInsideItem", "q a\"\"b", {"q", "ab"}},
        SplitCase{"UnclosedQuoteRunsToEnd", "q -c \"my layout.txt", {"q", "-c", "my layout.txt"}},
        SplitCase{"UnclosedQuoteKeepsTabs", "q -c \"a\tb c", {"q", "-c", "a\tb c"}},
        SplitCase{"PairThenOpenQuote", "q \"\"\"x y", {"q", "x y"}},
        SplitCase{"BackslashIsOrdinary", "q -c C:\\a\\\"b c\"", {"q", "-c", "C:\\a\\b c"}},
        SplitCase{"BackslashBeforeBlank", "q C:\\dir\\ x", {"q", "C:\\dir\\", "x"}},
        SplitCase{"QuotedProgramName",
                  "\"C:\\Program Files\\q.exe\" -p x",
                  {"C:\\Program Files\\q.exe", "-p", "x"}},
        SplitCase{"HighBytesOrdinary",
                  "q -c \xE9t\xE9\xA0\xFF.txt",
                  {"q", "-c", "\xE9t\xE9\xA0\xFF.txt"}},
        SplitCase{"NulEndsTheText", std::string("q -c a\0b", 8), {"q", "-c", "a"}}),
    [](const ::testing::TestParamInfo<SplitCase>& p) { return p.param.name; });

TEST(ArgumentsFromArgvTest, DropsProgramNameAndEmptyArguments) {
  const char* argv[] = {"quorvel", "", "-c", "", "out.txt", "more"};
  EXPECT_EQ(ArgumentsFromArgv(6, argv), (Items{"-c", "out.txt", "more"}));
  // The array still holds five more entries, so the count alone must bound the reading.
  EXPECT_EQ(ArgumentsFromArgv(1, argv), Items{});
}

TEST(ModuleNameTest, FileNameWithoutItsFolder) {
  // The middle string is a set of characters, each of which ends a folder's name; without one in
  // the path, the whole path is the name.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"/usr/local/bin/quorvel", "/", "quorvel"},
      {"quorvel", "/", "quorvel"},
      {"./build/quorvel_dynamic", "/", "quorvel_dynamic"},
      {"C:\\Games\\GP2\\quorvel.exe", "\\/", "quorvel.exe"},
      {"Z:/work/quorvel.exe", "\\/", "quorvel.exe"},
  };
  for (const auto& [path, separators, name] : cases) {
    EXPECT_EQ(ModuleName(path, separators), name) << path;
  }
}

}  // namespace
}  // namespace quorvel
