#include "support/e2e.h"

namespace quorvel::testing {
namespace {

using EntryTest = QuorvelTest;

TEST_F(EntryTest, NoArgumentsGivesBannerAndUsage) {
  const RunResult result = Run({});
  EXPECT_EQ(result.out,
            "\r\nQuorvel 1.04\r\n\r\nquorvel.exe [-c|-p|-d] [filename]\r\n\r\n"
            "-c  creates a textfile [filename] with lcd coords. from gp2.exe\r\n"
            "-p  patches gp2.exe with settings from textfile [filename] \r\n"
            "-d  shows what -p would change in gp2.exe, and changes nothing\r\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // No game was put in the folder, so the usage text needs none, and the run leaves no file.
  EXPECT_TRUE(Listing().empty());
}

TEST_F(EntryTest, CommandLinesThatSelectNoOperationGiveUsage) {
  PutGame();
  // Empty arguments do not count, so "-c" followed by "" still lacks its file name.
  const std::vector<std::vector<std::string>> command_lines = {
      {"-c"},
      {"-p"},
      {"-C"},
      {"/c", "out.txt"},
      {"c", "out.txt"},
      {"--c", "out.txt"},
      {"-create", "out.txt"},
      {"-x", "out.txt"},
      {"out.txt", "-c"},
      {"-c", ""},
      {"", "-c", ""},
      {"-\xE3", "out.txt"},
      {"-p", "", ""},
  };
  for (const auto& arguments : command_lines) {
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.out, kBannerBlock + kUsageText) << ::testing::PrintToString(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"gp2.exe"});
}

// A name with blanks typed without double quotes: the file of its first word is not found, and
// a line of its own after the failure's says how to quote it, as typed. Where the first word
// names a file, or nothing followed it, no such line.
TEST_F(EntryTest, ANameWithBlanksNotFoundHintsAtDoubleQuotes) {
  const std::vector<std::uint8_t> game = PutGame();
  const std::string not_found = "File not found\r\nmein: no such file here; check the name.\r\n";
  for (const char* option : {"-d", "-p", "-P"}) {
    const RunResult result = Run({option, "mein", "Layout", "\xC3\xA9\xE2\x82\xAC.txt"});
    EXPECT_EQ(result.out, kBannerBlock + not_found +
                              "More words followed mein on the command line: a name with blanks "
                              "goes in double quotes, as in quorvel " +
                              option + " \"mein Layout \xC3\xA9\xE2\x82\xAC.txt\"\r\n")
        << option;
    EXPECT_EQ(result.status, 2) << option;
    EXPECT_EQ(Run({option, "mein"}).out, kBannerBlock + not_found) << option;
  }
  // A first word that names a file is read as given, whatever follows: no such line after its
  // problems either.
  WriteFile(Path("mein"), "my notes\r\n");
  const RunResult result = Run({"-d", "mein", "Layout.txt"});
  EXPECT_EQ(result.status, 2) << result.out;
  EXPECT_NE(result.out.find("The file ends after line 1;"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("double quotes"), std::string::npos) << result.out;
  EXPECT_TRUE(Game() == game);
}

TEST_F(EntryTest, UnwritableStandardOutputEndsWithStatusOne) {
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{}, {"-c", "x"}, {"-p", "x"}}) {
    // Each write to /dev/full fails as on a full disk. The status is 1 for -p too, whose other
    // failures end with 2.
    const RunResult result = Run(arguments, "/dev/full");
    EXPECT_EQ(result.status, 1) << ::testing::PrintToString(arguments);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace quorvel::testing
