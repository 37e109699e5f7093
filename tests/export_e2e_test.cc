#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "support/e2e.h"

namespace quorvel::testing {
namespace {

// The layout file for `game`, rendered here with printf-style formatting from the map's
// labels, offsets and key names, independently of the tool's writer.
std::string ExpectedLayout(const std::vector<std::uint8_t>& game) {
  std::string text = "Quorvel 1.04\r\n\r\n";
  const auto line = [&game](const MapEntry& entry) {
    std::string out(entry.Label());
    out.append(31 - out.size(), '.');
    static const char* const kText[] = {"x=", " xd=", " y=", " yd="};
    static const char* const kPosition[] = {"x=", " y="};
    static const char* const kSize[] = {"w=", " h="};
    static const char* const kSingle[] = {"v="};
    const char* const* keys = entry.kind == EntryKind::kText       ? kText
                              : entry.kind == EntryKind::kPosition ? kPosition
                              : entry.kind == EntryKind::kSize     ? kSize
                                                                   : kSingle;
    for (std::size_t i = 0; i < entry.Cells().size(); ++i) {
      char value[16];
      std::snprintf(value, sizeof value, "%3u", CellValue(game, entry.cells[i]));
      out += keys[i];
      out += value;
    }
    return out + "\r\n";
  };
  for (const MapEntry& entry : ThePatchMap().header_values) text += line(entry);
  for (const MapSection& section : ThePatchMap().sections) {
    text += "\r\n" + std::string(section.header) + "\r\n";
    for (const MapEntry& entry : section.entries) text += line(entry);
  }
  return text;
}

// The sample game with the values whose text has an edge: 0, 255, 65535, 1000.
std::vector<std::uint8_t> EdgeGame() {
  std::vector<std::uint8_t> game = SampleGameBytes();
  const PatchMap& map = ThePatchMap();
  SetCellValue(game, map.sections[0].entries[0].cells[0], 0);
  SetCellValue(game, map.sections[0].entries[0].cells[1], 255);
  SetCellValue(game, map.sections[0].entries[0].cells[2], 9);
  SetCellValue(game, map.header_values[1].cells[0], 65535);
  SetCellValue(game, map.sections[5].entries[0].cells[0], 65535);  // SVGA MOVE, first pair
  SetCellValue(game, map.sections[5].entries[0].cells[1], 0);
  SetCellValue(game, map.sections[9].entries[7].cells[0], 1000);  // LIGHTS
  return game;
}

using ExportTest = QuorvelTest;

TEST_F(ExportTest, WritesEveryValueAsItStandsInTheGame) {
  const std::vector<std::uint8_t> game = PutGame(EdgeGame());
  const RunResult result = Run({"-c", "out.txt"});
  EXPECT_EQ(result.out, kBannerBlock + "File \"out.txt\" created succesfully.\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string layout = ReadFile(Path("out.txt"));
  EXPECT_EQ(layout, ExpectedLayout(game));
  const std::vector<std::string> lines = SplitCrLf(layout);
  ASSERT_EQ(lines.size(), 411u);
  EXPECT_EQ(lines[6],
            "[ pos for fuel data (race) 1...x=  0 xd=255 y=  9 yd=" + lines[6].substr(53));
  EXPECT_EQ(lines[3], "LCD-Display Unit Y-Value.......v=65535");
  EXPECT_EQ(lines[307], "Help buttons...................x=65535 y=  0");
  EXPECT_EQ(lines[410], "Warning 4 - 0=NO 1=G 2=Y 3=R...v=1000");
  EXPECT_EQ(Game(), game);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "out.txt"}));
}

TEST_F(ExportTest, SampleGameGivesTheGoldenLayout) {
  PutGame();
  ASSERT_EQ(Run({"-c", "out.txt"}).status, 0);
  EXPECT_EQ(ReadFile(Path("out.txt")), GoldenLayout());
}

