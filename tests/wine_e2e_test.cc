// Only for quorvel.exe under Wine: exact command-line texts, and agreement with the native build.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "support/e2e.h"
#include "support/stopped_runs.h"

namespace quorvel::testing {
namespace {

class CommandLineTest : public QuorvelTest {
 public:
  // Exports the game into layout.txt, with two edits that change bytes in two of its stretches.
  void ExportEditedInTwoStretches() {
    ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
    std::string layout = ReadFile(Path("layout.txt"));
    for (const char* edit : {"x= 95 xd=119", "v= 29"}) {
      layout.replace(layout.find(edit), std::string(edit).size(),
                     std::string(edit).size() == 5 ? "v=  1" : "x=  1 xd=  2");
    }
    WriteFile(Path("layout.txt"), layout);
  }

  // Runs the test build that stops once in its writes with `option` and `name`, `passed` of its
  // stops passed first (QUORVEL_PAUSES_PASSED), and kills its Wine process while it stands
  // there (kill -9, as TerminateProcess or the Task Manager's End task ends it).
  void KillWhereItStops(const std::string& option, const std::string& name, int passed = 0) {
    RunOptions options;
    options.environment = {"QUORVEL_PAUSES_PASSED=" + std::to_string(passed)};
    RunProgram({"/bin/sh", "-c",
                "\"$0\" \"$1\" \"$2\" \"$3\" & i=0; "
                "while [ ! -e paused ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; "
                "kill -9 $!; wait $!; rm -f paused",
                QUORVEL_WINE, QUORVEL_PAUSE_IN_WRITES, option, name},
               dir_.path(), options);
  }

  // Starts quorvel.exe with exactly `command_line`, through a launcher that does not re-quote.
  RunResult RunCommandLine(const std::string& command_line) {
    const ScratchDir holder;
    WriteFile(holder / "command-line.txt", command_line);
    return RunTool({QUORVEL_WINE, QUORVEL_WINLAUNCH, WindowsPath(QUORVEL_BINARY),
                    WindowsPath(holder / "command-line.txt")},
                   dir_.path());
  }

