// Only for quorvel.exe under Wine: exact command-line texts, and agreement with the native build.
#include "support/e2e.h"

namespace quorvel::testing {
namespace {

// The Windows name of a path on this machine: Wine shows the root folder as drive Z:.
std::string WindowsPath(const std::filesystem::path& path) {
  std::string name = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : name) c = c == '/' ? '\\' : c;
  return name;
}

class CommandLineTest : public QuorvelTest {
 public:
  // Starts quorvel.exe with exactly `command_line`, through a launcher that does not re-quote.
  RunResult RunCommandLine(const std::string& command_line) {
    const ScratchDir holder;
    WriteFile(holder / "command-line.txt", command_line);
    return RunTool({QUORVEL_WINE, QUORVEL_WINLAUNCH, WindowsPath(QUORVEL_BINARY),
                    WindowsPath(holder / "command-line.txt")},
                   dir_.path());
  }
};

TEST_F(CommandLineTest, TextsAreSplitByTheToolsOwnRules) {
  PutGame();
  std::filesystem::create_directory(Path("sub"));
  struct Case {
    std::string command_line;
    std::string file;  // the layout file written, or "" for the usage text
  };
  const Case cases[] = {
      {"quorvel.exe -c \"my layout.txt\"", "my layout.txt"},
      {"quorvel.exe \"\" -c plain.txt", "plain.txt"},
      {"quorvel.exe\t-c\ttabbed.txt", "tabbed.txt"},
      {"quorvel.exe -c \"unclosed name.txt", "unclosed name.txt"},
      {"quorvel.exe -c a\"b c\".txt", "ab c.txt"},
      {"\"C:\\some where\\quorvel.exe\" -C sub\\back.txt extra", "sub/back.txt"},
      {"quorvel.exe -c \"\"", ""},
      {"quorvel.exe -c", ""},
      {"quorvel.exe \"-c out.txt\"", ""},
      {"quorvel.exe /c out.txt", ""},
  };
  for (const Case& c : cases) {
    const RunResult result = RunCommandLine(c.command_line);
    EXPECT_EQ(result.status, 0) << c.command_line;
    if (c.file.empty()) {
      EXPECT_EQ(result.out, kBannerBlock + kUsageText) << c.command_line;
      continue;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(Path(c.file))) << c.command_line;
    EXPECT_EQ(SplitCrLf(result.out).back().substr(0, 6), "File \"") << c.command_line;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("out.txt")));
}

TEST_F(CommandLineTest, NamesOutsideTheAnsiCodePageSurvive) {
  PutGame();
  const std::string name = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5.txt";  // été € 日.txt
  const RunResult result = RunCommandLine("quorvel.exe -c \"" + name + "\"");
  EXPECT_EQ(result.out, kBannerBlock + "File \"" + name + "\" created succesfully.\r\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(Path(name)));
}

TEST_F(QuorvelTest, WindowsAndNativeBuildsWriteTheSameBytes) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "windows.txt"}).status, 0);
  ASSERT_EQ(RunProgram({QUORVEL_NATIVE_BINARY, "-c", "native.txt"}, dir_.path()).status, 0);
  const std::string layout = ReadFile(Path("native.txt"));
  EXPECT_EQ(ReadFile(Path("windows.txt")), layout);

  // An edited layout patches both builds' game files alike.
  std::vector<std::string> lines = SplitCrLf(layout);
  lines[167] = "F1.............................x= -5 y=$1F";
  lines[6] = lines[6].substr(0, 31) + "x=255 xd=  0 y=\r1 yd=  2";  // a CR inside: a line fewer
  std::string edited;
  for (const std::string& line : lines) edited += line + "\n";
  WriteFile(Path("edited.txt"), edited);
  const RunResult windows = Run({"-p", "edited.txt"});
  const std::vector<std::uint8_t> windows_game = Game();
  PutGame(game);
  const RunResult native = RunProgram({QUORVEL_NATIVE_BINARY, "-p", "edited.txt"}, dir_.path());
  EXPECT_EQ(windows.out, native.out);
  EXPECT_EQ(windows.status, native.status);
  EXPECT_TRUE(Game() == windows_game);

  lines[6] = lines[6].substr(0, 31) + "x=255 xd=  0 y=  1 yd=  2";
  edited.clear();
  for (const std::string& line : lines) edited += line + "\r\n";
  WriteFile(Path("edited.txt"), edited);
  PutGame(game);
  ASSERT_EQ(Run({"-p", "edited.txt"}).status, 0);
  const std::vector<std::uint8_t> windows_patched = Game();
  PutGame(game);
  ASSERT_EQ(RunProgram({QUORVEL_NATIVE_BINARY, "-p", "edited.txt"}, dir_.path()).status, 0);
  EXPECT_TRUE(Game() == windows_patched);
  EXPECT_FALSE(Game() == game);
}

}  // namespace
}  // namespace quorvel::testing