TEST_F(ExportTest, RepeatableAndReplacesAnExistingFileWhole) {
  PutGame();
  WriteFile(Path("out.txt"), std::string(100000, 'x'));
  ASSERT_EQ(Run({"-c", "out.txt"}).status, 0);
  const std::string first = ReadFile(Path("out.txt"));
  EXPECT_EQ(first, ExpectedLayout(SampleGameBytes()));
  ASSERT_EQ(Run({"-C", "out.txt"}).status, 0);
  EXPECT_EQ(ReadFile(Path("out.txt")), first);
}

TEST_F(ExportTest, NameIsTakenAsGiven) {
  PutGame();
  const std::string expected = ExpectedLayout(SampleGameBytes());
  struct Case {
    std::vector<std::string> arguments;
    std::string file;
  };
  const Case cases[] = {
      {{"-C", "Layout.TXT"}, "Layout.TXT"},
      {{"", "-c", "empty-first.txt"}, "empty-first.txt"},
      {{"-c", "a.txt", "b.txt"}, "a.txt"},
      {{"-c", "my layout.txt"}, "my layout.txt"},
      {{"-c", "noext"}, "noext"},
      {{"-c", "\xE9t\xE9.txt"}, "\xE9t\xE9.txt"},  // not UTF-8: a valid name on POSIX only
  };
  for (const Case& c : cases) {
    if (kUnderWine && c.file[0] == '\xE9') continue;
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.out, kBannerBlock + "File \"" + c.file + "\" created succesfully.\r\n");
    EXPECT_EQ(ReadFile(Path(c.file)), expected) << c.file;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("b.txt")));
  EXPECT_FALSE(std::filesystem::exists(Path("layout.txt")));
}

TEST_F(ExportTest, AbsolutePathAndLinkedTarget) {
  PutGame();
  const ScratchDir elsewhere;
  const std::string absolute = (elsewhere / "abs.txt").string();
  ASSERT_EQ(Run({"-c", absolute}).status, 0);
  EXPECT_EQ(ReadFile(absolute), ExpectedLayout(SampleGameBytes()));
}

// The roads beside the one-step replacement, on each platform: a name that is a link, or one of
// two hard links, is written in place, through the name, so that the link and its target stay
// and every name sees the new text; an old text longer than the new one is cut to length.
TEST_F(ExportTest, LinksAndHardLinksAreWrittenInPlace) {
  PutGame();
  const std::string expected = ExpectedLayout(SampleGameBytes());
  const ScratchDir elsewhere;
  const std::string longer(3 * expected.size(), 'o');
  WriteFile(elsewhere / "target.txt", longer);
  std::filesystem::create_symlink(elsewhere / "target.txt", Path("link.txt"));
  ASSERT_EQ(Run({"-c", "link.txt"}).out, ExportedOutput("link.txt", true));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.txt")));
  EXPECT_EQ(ReadFile(elsewhere / "target.txt"), expected);
  EXPECT_EQ(ReadFile(Path("link.txt.bak")), longer);

  WriteFile(Path("hard.txt"), longer);
  std::filesystem::create_hard_link(Path("hard.txt"), Path("other-name.txt"));
  ASSERT_EQ(Run({"-c", "hard.txt"}).status, 0);
  EXPECT_EQ(ReadFile(Path("hard.txt")), expected);
  EXPECT_EQ(ReadFile(Path("other-name.txt")), expected);
  EXPECT_EQ(std::filesystem::hard_link_count(Path("hard.txt")), 2u);
  EXPECT_EQ(ReadFile(Path("hard.txt.bak")), longer);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "hard.txt", "hard.txt.bak", "link.txt",
                                                 "link.txt.bak", "other-name.txt"}));
}