  // Runs quorvel with `arguments` while winhold holds the scratch folder's `file` for `hold_ms`
  // (`as` another run would, or "" as a scanner does: see winhold.cc), or till the run ends where
  // `hold_ms` is kHoldForTheRun: the run's result, or nothing where winhold did not take the file.
  static constexpr int kHoldForTheRun = 120000;
  std::optional<RunResult> RunWhileHeld(const std::string& file, int hold_ms, const std::string& as,
                                        const std::vector<std::string>& arguments) {
    const ScratchDir signals;
    const std::filesystem::path ready = signals / "ready";
    std::vector<std::string> holder_argv = {QUORVEL_WINE, QUORVEL_WINHOLD, WindowsPath(Path(file)),
                                            std::to_string(hold_ms), WindowsPath(ready)};
    if (!as.empty()) holder_argv.push_back(as);
    std::thread holder([&] { RunProgram(holder_argv, dir_.path()); });
    for (int wait = 0; wait < 1000 && !std::filesystem::exists(ready); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool held = std::filesystem::exists(ready);
    const RunResult result = held ? Run(arguments) : RunResult{};
    if (hold_ms == kHoldForTheRun) WriteFile(signals / "ready.release", "");
    holder.join();
    if (!held) return std::nullopt;
    return result;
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

// A name already in the long \\?\ form is used as it stands, by the export and the patch.
TEST_F(CommandLineTest, LongFormNamesAreUsedAsTheyStand) {
  PutGame();
  const std::string name = "\\\\?\\" + WindowsPath(Path("long form.txt"));
  RunResult result = Run({"-c", name});
  EXPECT_EQ(result.out, kBannerBlock + "File \"" + name + "\" created succesfully.\r\n");
  EXPECT_EQ(ReadFile(Path("long form.txt")), GoldenLayout());
  result = Run({"-p", name});
  EXPECT_EQ(result.out, kBannerBlock + kPatchedLine + kCopyKeptLine);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "gp2.exe.orig", "long form.txt"}));
}

TEST_F(CommandLineTest, NamesOutsideTheAnsiCodePageSurvive) {
  PutGame();
  const std::string name = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5.txt";  // été € 日.txt
  const RunResult result = RunCommandLine("quorvel.exe -c \"" + name + "\"");
  EXPECT_EQ(result.out, kBannerBlock + "File \"" + name + "\" created succesfully.\r\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(Path(name)));
}

// Folders nested past Windows' old 260-character limit, and names in no ANSI code page, both
// relative and absolute: the export, then the patch, each with its exact success line, which a
// console-less standard output gets as UTF-8.
TEST_F(CommandLineTest, LongPathsAndNamesInAnyScript) {
  PutGame();
  std::filesystem::path deep = dir_.path();
  std::string relative;
  for (char c = 'a'; c < 'g'; ++c) {
    const std::string folder(50, c);
    deep /= folder;
    relative += folder + "\\";
  }
  std::filesystem::create_directories(deep);
  ASSERT_GT(WindowsPath(deep).size(), 300u);
  const std::string cases[] = {
      relative + "layout.txt",
      "\xC3\xA9t\xC3\xA9 layout.txt",                      // été layout.txt
      "\xE6\x97\xA5\xE6\x9C\xAC layout.txt",               // 日本 layout.txt
      relative + "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9.txt",  // 日本 é.txt, deep
      WindowsPath(deep) + "\\absolute.txt",
  };
  for (const std::string& name : cases) {
    std::string unix_name = name;
    for (char& c : unix_name) c = c == '\\' ? '/' : c;
    const std::filesystem::path file =
        unix_name.starts_with("Z:") ? std::filesystem::path(unix_name.substr(2)) : dir_ / unix_name;
    RunResult result = RunCommandLine("quorvel.exe -c \"" + name + "\"");
    EXPECT_EQ(result.out, kBannerBlock + "File \"" + name + "\" created succesfully.\r\n");
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << name;
    std::string layout = ReadFile(file);
    const std::size_t at = layout.find("v= 29");
    ASSERT_NE(at, std::string::npos);
    layout.replace(at, 5, "v= 17");  // line 3, the screen-data Y limit at 0xEA3A2
    WriteFile(file, layout);
    const std::string patched = PatchedOutput();
    result = RunCommandLine("quorvel.exe -p \"" + name + "\"");
    EXPECT_EQ(result.out, patched) << name;
    EXPECT_EQ(Game()[0xEA3A2], 17) << name;
    PutGame();
  }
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

// A layout file another program holds without letting it be deleted (a virus scanner, an
// indexer): held for a moment, the export waits and replaces it in one step; held for the
// whole run, it is written in place. Either way a true success, and no file left behind.
TEST_F(CommandLineTest, AHeldLayoutFileIsReplacedOnceFreeOrWrittenInPlace) {
  PutGame();
  for (const int hold_ms : {300, kHoldForTheRun}) {
    SCOPED_TRACE("held for " + std::to_string(hold_ms) + " ms");
    WriteFile(Path("layout.txt"), "a layout edited by hand\r\n");
    const std::optional<RunResult> held =
        RunWhileHeld("layout.txt", hold_ms, "", {"-c", "layout.txt"});
    ASSERT_TRUE(held) << "winhold did not take the file";
    const RunResult& result = *held;
    EXPECT_EQ(result.out, ExportedOutput("layout.txt", true));
    EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
    EXPECT_EQ(ReadFile(Path("layout.txt.bak")), "a layout edited by hand\r\n");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt", "layout.txt.bak"}));
  }
}

// An export over a layout file opens the file's name once, to read its old text and to write in
// place, and where the new text is swapped in whole, once more just before, to see that no other
// program holds it against that: never a third time. Counted from Wine's trace of every
// CreateFileW the program makes.
TEST_F(CommandLineTest, AnExportOverALayoutFileOpensItsNameAtMostTwice) {
  PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  const auto openings = [](const std::string& trace) {
    int count = 0;
    for (std::size_t at = trace.find("trace:file:CreateFileW L\""); at != std::string::npos;
         at = trace.find("trace:file:CreateFileW L\"", at + 1)) {
      const std::size_t end = trace.find('\n', at);
      if (trace.substr(at, end - at).find("\\\\layout.txt\" ") != std::string::npos) ++count;
    }
    return count;
  };
  RunOptions traced;
  traced.environment = {"WINEDEBUG=+file"};
  for (const std::string way : {"over its own text", "over an edited text", "in place"}) {
    SCOPED_TRACE(way);
    const bool edited = way != "over its own text";
    if (edited) WriteFile(Path("layout.txt"), "a layout edited by hand\r\n");
    if (way == "in place") std::filesystem::create_hard_link(Path("layout.txt"), Path("link.txt"));
    const RunResult run =
        RunTool({QUORVEL_WINE, QUORVEL_BINARY, "-c", "layout.txt"}, dir_.path(), traced);
    EXPECT_EQ(run.out, ExportedOutput("layout.txt", edited));
    EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
    const int opened = openings(run.err);
    EXPECT_GE(opened, 1) << "no opening of layout.txt in the trace: is it Wine's?";
    EXPECT_LE(opened, 2);
  }
  EXPECT_EQ(ReadFile(Path("link.txt")), GoldenLayout());
}

// Another run holding the layout file, as an export writing it in place or a patch reading it
// does, is waited for: Windows refuses the second open at once (error 32), Linux's lock waits.
TEST_F(CommandLineTest, ARunHoldingTheLayoutFileIsWaitedFor) {
  PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  for (const std::string as : {"writer", "reader"}) {
    SCOPED_TRACE("held as a " + as);
    // A writer holds it from a patch, a reader from an export.
    const std::optional<RunResult> held =
        RunWhileHeld("layout.txt", 1500, as, {as == "writer" ? "-p" : "-c", "layout.txt"});
    ASSERT_TRUE(held) << "winhold did not take the file";
    EXPECT_EQ(held->status, 0) << held->out;
    EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
  }
}

// A game another program holds open for writing, sharing it for reading only (as a running
// game may): the export, which only reads it, goes through.
TEST_F(CommandLineTest, AGameHeldByAnotherProgramExports) {
  PutGame();
  const std::optional<RunResult> held =
      RunWhileHeld("gp2.exe", kHoldForTheRun, "writer", {"-c", "layout.txt"});
  ASSERT_TRUE(held) << "winhold did not take the file";
  EXPECT_EQ(held->out, kBannerBlock + "File \"layout.txt\" created succesfully.\r\n");
  EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
}

// Names that Windows takes for devices, or for no file at all, are refused at the open, with
// nothing made: a success line for a text sent nowhere a player can find it would mislead.
TEST_F(CommandLineTest, NamesThatAreNoFileAreInvalid) {
  PutGame();
  std::filesystem::create_directory(Path("sub"));
  const RunResult bad = Run({"-c", "a?b.txt"});
  EXPECT_EQ(bad.out, FailureOutput("Invalid filename", hint::BadPath("a?b.txt")));
  EXPECT_EQ(bad.status, 1);
  // A device's name is told as one; a blank name (Windows drops the blanks and full stops that
  // end a name) as blank, for -p as for -c.
  for (const char* name : {"aux.txt", "COM1", "nul.txt", "sub\\lpt1.log"}) {
    const RunResult result = Run({"-c", name});
    EXPECT_EQ(result.out,
              FailureOutput("Invalid filename",
                            std::string(name) +
                                ": Windows keeps this name for a device (AUX, CON, NUL, PRN, COM1 "
                                "to COM9, LPT1 to LPT9, whatever follows a full stop): choose "
                                "another name, such as layout.txt."))
        << name;
    EXPECT_EQ(result.status, 1) << name;
  }
  const std::string blank =
      "The name is blank: give a file name, such as layout.txt, in double quotes if it holds "
      "blanks.";
  for (const auto& [option, name, status] :
       {std::tuple{"-c", "  ", 1}, {"-c", "sub\\ .", 1}, {"-p", "  ", 2}}) {
    const RunResult result = Run({option, name});
    EXPECT_EQ(result.out, FailureOutput("Invalid filename", blank))
        << option << " '" << name << "'";
    EXPECT_EQ(result.status, status);
  }
  // A name that ends in ".." is the folder it names, no blank one: refused as a folder is.
  for (const char* name : {"..", "sub\\.."}) {
    const RunResult result = Run({"-c", name});
    EXPECT_EQ(result.out, FailureOutput("File access denied", hint::LayoutNotWritable(name)))
        << name;
    EXPECT_EQ(result.status, 1) << name;
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "sub"}));
  EXPECT_TRUE(FolderNames(Path("sub")).empty());
}

// A device and a pipe are read as streams: -d of NUL's other name reads no line at all, and a
// FIFO hands over a whole layout file.
TEST_F(CommandLineTest, DevicesAndPipesAreReadAsStreams) {
  PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  const RunResult empty = Run({"-d", "nul.txt"});
  EXPECT_EQ(empty.out, kBannerBlock +
                           "The file is empty; a layout file has 411 lines\r\n"
                           "1 problem: -p would refuse this file and change nothing.\r\n");
  EXPECT_EQ(empty.status, 2);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  const std::string text = ReadFile(Path("layout.txt"));
  std::thread writer([&] { WriteFile(Path("fifo"), text); });
  const RunResult piped = Run({"-d", "fifo"});
  writer.join();
  EXPECT_EQ(piped.status, 0) << piped.out;
  EXPECT_EQ(piped.out, Run({"-d", "layout.txt"}).out) << "read whole, as the file itself";
}

// A Windows named pipe as the layout file: read as a stream, to its end.
TEST_F(CommandLineTest, ANamedPipeIsReadAsAStream) {
  PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  const std::string pipe = "\\\\.\\pipe\\quorvel-test-" + std::to_string(::getpid());
  const ScratchDir signals;
  const std::filesystem::path ready = signals / "ready";
  RunResult served;
  std::thread server([&] {
    served = RunProgram(
        {QUORVEL_WINE, QUORVEL_WINPIPE, pipe, WindowsPath(Path("layout.txt")), WindowsPath(ready)},
        dir_.path());
  });
  for (int wait = 0; wait < 1000 && !std::filesystem::exists(ready); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool serving = std::filesystem::exists(ready);
  const RunResult result = serving ? Run({"-d", pipe}) : RunResult{};
  server.join();
  ASSERT_TRUE(serving) << "winpipe made no pipe: " << served.status;
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, Run({"-d", "layout.txt"}).out) << "read whole, as the file itself";
}

// The layout file named as the file standard output writes to, as a Windows player's command
// prompt makes it (`quorvel -c same.txt >same.txt`, the file held open by cmd): the file gets the
// layout text alone, through standard output, and the banner and the success line go to
// standard error.
TEST_F(CommandLineTest, StandardOutputsOwnFileGetsTheTextAlone) {
  PutGame();
  const RunResult result =
      RunTool({QUORVEL_WINE, "cmd", "/c", WindowsPath(QUORVEL_BINARY) + " -c same.txt >same.txt"},
              dir_.path(), Path("cmd-output.txt").string());
  EXPECT_EQ(ReadFile(Path("same.txt")), GoldenLayout());
  EXPECT_EQ(result.err, kBannerBlock + "File \"same.txt\" created succesfully.\r\n");
  EXPECT_EQ(result.status, 0);
}

// Temporary names taken (planted once the run's process number is known): with a free one left
// among the 101 a run tries, the edited text is kept in layout.txt.bak and the new one replaces
// it in one step. With all 101 taken, an edited text cannot be kept, and the export stops with
// the file unchanged; a file that holds the export's own text already is written in place.
// Either way the planted files are left untouched.
TEST_F(CommandLineTest, TakenTemporaryNamesWriteInPlace) {
  PutGame();
  const std::string edited = "a layout edited by hand\r\n";
  struct Case {
    int taken;
    std::string old_text;
    bool one_step;
  };
  for (const Case& c : {Case{11, edited, true}, Case{100, edited, true}, Case{101, edited, false},
                        Case{101, GoldenLayout(), false}}) {
    for (const std::string& name : Listing()) {
      if (name.starts_with(".quorvel-") || name == "layout.txt.bak") {
        std::filesystem::remove(Path(name));
      }
    }
    WriteFile(Path("layout.txt"), c.old_text);
    struct stat before {};
    ASSERT_EQ(::stat(Path("layout.txt").c_str(), &before), 0);
    const RunResult result = RunTool({QUORVEL_WINE, QUORVEL_WINTAKEN, std::to_string(c.taken),
                                      QUORVEL_BINARY, "-c", "layout.txt"},
                                     dir_.path());
    const bool refused = c.taken == 101 && c.old_text == edited;
    const bool kept = !refused && c.old_text == edited;
    EXPECT_EQ(result.out, refused ? KeptTextFailure("Every temporary name is taken", "layout.txt")
                                  : ExportedOutput("layout.txt", kept))
        << c.taken;
    EXPECT_EQ(ReadFile(Path("layout.txt")), refused ? edited : GoldenLayout()) << c.taken;
    if (kept) {
      EXPECT_EQ(ReadFile(Path("layout.txt.bak")), edited) << c.taken;
    }
    struct stat after {};
    ASSERT_EQ(::stat(Path("layout.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.one_step) << c.taken << " names taken";
    const std::vector<std::string> names = Listing();
    EXPECT_EQ(names.size(), (kept ? 3u : 2u) + static_cast<std::size_t>(c.taken)) << c.taken;
    for (const std::string& name : names) {
      if (name.starts_with(".quorvel-")) {
        EXPECT_EQ(ReadFile(Path(name)), "planted\n") << name;
      }
    }
  }
}

// How long a path under Z: may be for the Wine of these runs: it opens the Unix name made of its
// prefix's dosdevices/z: link and the path, which the system takes up to 4,095 characters long
// (measured: one character more gives error 31).
std::size_t WinePathRoom() {
  std::string prefix = QUORVEL_WINE_PREFIX;
  if (prefix.empty()) {
    const char* from_environment = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    prefix = from_environment != nullptr && *from_environment != '\0'
                 ? from_environment
                 : std::string(home != nullptr ? home : "") + "/.wine";
  }
  return 4095 - (prefix + "/dosdevices/z:").size();
}

// A folder path that leaves room for "layout.txt" but not for a temporary name beside it (three
// characters to spare for the first, four too few for the shortest of the second): an edited
// text, which needs a temporary name to be kept in layout.txt.bak, stops the export unchanged;
// a file that holds the export's own text already is written in place.
TEST_F(CommandLineTest, NoRoomForTheTemporaryNameWritesInPlace) {
  PutGame();
  const std::size_t length = WinePathRoom() - std::string("/layout.txt").size() - 3;
  std::filesystem::path folder = dir_.path();
  while (folder.string().size() < length) {
    const std::size_t left = length - folder.string().size() - 1;
    folder /= std::string(std::min<std::size_t>(left, 200), 'd');
    std::filesystem::create_directory(folder);
  }
  ASSERT_EQ(folder.string().size(), length);
  const std::filesystem::path layout = folder / "layout.txt";
  WriteFile(layout, "a layout edited by hand\r\n");
  const RunResult refused = Run({"-c", WindowsPath(layout)});
  EXPECT_EQ(refused.out, KeptTextFailure("I/O error 31", WindowsPath(layout)));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(ReadFile(layout), "a layout edited by hand\r\n");

  WriteFile(layout, GoldenLayout());
  struct stat before {};
  ASSERT_EQ(::stat(layout.c_str(), &before), 0);
  const RunResult result = Run({"-c", WindowsPath(layout)});
  EXPECT_EQ(result.out, ExportedOutput(WindowsPath(layout)));
  EXPECT_EQ(ReadFile(layout), GoldenLayout());
  struct stat after {};
  ASSERT_EQ(::stat(layout.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"layout.txt"});
}

// Run from a Linux terminal (a pseudo-terminal made by script(1) here), the program is alone on
// a console that is the terminal's, which stays open after it: the run must not wait for Enter
// as it does in a window of its own.
TEST_F(CommandLineTest, ARunInALinuxTerminalDoesNotWaitForEnter) {
  RunOptions options;
  options.time_limit_seconds = 60;
  const RunResult result =
      RunProgram({"/bin/sh", "-c", "exec script -qec \"'$0' '$1'\" /dev/null </dev/null",
                  QUORVEL_WINE, QUORVEL_BINARY},
                 dir_.path(), options);
  EXPECT_NE(result.out.find("quorvel.exe [-c|-p|-d] [filename]"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Press Enter"), std::string::npos) << result.out;
  EXPECT_EQ(result.status, 0);
}

// Another program cuts gp2.exe short while the first patch copies it (the test build stops
// after the copy's first chunk, and the game is cut then): the copy holds less than the game
// had, so it is not kept, and the patch stops before its first write.
TEST_F(CommandLineTest, AGameCutShortWhileCopiedIsNotKept) {
  PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  const RunResult result =
      RunProgram({"/bin/sh", "-c",
                  "\"$0\" \"$1\" -p layout.txt & i=0; "
                  "while [ ! -e paused ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; "
                  "truncate -s 524288 gp2.exe; rm -f paused; wait $!",
                  QUORVEL_WINE, QUORVEL_PAUSE_IN_WRITES},
                 dir_.path());
  EXPECT_EQ(result.out, kBannerBlock + "Read beyond end of file\r\n" + kCopyFailedLine);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(Game().size(), 524288u) << "written to after all";
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
}

// A patch ended from outside with no warning between two of its writes (TerminateProcess, as
// Task Manager's End task does; here its Wine process is killed while the test build stops after
// the first stretch): the journal is beside the game, and the next run puts the game back.
TEST_F(CommandLineTest, APatchKilledBetweenItsWritesIsPutBackByTheNextRun) {
  const std::vector<std::uint8_t> game = PutGame();
  ExportEditedInTwoStretches();
  WriteBytes(Path("gp2.exe.orig"), game);  // a later patch: its first stop is in its writes
  KillWhereItStops("-p", "layout.txt");
  ASSERT_TRUE(std::filesystem::exists(Path("gp2.exe.journal")));
  EXPECT_FALSE(Game() == game) << "killed before its first write";
  const RunResult result = Run({"-c", "next.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "gp2.exe was half patched by a patch that was cut off: it is put back "
                            "as it was before that patch.\r\nFile \"next.txt\" created "
                            "succesfully.\r\n");
  EXPECT_TRUE(Game() == game);
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"gp2.exe", "gp2.exe.orig", "layout.txt", "next.txt"}));
}

// The same for an export written in place (over a file with a second name): killed after the
// new text's start went over the old text, it leaves its journal, and the next run that names
// the file puts the old text back.
TEST_F(CommandLineTest, AnInPlaceExportKilledInItsWriteIsPutBackByTheNextRun) {
  PutGame();
  const std::string longer(3 * GoldenLayout().size(), 'o');  // its tail is cut last
  WriteFile(Path("layout.txt"), longer);
  std::filesystem::create_hard_link(Path("layout.txt"), Path("other-name.txt"));  // in place
  KillWhereItStops("-c", "layout.txt", 1);  // its first stop is in the copy to .bak
  ASSERT_TRUE(std::filesystem::exists(Path("layout.txt.journal")));
  EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout() + longer.substr(GoldenLayout().size()))
      << "not killed between its write and its cut";
  const RunResult result = Run({"-p", "layout.txt"});
  EXPECT_TRUE(result.out.starts_with(kBannerBlock +
                                     "layout.txt was half written by an export that was cut off: "
                                     "its old text is put back.\r\n"))
      << result.out;
  EXPECT_EQ(ReadFile(Path("layout.txt")), longer);
  EXPECT_EQ(ReadFile(Path("other-name.txt")), longer);
  EXPECT_FALSE(std::filesystem::exists(Path("layout.txt.journal")));
}

// And for an export to a new name, killed in the middle of its write: the system removes the
// file it had not finished.
TEST_F(CommandLineTest, ANewFileKilledInItsWriteIsGone) {
  PutGame();
  KillWhereItStops("-c", "new.txt");
  EXPECT_EQ(Listing(), std::vector<std::string>{"gp2.exe"});
}

// Ctrl-C pressed in the middle of a write (a test build stops there, and the launcher presses
// it then): the patch's stretches and an in-place text are written whole before the run ends,
// and a new file the run had not finished is removed.
class ConsoleEventTest : public CommandLineTest {
 protected:
  // `paused` is the test build of quorvel.exe that stops where the event is to come.
  // `passed` is how many of its stops the test build passes first (QUORVEL_PAUSES_PASSED).
  RunResult RunBroken(const std::vector<std::string>& arguments,
                      const char* paused = QUORVEL_PAUSE_IN_WRITES, int passed = 0) {
    std::vector<std::string> argv = {QUORVEL_WINE, QUORVEL_WINBREAK, paused};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.environment = {"QUORVEL_PAUSES_PASSED=" + std::to_string(passed)};
    const RunResult result = RunTool(argv, dir_.path(), options);
    EXPECT_NE(result.status, 125) << "the run never stopped where it was to";
    EXPECT_LT(result.status, 120) << "the launcher failed: " << result.status;
    EXPECT_FALSE(std::filesystem::exists(Path("paused")));
    return result;
  }
};

TEST_F(ConsoleEventTest, APatchEndsWhole) {
  const std::vector<std::uint8_t> game = PutGame();
  ExportEditedInTwoStretches();
  ASSERT_EQ(Run({"-p", "layout.txt"}).status, 0);
  const std::vector<std::uint8_t> patched = Game();
  std::filesystem::remove(Path("gp2.exe"));
  PutGame(game);
  const RunResult result = RunBroken({"-p", "layout.txt"});
  EXPECT_TRUE(Game() == patched) << "gp2.exe half patched";
  EXPECT_TRUE(result.out.ends_with("\r\nInterrupted: gp2.exe is patched whole.\r\n")) << result.out;
}

// The export first copies the old text to layout.txt.bak (the build's first stop), then writes
// in place (its second).
TEST_F(ConsoleEventTest, AnInPlaceExportEndsWhole) {
  PutGame();
  const std::string longer(3 * GoldenLayout().size(), 'o');  // its tail must be cut
  WriteFile(Path("layout.txt"), longer);
  std::filesystem::create_hard_link(Path("layout.txt"), Path("other-name.txt"));  // in place
  const RunResult result = RunBroken({"-c", "layout.txt"}, QUORVEL_PAUSE_IN_WRITES, 1);
  EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
  EXPECT_EQ(ReadFile(Path("layout.txt.bak")), longer);
  EXPECT_EQ(
      result.out,
      kBannerBlock +
          "Interrupted: layout.txt holds the new layout text, whole, and the text it held before "
          "is kept in layout.txt.bak; gp2.exe is unchanged.\r\n");
}

// Ctrl-C while the export copies the old text: no copy is left, under its name or any other, and
// the layout file is as it was.
TEST_F(ConsoleEventTest, AnUnfinishedCopyOfTheOldTextIsRemoved) {
  PutGame();
  WriteFile(Path("layout.txt"), "a layout edited by hand\r\n");
  const RunResult result = RunBroken({"-c", "layout.txt"});
  EXPECT_EQ(result.out,
            kBannerBlock + "Interrupted: layout.txt is as it was; gp2.exe is unchanged.\r\n");
  EXPECT_EQ(ReadFile(Path("layout.txt")), "a layout edited by hand\r\n");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
}

// Ctrl-C right after the patch's last hold ended (a test build stops there): acted on at once,
// the run ends without its success line, gp2.exe wholly patched.
TEST_F(ConsoleEventTest, AnEventAfterTheLastHoldEndsTheRun) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  std::string layout = ReadFile(Path("layout.txt"));
  layout.replace(layout.find("v= 29"), 5, "v= 17");  // line 3, the byte at 0xEA3A2
  WriteFile(Path("layout.txt"), layout);
  const RunResult result = RunBroken({"-p", "layout.txt"}, QUORVEL_PAUSE_AFTER_HOLD);
  // No success line, but what the run left (Wine ends a process at Ctrl-C with status 0).
  EXPECT_EQ(result.out, kBannerBlock + "Interrupted: gp2.exe is patched whole.\r\n");
  EXPECT_EQ(Game()[0xEA3A2], 17);
}

// Ctrl-C while the first patch copies the game: no copy is left, under its name or any other,
// and gp2.exe is as it was.
TEST_F(ConsoleEventTest, AnUnfinishedCopyOfTheGameIsRemoved) {
  const std::vector<std::uint8_t> game = PutGame();
  ASSERT_EQ(Run({"-c", "layout.txt"}).status, 0);
  const RunResult result = RunBroken({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + "Interrupted: gp2.exe is unchanged.\r\n");
  EXPECT_TRUE(Game() == game);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt"}));
}

TEST_F(ConsoleEventTest, ANewFileUnfinishedIsRemoved) {
  PutGame();
  const RunResult result = RunBroken({"-c", "new.txt"});
  EXPECT_EQ(result.out, kBannerBlock + "Interrupted: nothing was changed.\r\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"gp2.exe"});
}

// An in-place write whose cut fails (a test build fails the first, with error 1117): the old
// text, longer than the new, is put back whole and the failure reported.
TEST_F(CommandLineTest, AFailedInPlaceWritePutsTheOldTextBack) {
  PutGame();
  const std::string longer = "a layout edited by hand\r\n" + std::string(3 * 20000, 'o');
  WriteFile(Path("layout.txt"), longer);
  std::filesystem::create_hard_link(Path("layout.txt"), Path("other-name.txt"));  // in place
  const RunResult result =
      RunTool({QUORVEL_WINE, QUORVEL_FAILING_CUT, "-c", "layout.txt"}, dir_.path());
  EXPECT_EQ(result.out, FailureOutput("I/O error 1117", hint::Concerns("layout.txt")));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(Path("layout.txt")), longer);
}

// ReplaceFile stops half-way, the old file already gone (error 1176): the new text, whole
// under its temporary name, is moved into place, never deleted.
TEST_F(CommandLineTest, AReplaceStoppedHalfWayIsFinished) {
  PutGame();
  WriteFile(Path("layout.txt"), "a layout edited by hand\r\n");
  const RunResult result =
      RunTool({QUORVEL_WINE, QUORVEL_HALF_REPLACE, "-c", "layout.txt"}, dir_.path());
  EXPECT_EQ(result.out, ExportedOutput("layout.txt", true));
  EXPECT_EQ(ReadFile(Path("layout.txt")), GoldenLayout());
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt", "layout.txt.bak"}));
}

using Args = std::vector<std::string>;

// Two runs at once under Wine: `first` run by the test build that stops in its writes (after
// `passed` stops), holding its file's lock (`file`) and its journal beside it, while each of
// `seconds` runs in the folder `fill` makes. Each must wait for it, and say so; let go then, the
// two end exactly as `first` and then the other would, one after the other: their lines and
// every file of the folder.
void ExpectEachWaitsForTheStoppedRun(const std::function<void(const std::filesystem::path&)>& fill,
                                     const Args& first_args, int passed, const std::string& file,
                                     const std::vector<Args>& seconds) {
  using Files = std::map<std::string, std::string>;
  const auto files_in = [](const std::filesystem::path& dir) {
    Files files;
    for (const std::string& name : FolderNames(dir)) files[name] = ReadFile(dir / name);
    return files;
  };
  const auto run = [](const Args& args, const std::filesystem::path& dir) {
    Args argv = kToolCommand;
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, dir).out;
  };
  const std::string waits =
      "Another run of Quorvel is using " + file + ": waiting for it to finish.\r\n";
  for (const Args& second : seconds) {
    SCOPED_TRACE(first_args[0] + " " + first_args[1] + " stopped after " + std::to_string(passed) +
                 " stops, then " + second[0] + " " + second[1]);
    const ScratchDir dir;
    fill(dir.path());
    RunOptions options;
    options.environment = {"QUORVEL_PAUSES_PASSED=" + std::to_string(passed)};
    RunResult first;
    std::thread first_run([&] {
      Args argv = {QUORVEL_WINE, QUORVEL_PAUSE_IN_WRITES};
      argv.insert(argv.end(), first_args.begin(), first_args.end());
      first = RunProgram(argv, dir.path(), options);
    });
    const bool stopped =
        Within(std::chrono::seconds(60), [&] { return std::filesystem::exists(dir / "paused"); });
    EXPECT_TRUE(stopped) << "the first run did not stop in its writes";
    const ScratchDir out;
    std::atomic<bool> second_done = false;
    std::thread second_run([&] {
      Args argv = kToolCommand;
      argv.insert(argv.end(), second.begin(), second.end());
      RunProgram(argv, dir.path(), (out / "second.out").string());
      second_done = true;
    });
    const bool waited =
        Within(std::chrono::seconds(60),
               [&] {
                 return second_done ||
                        (std::filesystem::exists(out / "second.out") &&
                         ReadFile(out / "second.out").find(waits) != std::string::npos);
               }) &&
        !second_done;
    EXPECT_TRUE(waited) << "the other run went on while the first wrote";
    std::filesystem::remove(dir / "paused");
    first_run.join();
    second_run.join();
    const std::string second_said = ReadFile(out / "second.out");
    const ScratchDir serial;
    fill(serial.path());
    const std::string serial_first = run(first_args, serial.path());
    const std::string serial_second = run(second, serial.path());
    EXPECT_EQ(first.out, serial_first);
    EXPECT_EQ(second_said, serial_second.substr(0, kBannerBlock.size()) + waits +
                               serial_second.substr(kBannerBlock.size()));
    EXPECT_TRUE(files_in(dir.path()) == files_in(serial.path()));
  }
}

// A later patch stopped after its first, third and fifth write holds the game: an export, an
// export over the patch's own layout file, another patch and -d wait for it.
TEST_F(CommandLineTest, ARunWaitsForAPatchStoppedInItsWrites) {
  const auto fill = [](const std::filesystem::path& dir) {
    const std::vector<std::uint8_t> game = SampleGameBytes();
    WriteBytes(dir / "gp2.exe", game);
    WriteBytes(dir / "gp2.exe.orig", game);  // a later patch: its first stop is in its writes
    std::string text = GoldenLayout();
    WriteFile(dir / "other.txt", text);
    text.replace(text.find("x= 95 xd=119"), 12, "x=  1 xd=  2");
    text.replace(text.find("v= 29"), 5, "v=  1");  // a second stretch
    WriteFile(dir / "layout.txt", text);
  };
  for (const int passed : {0, 2, 4}) {
    ExpectEachWaitsForTheStoppedRun(
        fill, {"-p", "layout.txt"}, passed, "gp2.exe",
        {{"-c", "new.txt"}, {"-c", "layout.txt"}, {"-p", "other.txt"}, {"-d", "other.txt"}});
  }
}

// An export written in place (over a file with a second name), stopped between its write and
// its cut, holds the layout file: a patch, -d and another export of that name wait for it, and
// find its journal gone.
TEST_F(CommandLineTest, ARunWaitsForAnExportStoppedInItsWriteInPlace) {
  const auto fill = [](const std::filesystem::path& dir) {
    WriteBytes(dir / "gp2.exe", SampleGameBytes());
    std::string text = GoldenLayout();
    text.replace(text.find("x= 95 xd=119"), 12, "x=  1 xd=  2");
    WriteFile(dir / "layout.txt", text + std::string(text.size(), ' '));  // its tail is cut last
    std::filesystem::create_hard_link(dir / "layout.txt", dir / "other-name.txt");  // in place
  };
  // Its first stop is in the copy to .bak.
  ExpectEachWaitsForTheStoppedRun(
      fill, {"-c", "layout.txt"}, 1, "layout.txt",
      {{"-p", "layout.txt"}, {"-d", "layout.txt"}, {"-c", "layout.txt"}});
}

}  // namespace
}  // namespace quorvel::testing
