// What a run cut off by a kill, a crash or a power cut leaves, as the next run finds it: a
// patch's journal beside the game, a file under a temporary name. The journals here are made by
// the test from the journal's documented layout (docs/reliability.md), not by the program.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "patchmap/patch_map.h"
#include "support/e2e.h"

namespace quorvel::testing {
namespace {

// CRC-32 bit by bit, as zip computes it: reflected polynomial 0xEDB88320, start and end inverted.
std::uint32_t Crc(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

std::string LowFirst(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// The stretches' bytes of `game`, laid end to end.
std::string Stretches(const std::vector<std::uint8_t>& game) {
  std::string bytes;
  for (const FileSpan& span : CellSpans()) {
    bytes.append(game.begin() + span.offset, game.begin() + span.offset + span.size);
  }
  return bytes;
}

// The journal of a patch of `from` into `to`.
std::string Journal(const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>& to) {
  std::string journal = "QVJ1" + LowFirst(from.size(), 8) + LowFirst(CellSpans().size(), 4);
  for (const FileSpan& span : CellSpans()) {
    journal += LowFirst(span.offset, 4) + LowFirst(span.size, 4);
  }
  journal += Stretches(from) + Stretches(to);
  return journal + LowFirst(Crc(journal), 4);
}

// The journal of writing `text` in place over `old`.
std::string TextJournal(const std::string& old, const std::string& text) {
  std::string journal = "QVT1" + LowFirst(old.size(), 8) + LowFirst(text.size(), 8) +
                        old.substr(0, std::min(old.size(), text.size())) + text;
  return journal + LowFirst(Crc(journal), 4);
}

const std::string kPutBackLine =
    "gp2.exe was half patched by a patch that was cut off: it is put back as it was before that "
    "patch.\r\n";
const std::string kTellLine =
    "gp2.exe is half patched: a patch was cut off. -p or -c first puts it back as it was before "
    "that patch; what follows is from there.\r\n";

class CutOffRunTest : public QuorvelTest {
 protected:
  // The sample game, the golden layout with two edits (in two stretches), the game that layout
  // patches it into, and the game a patch cut off after its first stretch leaves.
  void SetUp() override {
    game_ = PutGame();
    layout_ = GoldenLayout();
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"x= 95 xd=119", "x=  1 xd=  2"},
          {"v= 29", "v=  1"}}) {
      layout_.replace(layout_.find(from), from.size(), to);
    }
    WriteFile(Path("layout.txt"), layout_);
    WriteBytes(Path("gp2.exe.orig"), game_);  // a later patch: the copy's line stays out
    ASSERT_EQ(Run({"-p", "layout.txt"}).out, kBannerBlock + kPatchedLine);
    patched_ = Game();
    half_ = game_;
    const FileSpan first = CellSpans()[0];
    std::copy(patched_.begin() + first.offset, patched_.begin() + first.offset + first.size,
              half_.begin() + first.offset);
    ASSERT_NE(half_, game_);
    ASSERT_NE(half_, patched_);
  }

  void CutOff() {
    WriteBytes(Path("gp2.exe"), half_);
    WriteFile(Path("gp2.exe.journal"), Journal(game_, patched_));
  }

  std::vector<std::uint8_t> game_, patched_, half_;
  std::string layout_;
};

// Each run that writes puts the game back first, then does its own work; -d tells, writes
// nothing, and shows what -p would change from the game as it is put back.
TEST_F(CutOffRunTest, APatchCutOffIsPutBackByTheNextRun) {
  WriteBytes(Path("gp2.exe"), game_);
  const std::string preview = Run({"-d", "layout.txt"}).out.substr(kBannerBlock.size());
  CutOff();
  RunResult result = Run({"-d", "layout.txt"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, kBannerBlock + kTellLine + preview);
  EXPECT_TRUE(Game() == half_);
  EXPECT_EQ(ReadFile(Path("gp2.exe.journal")), Journal(game_, patched_));

  result = Run({"-c", "next.txt"});
  EXPECT_EQ(result.out, kBannerBlock + kPutBackLine + "File \"next.txt\" created succesfully.\r\n");
  EXPECT_TRUE(Game() == game_);
  EXPECT_EQ(ReadFile(Path("next.txt")), GoldenLayout());
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"gp2.exe", "gp2.exe.orig", "layout.txt", "next.txt"}));

  CutOff();
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock + kPutBackLine + kPatchedLine);
  EXPECT_TRUE(Game() == patched_);
  EXPECT_FALSE(std::filesystem::exists(Path("gp2.exe.journal")));
}