// A text of the player's that an export replaces (edits not yet patched, comments) is kept
// first, byte for byte, in NAME.bak, where an older one gives way; a file that holds the
// export's own text already has nothing to keep. Where the copy cannot be made, the export stops
// with the file as it was.
TEST_F(ExportTest, AReplacedTextIsKeptInABak) {
  PutGame();
  const std::string expected = ExpectedLayout(SampleGameBytes());
  const std::string edited = "LCD-Display Unit Y-Value.......v=7\r\n# mine\r\n";
  WriteFile(Path("layout.txt"), edited);
  EXPECT_EQ(Run({"-c", "layout.txt"}).out, ExportedOutput("layout.txt", true));
  EXPECT_EQ(ReadFile(Path("layout.txt")), expected);
  EXPECT_EQ(ReadFile(Path("layout.txt.bak")), edited);

  EXPECT_EQ(Run({"-c", "layout.txt"}).out, ExportedOutput("layout.txt"));
  EXPECT_EQ(ReadFile(Path("layout.txt.bak")), edited) << "nothing new to keep";

  const std::string edited_again = expected + "one more line\r\n";
  WriteFile(Path("layout.txt"), edited_again);
  EXPECT_EQ(Run({"-c", "layout.txt"}).out, ExportedOutput("layout.txt", true));
  EXPECT_EQ(ReadFile(Path("layout.txt.bak")), edited_again) << "the older copy gives way";
  EXPECT_EQ(Listing(), (std::vector<std::string>{"gp2.exe", "layout.txt", "layout.txt.bak"}));

  // A link under the copy's name is replaced, and what it leads to left alone.
  const ScratchDir elsewhere;
  WriteFile(elsewhere / "mine.txt", "not to be touched");
  std::filesystem::create_symlink(elsewhere / "mine.txt", Path("linked.txt.bak"));
  WriteFile(Path("linked.txt"), edited);
  EXPECT_EQ(Run({"-c", "linked.txt"}).out, ExportedOutput("linked.txt", true));
  EXPECT_FALSE(std::filesystem::is_symlink(Path("linked.txt.bak")));
  EXPECT_EQ(ReadFile(Path("linked.txt.bak")), edited);
  EXPECT_EQ(ReadFile(elsewhere / "mine.txt"), "not to be touched");

  // A folder under the copy's name: no copy, and the file as it was.
  std::filesystem::create_directory(Path("folder.txt.bak"));
  WriteFile(Path("folder.txt"), edited);
  const RunResult refused = Run({"-c", "folder.txt"});
  EXPECT_EQ(refused.out, KeptTextFailure("File access denied", "folder.txt"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(ReadFile(Path("folder.txt")), edited);
  EXPECT_TRUE(std::filesystem::is_empty(Path("folder.txt.bak")));
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"folder.txt", "folder.txt.bak", "gp2.exe", "layout.txt",
                                      "layout.txt.bak", "linked.txt", "linked.txt.bak"}));
}

// In place (a second hard link sends the file there) on a disk without room for a longer new
// text: refused before the first byte changes.
TEST_F(ExportTest, InPlaceOnAFullDiskChangesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
  PutGame();
  const SmallDisk disk(Path("disk"), 64);
  ASSERT_TRUE(disk.mounted());
  const std::string old_text = "a layout edited by hand\r\n";
  WriteFile(Path("disk/layout.txt"), old_text);
  std::filesystem::create_hard_link(Path("disk/layout.txt"), Path("disk/other-name.txt"));
  disk.Fill(old_text.size());  // room for the copy of the old text alone
  const std::string name = kUnderWine ? "disk\\layout.txt" : "disk/layout.txt";
  const RunResult result = Run({"-c", name});
  EXPECT_EQ(result.out, FailureOutput("Disk full", hint::DiskFull(name)));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(Path("disk/layout.txt")), old_text);
  EXPECT_EQ(ReadFile(Path("disk/layout.txt.bak")), old_text);

  // No room for the copy either: it stops the export first.
  std::filesystem::remove(Path("disk/layout.txt.bak"));
  disk.Fill();
  EXPECT_EQ(Run({"-c", name}).out, KeptTextFailure("Disk full", name));
  EXPECT_EQ(ReadFile(Path("disk/layout.txt")), old_text);
  EXPECT_EQ(FolderNames(Path("disk")),
            (std::vector<std::string>{"filler", "layout.txt", "other-name.txt"}));
}

