/*
 * Runs the program itself and checks what it does before any real work: the usage text when no
 * operation is selected, and the exit status when standard output cannot be written. Usage counts
 * as success, with status 0 and nothing on standard error.
 */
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