// A journal whose game has changed since (put back from a copy, patched by another tool), or a
// file under its name that is none of Quorvel's: every run stops, and touches neither.
TEST_F(CutOffRunTest, AJournalThatDoesNotFitIsNeverApplied) {
  std::vector<std::uint8_t> other = half_;
  other[CellSpans()[3].offset] ^= 0x5A;  // a byte neither old nor new
  const std::string unfit =
      "gp2.exe.journal does not fit gp2.exe as it stands: nothing was changed\r\nA patch that "
      "was cut off left it, and gp2.exe has changed since (put back from a copy?): if gp2.exe "
      "is as you want it, remove gp2.exe.journal and run Quorvel again.\r\n";
  const std::string foreign =
      "gp2.exe.journal is none of Quorvel's journals: nothing was changed\r\nQuorvel keeps a "
      "journal under that name while it writes: move gp2.exe.journal away, and run it again.\r\n";
  const std::vector<std::uint8_t> shorter(half_.begin(), half_.end() - 1);
  std::string bad_check = Journal(game_, patched_);
  bad_check.back() ^= 1;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> game;
    std::string journal;  // "/" for a folder under the journal's name
    std::string said;
  };
  const Case cases[] = {
      {"a byte neither old nor new", other, Journal(game_, patched_), unfit},
      {"another size", shorter, Journal(game_, patched_), unfit},
      {"another program's file", half_, "my notes\r\n", foreign},
      {"a folder", half_, "/", foreign},
  };
  for (const Case& c : cases) {
    for (const auto& [option, status] : {std::pair{"-c", 1}, {"-p", 2}, {"-d", 2}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + option);
      std::filesystem::remove_all(Path("gp2.exe.journal"));
      if (c.journal == "/") {
        std::filesystem::create_directory(Path("gp2.exe.journal"));
      } else {
        WriteFile(Path("gp2.exe.journal"), c.journal);
      }
      WriteBytes(Path("gp2.exe"), c.game);
      const RunResult result = Run({option, "layout.txt"});
      EXPECT_EQ(result.out, kBannerBlock + c.said);
      EXPECT_EQ(result.status, status);
      EXPECT_TRUE(Game() == c.game);
      if (c.journal != "/") {
        EXPECT_EQ(ReadFile(Path("gp2.exe.journal")), c.journal);
      }
      EXPECT_EQ(ReadFile(Path("layout.txt")), layout_);
    }
  }
  // A journal that fails its own check was being written when its run ended, before the game's
  // first byte changed: it goes.
  std::filesystem::remove_all(Path("gp2.exe.journal"));
  WriteBytes(Path("gp2.exe"), game_);
  WriteFile(Path("gp2.exe.journal"), bad_check);
  RunResult result = Run({"-d", "layout.txt"});
  EXPECT_TRUE(result.out.starts_with(kBannerBlock +
                                     "gp2.exe.journal was left by a patch cut off before it "
                                     "changed gp2.exe: -p or -c removes it.\r\n"))
      << result.out;
  EXPECT_TRUE(std::filesystem::exists(Path("gp2.exe.journal")));
  for (const std::string& unfinished :
       {bad_check, Journal(game_, patched_).substr(0, 100), std::string("QV"), std::string()}) {
    WriteFile(Path("gp2.exe.journal"), unfinished);
    result = Run({"-c", "next.txt"});
    EXPECT_EQ(result.out, kBannerBlock +
                              "gp2.exe.journal was left by a patch cut off before it changed "
                              "gp2.exe: it is removed.\r\nFile \"next.txt\" created "
                              "succesfully.\r\n")
        << unfinished.size() << " bytes";
    EXPECT_FALSE(std::filesystem::exists(Path("gp2.exe.journal")));
    EXPECT_TRUE(Game() == game_);
  }
}