// A game's folder on a read-only disk (a read-only bind mount): the export to an old file or a
// new name, and the patch, are refused with the disk named as what it is (no rights or
// attribute can help there), and everything is left as it was. Wine gives Windows programs a
// read-only mount as a refused access (ERROR_ACCESS_DENIED, measured), and reports no volume
// there as read-only, so under Wine the lines are those of a refused access; a write-protected
// disk's own error (ERROR_WRITE_PROTECT) is read as the disk by WindowsErrorsTest.
TEST_F(ExportTest, AReadOnlyDiskIsToldAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  PutGame();
  const ScratchDir source;
  const std::string old_text = "a layout edited by hand\r\n";
  WriteFile(source / "layout.txt", old_text);
  const std::vector<std::uint8_t> game = SampleGameBytes();
  WriteBytes(source / "gp2.exe", game);
  ASSERT_EQ(RunIn(source.path(), {"-c", "fresh.txt"}).status, 0);
  const std::filesystem::path disk = Path("disk");
  std::filesystem::create_directory(disk);
  // Made read-only before it is mounted, so that every copy of the mount is read-only too (the
  // i386 root that runs the 32-bit Wine sees a copy; a remount would not reach it).
  const int tree = static_cast<int>(::open_tree(AT_FDCWD, source.path().c_str(), OPEN_TREE_CLONE));
  ASSERT_GE(tree, 0) << "open_tree";
  struct mount_attr attributes {};
  attributes.attr_set = MOUNT_ATTR_RDONLY;
  const bool read_only =
      ::mount_setattr(tree, "", AT_EMPTY_PATH, &attributes, sizeof attributes) == 0 &&
      ::move_mount(tree, "", AT_FDCWD, disk.c_str(), MOVE_MOUNT_F_EMPTY_PATH) == 0;
  ::close(tree);
  ASSERT_TRUE(read_only) << "no read-only mount";
  // The file that stands there and a new name alike.
  for (const char* name : {"layout.txt", "new.txt"}) {
    const std::string path =
        kUnderWine ? std::string("disk\\") + name : std::string("disk/") + name;
    const RunResult result = Run({"-c", path});
    const std::string hint = !kUnderWine    ? hint::ReadOnlyDiskLayout(path)
                             : *name == 'l' ? hint::LayoutNotWritable(path)
                                            : hint::FolderTakesNoNewFile(path, "disk");
    EXPECT_EQ(result.out, FailureOutput("File access denied", hint)) << name;
    EXPECT_EQ(result.status, 1) << name;
  }
  // The patch, run in the game's folder there.
  const RunResult patch = RunIn(disk, {"-p", "fresh.txt"});
  EXPECT_EQ(patch.out,
            FailureOutput("File access denied",
                          kUnderWine ? hint::GameNotPatchable() : hint::ReadOnlyDisk("gp2.exe")));
  EXPECT_EQ(patch.status, 2);
  EXPECT_EQ(ReadFile(disk / "layout.txt"), old_text);
  ::umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(FolderNames(source.path()),
            (std::vector<std::string>{"fresh.txt", "gp2.exe", "layout.txt"}));
  EXPECT_TRUE(ReadBytes(source / "gp2.exe") == game);
}

// The export only reads gp2.exe: a write-protected one (copied from a CD, say) exports, and
// stays as it was; the patch still refuses it.
TEST_F(ExportTest, AWriteProtectedGameExports) {
  const std::vector<std::uint8_t> game = PutGame();
  MakeReadOnly(Path("gp2.exe"));
  RunResult result = Run({"-c", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + "File \"layout.txt\" created succesfully.\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(Path("layout.txt")), ExpectedLayout(game));
  EXPECT_TRUE(ReadBytes(Path("gp2.exe")) == game);
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, FailureOutput("File access denied", hint::GameNotPatchable()));
  EXPECT_EQ(result.status, 2);
}

// An export never replaces a file that holds no text at all (a backup of the game, anything with
// a NUL byte): refused naming it, the file left as it is. A layout file saved as UTF-16, whose
// NUL bytes are its characters' halves, is text, and is replaced.
TEST_F(ExportTest, AFileThatIsNoTextIsNeverReplaced) {
  const std::vector<std::uint8_t> game = PutGame();
  WriteBytes(Path("backup.exe"), game);
  WriteFile(Path("with-nul.txt"), std::string("Quorvel 1.04\r\n\0\r\n", 17));
  for (const char* name : {"backup.exe", "with-nul.txt"}) {
    const std::vector<std::uint8_t> before = ReadBytes(Path(name));
    const RunResult result = Run({"-c", name});
    EXPECT_EQ(result.out,
              kBannerBlock + "File \"" + name + "\" is not a layout file: nothing was changed\r\n")
        << name;
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_TRUE(ReadBytes(Path(name)) == before) << name;
  }
  WriteFile(Path("unicode.txt"), std::string("\xFF\xFEQ\0u\0o\0", 8));
  const RunResult result = Run({"-c", "unicode.txt"});
  EXPECT_EQ(result.out, ExportedOutput("unicode.txt", true));
  EXPECT_EQ(ReadFile(Path("unicode.txt")), ExpectedLayout(game));
}

// A game file that is no regular file (a link planted in the game's folder) is refused by
// every command, before a byte moves and without waiting on a FIFO (Linux only: Wine would
// wait for a writer).
TEST_F(ExportTest, GameFileMustBeARegularFile) {
  const std::string layout = ExpectedLayout(SampleGameBytes());
  WriteFile(Path("layout.txt"), layout);
  ASSERT_EQ(::mkfifo(Path("fifo.exe").c_str(), 0600), 0);
  for (const char* option : {"-p", "-d", "-c"}) {
    const std::string target = std::string(option) == "-c" ? "new.txt" : "layout.txt";
    for (const std::string game : {"/dev/zero", "fifo.exe"}) {
      if (kUnderWine && game == "fifo.exe") continue;
      std::filesystem::remove(Path("gp2.exe"));
      std::filesystem::create_symlink(game, Path("gp2.exe"));
      const RunResult result = Run({option, target});
      const std::string file_hint =
          std::string(option) == "-p" ? hint::GameNotPatchable() : hint::GameNotReadable();
      EXPECT_EQ(result.out, FailureOutput("File access denied", file_hint))
          << option << " " << game;
      EXPECT_EQ(result.status, std::string(option) == "-c" ? 1 : 2);
    }
  }
  EXPECT_EQ(ReadFile(Path("layout.txt")), layout);
  EXPECT_FALSE(std::filesystem::exists(Path("new.txt")));
}

// Devices take the text as a stream: the null device, and the console, which a program with
// its output redirected and no console window (Windows) writes to standard output.
TEST_F(ExportTest, DevicesTakeTheTextAsAStream) {
  PutGame();
  const std::string null_device = kUnderWine ? "NUL" : "/dev/null";
  EXPECT_EQ(Run({"-c", null_device}).out,
            kBannerBlock + "File \"" + null_device + "\" created succesfully.\r\n");
  if (kUnderWine) {
    EXPECT_EQ(Run({"-c", "CON"}).out, kBannerBlock + ExpectedLayout(SampleGameBytes()) +
                                          "File \"CON\" created succesfully.\r\n");
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"gp2.exe"});
}