// An export written in place (through a link, over a file with several names) cut off between
// its write and its cut: the new text's start over the old text, its journal beside the name.
// -d tells and changes nothing; -p and -c put the old text back first; a journal whose file
// holds the whole new text goes; one whose file has changed since is never applied.
TEST_F(CutOffRunTest, AnExportWrittenInPlaceCutOffIsPutBack) {
  const std::string old_text = layout_ + "my notes after line 411\r\n";
  const std::string fresh = GoldenLayout();
  ASSERT_LT(fresh.size(), old_text.size());
  const std::string mixed = fresh + old_text.substr(fresh.size());
  const std::string journal = TextJournal(old_text, fresh);
  const auto cut_off = [&](const std::string& text) {
    WriteFile(Path("layout.txt"), text);
    WriteFile(Path("layout.txt.journal"), journal);
  };
  cut_off(mixed);
  RunResult result = Run({"-d", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "layout.txt is half written by an export that was cut off: nothing "
                            "was changed\r\n-p or -c puts its old text back first; then run -d "
                            "again.\r\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(ReadFile(Path("layout.txt")), mixed);
  EXPECT_EQ(ReadFile(Path("layout.txt.journal")), journal);

  WriteBytes(Path("gp2.exe"), game_);
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "layout.txt was half written by an export that was cut off: its old "
                            "text is put back.\r\n" +
                            kPatchedLine);
  EXPECT_EQ(ReadFile(Path("layout.txt")), old_text);
  EXPECT_TRUE(Game() == patched_) << "patched from the old text";
  EXPECT_FALSE(std::filesystem::exists(Path("layout.txt.journal")));

  WriteBytes(Path("gp2.exe"), game_);  // whose export is the whole new text
  cut_off(fresh);                      // cut off after the cut: the text is whole
  result = Run({"-c", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "layout.txt.journal was left by an export cut off once layout.txt "
                            "held its new text whole: it is removed.\r\n" +
                            "File \"layout.txt\" created succesfully.\r\n");
  EXPECT_FALSE(std::filesystem::exists(Path("layout.txt.journal")));

  std::string changed = mixed;
  changed[5] = '#';  // neither old nor new
  for (const auto& [option, status] : {std::pair{"-c", 1}, {"-p", 2}, {"-d", 2}}) {
    cut_off(changed);
    result = Run({option, "layout.txt"});
    EXPECT_EQ(result.out, kBannerBlock +
                              "layout.txt.journal does not fit layout.txt as it stands: nothing "
                              "was changed\r\nAn export that was cut off left it, and layout.txt "
                              "has changed since: if layout.txt is as you want it, remove "
                              "layout.txt.journal and run Quorvel again.\r\n")
        << option;
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(ReadFile(Path("layout.txt")), changed);
    EXPECT_EQ(ReadFile(Path("layout.txt.journal")), journal);
  }
}

// Files under a temporary name whose run is gone go with the next run that writes in their
// folder; any other file of that shape stays.
TEST_F(CutOffRunTest, WhatARunGoneLeftUnderATemporaryNameIsRemoved) {
  std::filesystem::create_directory(Path("saves"));
  WriteFile(Path("saves/.quorvel-999999999-0.tmp"), "half a text");
  WriteFile(Path(".quorvel-999999999-3.tmp"), "half a copy");
  std::filesystem::create_directory(Path(".quorvel-999999999-1.tmp"));
  // Not of the shape Quorvel's names have: a leading zero, an attempt no making tries.
  const std::vector<std::string> foreign = {".quorvel-0999-1.tmp", ".quorvel-999999999-notes.tmp",
                                            ".quorvel-999999999-101.tmp",
                                            ".quorvel-999999999-007.tmp"};
  for (const std::string& name : foreign) WriteFile(Path(name), "not a name of Quorvel's");
  RunResult result = Run({"-c", "saves/layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "Removed saves/.quorvel-999999999-0.tmp, left by a run of Quorvel "
                            "that was cut off.\r\nFile \"saves/layout.txt\" created "
                            "succesfully.\r\n");
  EXPECT_EQ(FolderNames(Path("saves")), (std::vector<std::string>{"layout.txt"}));
  result = Run({"-p", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "Removed .quorvel-999999999-3.tmp, left by a run of Quorvel that was "
                            "cut off.\r\n" +
                            kPatchedLine);
  std::vector<std::string> stays = foreign;
  stays.insert(stays.end(),
               {".quorvel-999999999-1.tmp", "gp2.exe", "gp2.exe.orig", "layout.txt", "saves"});
  std::sort(stays.begin(), stays.end());
  EXPECT_EQ(Listing(), stays);
  if (kUnderWine) return;
  // A run that lives holds the folder's lock, whatever its number says (here one that runs
  // nowhere on this machine, as another namespace's or machine's might): its files stay, and
  // go with the first run after it.
  const std::string live = ".quorvel-999999998-0.tmp";
  WriteFile(Path(live), "a live run's");
  {
    const int folder = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_SH), 0);
    EXPECT_EQ(Run({"-p", "layout.txt"}).out, kBannerBlock + kPatchedLine);
    EXPECT_EQ(ReadFile(Path(live)), "a live run's");
    ::close(folder);
  }
  EXPECT_EQ(Run({"-p", "layout.txt"}).out, kBannerBlock + "Removed " + live +
                                               ", left by a run of Quorvel that was cut off.\r\n" +
                                               kPatchedLine);
  EXPECT_FALSE(std::filesystem::exists(Path(live)));
}

}  // namespace
}  // namespace quorvel::testing