// A link to nothing under a name that would be taken for the game is no harmless name: refused as
// a free one is, with nothing made through it, also where the folder cannot be listed and so
// shows no second name for the game.
TEST_F(ExportTest, ALinkToNothingThatWouldBeTakenForTheGameIsRefused) {
  if (kUnderWine) GTEST_SKIP() << "a Windows program sees no link to nothing under Wine";
  PutGame();
  std::filesystem::create_symlink("nowhere.txt", Path("GP2.EXE"));
  const std::string refused = kBannerBlock +
                              "File \"GP2.EXE\" would be taken for the game: nothing was "
                              "changed\r\nQuorvel takes a file of that name in the game's folder, "
                              "in any letter case, for the game: choose another name, such as "
                              "layout.txt.\r\n";
  RunResult result = Run({"-c", "GP2.EXE"});
  EXPECT_EQ(result.out, refused);
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere.txt")));
  if (::geteuid() != 0) return;
  // A folder another user may write in but not list.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0333), 0);
  result = RunProgram({QUORVEL_BINARY, "-c", "GP2.EXE"}, dir_.path(),
                      RunOptions{"", {}, RunAs{1234, 1234, {}}});
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  EXPECT_EQ(result.out, refused);
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere.txt")));
}

// A reader of the text that goes away before its end (a pipe closed: `quorvel -c /dev/stdout |
// head`) ends the run with a line that says so, in plain words. The pipe's reader is gone before
// the run starts, so that the write surely meets it closed.
TEST_F(ExportTest, AReaderThatGoesAwayIsToldInPlainWords) {
  if (kUnderWine) GTEST_SKIP() << "Windows' standard output takes the messages too";
  PutGame();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  RunOptions options;
  options.stdout_fd = ends[1];
  const RunResult result = RunTool({QUORVEL_BINARY, "-c", "/dev/stdout"}, dir_.path(), options);
  ::close(ends[1]);
  EXPECT_EQ(result.err, kBannerBlock +
                            "The program reading /dev/stdout stopped before the whole layout text "
                            "reached it; gp2.exe is unchanged.\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Listing(), std::vector<std::string>{"gp2.exe"});
}

// A free name that would from then on be taken for the game (gp2.exe in any letter case, in the
// game's folder, by any path) is refused with nothing made, game or none; in another folder it
// is only a name. Where Windows ignores case, GP2.EXE beside gp2.exe is the game itself.
TEST_F(ExportTest, ANameThatWouldBeTakenForTheGameIsRefused) {
  std::filesystem::create_directory(Path("sub"));
  const auto expect_refused = [this](const std::string& name) {
    const std::vector<std::string> before = Listing();
    const RunResult result = Run({"-c", name});
    EXPECT_EQ(result.out, kBannerBlock + "File \"" + name +
                              "\" would be taken for the game: nothing was changed\r\n"
                              "Quorvel takes a file of that name in the game's folder, in any "
                              "letter case, for the game: choose another name, such as "
                              "layout.txt.\r\n")
        << name;
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_EQ(Listing(), before) << name;
  };
  for (const char* name : {"gp2.exe", "./GP2.EXE", "sub/../Gp2.exe"}) expect_refused(name);
  PutGame();
  if (!kUnderWine) {
    for (const char* name : {"GP2.EXE", "sub/../gP2.eXe"}) expect_refused(name);
  }
  const RunResult result = Run({"-c", "sub/GP2.EXE"});
  EXPECT_EQ(result.out, ExportedOutput("sub/GP2.EXE"));
  EXPECT_EQ(ReadFile(Path("sub/GP2.EXE")), GoldenLayout());
}

struct FailureCase {
  const char* name;
  std::function<void(QuorvelTest&)> setup;  // runs after the sample gp2.exe is in place
  std::string layout_name;
  std::string message;
  // The line after it that names the file, or nothing.
  std::function<std::string(const QuorvelTest&)> file_hint = nullptr;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ExportFailureTest : public QuorvelTest, public ::testing::WithParamInterface<FailureCase> {};

// Every failure ends with its message and status 1, and changes nothing: not gp2.exe, not a
// layout file that was there before, and no file is left behind.
TEST_P(ExportFailureTest, ChangesNothing) {
  const FailureCase& c = GetParam();
  PutGame();
  WriteFile(Path("old.txt"), "a layout edited by hand\r\n");
  c.setup(*this);
  const std::vector<std::string> before = Listing();
  const bool game_present = std::filesystem::is_regular_file(Path("gp2.exe"));
  const std::vector<std::uint8_t> game = game_present ? Game() : std::vector<std::uint8_t>{};

  const RunResult result = Run({"-c", c.layout_name});
  EXPECT_EQ(result.out, c.file_hint ? FailureOutput(c.message, c.file_hint(*this))
                                    : kBannerBlock + c.message + "\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(ReadFile(Path("old.txt")), "a layout edited by hand\r\n");
  if (game_present) {
    EXPECT_EQ(Game(), game);
  }
}

void RemoveGame(QuorvelTest& fixture) { std::filesystem::remove(fixture.Path("gp2.exe")); }
void Nothing(QuorvelTest&) {}
std::string NoGameHere(const QuorvelTest& fixture) { return hint::NoGame(fixture.ToolFolder()); }
// The hint that names the layout file `name`, as `make` words it.
std::function<std::string(const QuorvelTest&)> Naming(std::string (*make)(const std::string&),
                                                      std::string name) {
  return [make, name](const QuorvelTest&) { return make(name); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFailureTest,
    ::testing::Values(
        FailureCase{"NoGame", RemoveGame, "old.txt", "File not found", NoGameHere},
        FailureCase{"NoGameNewName", RemoveGame, "new.txt", "File not found", NoGameHere},
        FailureCase{"GameIsAFolder",
                    [](QuorvelTest& fixture) {
                      RemoveGame(fixture);
                      std::filesystem::create_directory(fixture.Path("gp2.exe"));
                    },
                    "old.txt", "File access denied",
                    [](const QuorvelTest&) { return hint::GameNotReadable(); }},
        FailureCase{"ShortGame",
                    [](QuorvelTest& fixture) { fixture.PutGame(SampleGameBytes(CellsEnd() - 1)); },
                    "old.txt", "Read beyond end of file",
                    [](const QuorvelTest&) { return hint::GameTooShort(); }},
        FailureCase{"MissingFolder", Nothing, "no-such-folder/out.txt", "Invalid filename",
                    Naming(hint::BadPath, "no-such-folder/out.txt")},
        FailureCase{"PathThroughAPlainFile", Nothing, "old.txt/out.txt", "Invalid filename",
                    Naming(hint::BadPath, "old.txt/out.txt")},
        FailureCase{"MissingFolderBeforeMissingGame", RemoveGame, "no-such-folder/out.txt",
                    "Invalid filename", Naming(hint::BadPath, "no-such-folder/out.txt")},
        FailureCase{"ReadOnlyLayoutBeforeMissingGame",
                    [](QuorvelTest& fixture) {
                      RemoveGame(fixture);
                      MakeReadOnly(fixture.Path("old.txt"));
                    },
                    "old.txt", "File access denied", Naming(hint::LayoutNotWritable, "old.txt")},
        FailureCase{
            "LayoutNameIsAFolder",
            [](QuorvelTest& fixture) { std::filesystem::create_directory(fixture.Path("dir")); },
            "dir", "File access denied", Naming(hint::LayoutNotWritable, "dir")},
        FailureCase{"LayoutIsTheGame", Nothing, "gp2.exe", kSameFileLine},
        FailureCase{
            "LayoutIsTheGameByAnotherPath",
            [](QuorvelTest& fixture) { std::filesystem::create_directory(fixture.Path("sub")); },
            "sub/../gp2.exe", kSameFileLine},
        FailureCase{"LayoutLinksToTheGame",
                    [](QuorvelTest& fixture) {
                      std::filesystem::create_symlink("gp2.exe", fixture.Path("link.txt"));
                    },
                    "link.txt", kSameFileLine},
        FailureCase{"LayoutIsAHardLinkToTheGame",
                    [](QuorvelTest& fixture) {
                      std::filesystem::create_hard_link(fixture.Path("gp2.exe"),
                                                        fixture.Path("hard.txt"));
                    },
                    "hard.txt", kSameFileLine}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

}  // namespace
}  // namespace quorvel::testing
