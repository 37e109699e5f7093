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

// The same in this build's layout: "QVJ2", the kind (1 a patch, 2 a text), both lengths, the
// count, each stretch as 8 bytes offset and 8 bytes size, the old bytes, the new bytes.
std::string Layout2(int kind, std::uint64_t old_length, std::uint64_t new_length,
                    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& stretches,
                    const std::string& old_bytes, const std::string& new_bytes) {
  std::string journal = "QVJ2" + LowFirst(kind, 1) + LowFirst(old_length, 8) +
                        LowFirst(new_length, 8) + LowFirst(stretches.size(), 4);
  for (const auto& [offset, size] : stretches) journal += LowFirst(offset, 8) + LowFirst(size, 8);
  journal += old_bytes + new_bytes;
  return journal + LowFirst(Crc(journal), 4);
}

std::string Journal2(const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>& to) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
  for (const FileSpan& span : CellSpans()) stretches.emplace_back(span.offset, span.size);
  return Layout2(1, from.size(), to.size(), stretches, Stretches(from), Stretches(to));
}

std::string TextJournal2(const std::string& old, const std::string& text) {
  return Layout2(2, old.size(), text.size(), {{0, text.size()}},
                 old.substr(0, std::min(old.size(), text.size())), text);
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
                            "was changed\r\nIts old text is kept in layout.txt.journal: an "
                            "export to a new name beside it (quorvel -c new.txt) puts that text "
                            "back first and changes nothing else of yours; then run -d "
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

// A patch's journal, in either layout, against each state of the game: only a mix is put back;
// a game wholly old or wholly new keeps what it holds, and the journal goes, the line saying
// which. A cut-off patch whose new bytes are the old game's (a patch back to the values a copy
// holds), met by a game the player put back from that copy, is the patch done whole: the copy's
// bytes stay.
TEST_F(CutOffRunTest, EveryStateOfTheGameIsToldAsItIs) {
  const std::string old_said =
      "gp2.exe.journal was left by a patch that was cut off, and gp2.exe "
      "is as it was before that patch: ";
  const std::string new_said =
      "gp2.exe.journal was left by a patch that was cut off, and gp2.exe "
      "holds that patch whole: ";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> game, from, to;
    std::string said;                // before "it is removed." or "-p or -c removes it."
    std::vector<std::uint8_t> left;  // the game after -c
  };
  const Case cases[] = {
      {"wholly old: restored by hand", game_, game_, patched_, old_said, game_},
      {"wholly new: cut off after its flush", patched_, game_, patched_, new_said, patched_},
      {"back to the copy's values, restored by hand", game_, patched_, game_, new_said, game_},
      {"mixed", half_, game_, patched_, "", game_},
      {"a patch that changed nothing, cut off", game_, game_, game_, old_said, game_},
  };
  for (const Case& c : cases) {
    for (const bool first_release : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (first_release ? ", first release's journal" : ""));
      const std::string journal = first_release ? Journal(c.from, c.to) : Journal2(c.from, c.to);
      const auto cut_off = [&] {
        WriteBytes(Path("gp2.exe"), c.game);
        WriteFile(Path("gp2.exe.journal"), journal);
      };
      for (const char* name : {"gp2.exe.journal", "next.txt", "next.txt.bak"}) {
        std::filesystem::remove(Path(name));
      }
      WriteBytes(Path("gp2.exe"), c.left);
      const std::string preview = Run({"-d", "layout.txt"}).out.substr(kBannerBlock.size());
      cut_off();
      RunResult result = Run({"-d", "layout.txt"});
      EXPECT_EQ(result.status, 0) << result.out;
      EXPECT_EQ(result.out, kBannerBlock +
                                (c.said.empty() ? kTellLine : c.said + "-p or -c removes it.\r\n") +
                                preview);
      EXPECT_TRUE(Game() == c.game);
      EXPECT_EQ(ReadFile(Path("gp2.exe.journal")), journal);
      result = Run({"-c", "next.txt"});
      EXPECT_EQ(result.out, kBannerBlock +
                                (c.said.empty() ? kPutBackLine : c.said + "it is removed.\r\n") +
                                "File \"next.txt\" created succesfully.\r\n");
      EXPECT_TRUE(Game() == c.left);
      EXPECT_FALSE(std::filesystem::exists(Path("gp2.exe.journal")));
    }
  }
}

// A text written in place, over an old text longer and shorter than the new one, in either
// layout of its journal, against each state of the file: -d previews a wholly old text as it is,
// and -c keeps a wholly old or wholly new file as it is; only a mix is put back.
TEST_F(CutOffRunTest, EveryStateOfATextWrittenInPlaceIsToldAsItIs) {
  WriteBytes(Path("gp2.exe"), game_);
  const std::string fresh = GoldenLayout();  // what -c writes
  const std::string longer = layout_ + "my notes after line 411\r\n";
  const std::string shorter = layout_.substr(0, fresh.size() - 30);
  ASSERT_GT(longer.size(), fresh.size());
  ASSERT_LT(shorter.size(), fresh.size());
  const std::string old_said =
      "layout.txt.journal was left by an export that was cut off, and "
      "layout.txt holds its old text whole: ";
  const std::string new_said =
      "layout.txt.journal was left by an export cut off once layout.txt "
      "held its new text whole: ";
  const std::string put_back =
      "layout.txt was half written by an export that was cut off: its old text is put back.\r\n";
  for (const std::string& old_text : {longer, shorter}) {
    // Cut off after its first 1,000 bytes, before the file is cut to the new length (or, over
    // a shorter text, once it has grown to part of it).
    const std::string mixed = old_text.size() > fresh.size()
                                  ? fresh.substr(0, 1000) + old_text.substr(1000)
                                  : fresh.substr(0, old_text.size() + 10);
    struct Case {
      const char* what;
      std::string file;
      std::string said;
    };
    const Case cases[] = {
        {"wholly old", old_text, old_said},
        {"wholly new", fresh, new_said},
        {"mixed", mixed, ""},
    };
    for (const Case& c : cases) {
      for (const bool first_release : {false, true}) {
        SCOPED_TRACE(std::string(c.what) +
                     (old_text == longer ? ", over a longer text" : ", over a shorter text") +
                     (first_release ? ", first release's journal" : ""));
        const std::string journal =
            first_release ? TextJournal(old_text, fresh) : TextJournal2(old_text, fresh);
        std::filesystem::remove(Path("layout.txt.journal"));
        std::filesystem::remove(Path("layout.txt.bak"));
        WriteFile(Path("layout.txt"), c.file);
        const RunResult plain = Run({"-d", "layout.txt"});
        WriteFile(Path("layout.txt.journal"), journal);
        RunResult result = Run({"-d", "layout.txt"});
        if (!c.said.empty()) {
          EXPECT_EQ(result.out, kBannerBlock + c.said + "-p or -c removes it.\r\n" +
                                    plain.out.substr(kBannerBlock.size()));
          EXPECT_EQ(result.status, plain.status);
        } else {
          EXPECT_EQ(result.status, 2) << result.out;
        }
        EXPECT_TRUE(ReadFile(Path("layout.txt")) == c.file);
        EXPECT_TRUE(ReadFile(Path("layout.txt.journal")) == journal);
        result = Run({"-c", "layout.txt"});
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_TRUE(result.out.starts_with(
            kBannerBlock + (c.said.empty() ? put_back : c.said + "it is removed.\r\n")))
            << result.out;
        EXPECT_TRUE(ReadFile(Path("layout.txt")) == fresh);
        // What the file held before the export, the mix put back first, is in its .bak.
        const std::string before = c.said.empty() ? old_text : c.file;
        if (before == fresh) {
          EXPECT_FALSE(std::filesystem::exists(Path("layout.txt.bak")));
        } else {
          EXPECT_TRUE(ReadFile(Path("layout.txt.bak")) == before);
        }
        EXPECT_FALSE(std::filesystem::exists(Path("layout.txt.journal")));
      }
    }
  }
}

// An export through a link lies beside the link's name: link.txt.journal, for layout.txt. Any
// run in the folder finds it, whatever name it was given: -d of the file itself refuses to show
// it half written, -d of another file tells it, and -c to another name puts it back.
TEST_F(CutOffRunTest, AJournalBesideAnotherNameIsFoundByEveryRunInItsFolder) {
  const std::string old_text = layout_ + "my notes after line 411\r\n";
  const std::string fresh = GoldenLayout();
  const std::string mixed = fresh + old_text.substr(fresh.size());
  const std::string journal = TextJournal2(old_text, fresh);
  WriteFile(Path("layout.txt"), mixed);
  std::filesystem::create_symlink("layout.txt", Path("link.txt"));
  WriteFile(Path("link.txt.journal"), journal);
  WriteFile(Path("other.txt"), layout_);
  RunResult result = Run({"-d", "layout.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "link.txt is half written by an export that was cut off: nothing was "
                            "changed\r\nIts old text is kept in link.txt.journal: an export to a "
                            "new name beside it (quorvel -c new.txt) puts that text back first and "
                            "changes nothing else of yours; then run -d again.\r\n");
  EXPECT_EQ(result.status, 2);
  result = Run({"-d", "other.txt"});
  EXPECT_TRUE(result.out.starts_with(kBannerBlock +
                                     "link.txt is half written by an export that was cut off: -p "
                                     "or -c puts its old text back first.\r\n"))
      << result.out;
  EXPECT_TRUE(ReadFile(Path("layout.txt")) == mixed);
  EXPECT_EQ(ReadFile(Path("link.txt.journal")), journal);
  result = Run({"-c", "new.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "link.txt was half written by an export that was cut off: its old "
                            "text is put back.\r\nFile \"new.txt\" created succesfully.\r\n");
  EXPECT_TRUE(ReadFile(Path("layout.txt")) == old_text);
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.txt")));
  EXPECT_FALSE(std::filesystem::exists(Path("link.txt.journal")));
  // A file of someone else's that ends in .journal is none of this run's business.
  WriteFile(Path("diary.journal"), "my notes");
  WriteFile(Path("short.journal"), "QV");
  EXPECT_EQ(Run({"-c", "new.txt"}).out, ExportedOutput("new.txt"));
  EXPECT_EQ(ReadFile(Path("diary.journal")), "my notes");
  EXPECT_EQ(ReadFile(Path("short.journal")), "QV");
  // A run whose layout file is in another folder is in the game's folder as well.
  std::filesystem::create_directory(Path("saves"));
  WriteFile(Path("layout.txt"), mixed);
  WriteFile(Path("link.txt.journal"), journal);
  result = Run({"-c", "saves/new.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "link.txt was half written by an export that was cut off: its old "
                            "text is put back.\r\nFile \"saves/new.txt\" created succesfully.\r\n");
  EXPECT_TRUE(ReadFile(Path("layout.txt")) == old_text);
  EXPECT_FALSE(std::filesystem::exists(Path("link.txt.journal")));
}

// -d of another file in the folder tells a journal beside a link once, however the folder is
// written before the file's name (not at all, "./", the whole path). Names that end in .journal
// but are no journal beside a name (a folder, the bare ending, a whole file of another kind) are
// left alone, and a journal
// whose ending is in capitals is found all the same.
TEST_F(CutOffRunTest, AJournalBesideAnotherNameIsToldOnceAndOnlyJournalsAreTouched) {
  const std::string old_text = layout_ + "my notes after line 411\r\n";
  const std::string fresh = GoldenLayout();
  const std::string mixed = fresh + old_text.substr(fresh.size());
  const std::string journal = TextJournal2(old_text, fresh);
  WriteFile(Path("other.txt"), layout_);
  struct Case {
    std::string folder;  // as typed before the name
    std::string plain;   // -d's output with no journal
  };
  std::vector<Case> cases = {{"", ""}, {"./", ""}, {Path("").string(), ""}};
  for (Case& c : cases) c.plain = Run({"-d", c.folder + "other.txt"}).out;
  WriteFile(Path("layout.txt"), mixed);
  std::filesystem::create_symlink("layout.txt", Path("link.txt"));
  WriteFile(Path("link.txt.journal"), journal);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + "other.txt");
    const RunResult result = Run({"-d", c.folder + "other.txt"});
    EXPECT_EQ(result.out, kBannerBlock + c.folder +
                              "link.txt is half written by an export that was cut off: -p or -c "
                              "puts its old text back first.\r\n" +
                              c.plain.substr(kBannerBlock.size()));
  }
  std::filesystem::rename(Path("link.txt.journal"), Path("link.txt.JOURNAL"));
  std::filesystem::create_directory(Path("notes.journal"));
  WriteFile(Path(".journal"), "QVJ2");
  const std::string odd = Layout2(3, 0, 0, {}, "", "");  // whole, of a kind Quorvel never keeps
  WriteFile(Path("odd.txt.journal"), odd);
  EXPECT_EQ(Run({"-c", "new.txt"}).out,
            kBannerBlock +
                "link.txt was half written by an export that was cut off: its old text is put "
                "back.\r\nFile \"new.txt\" created succesfully.\r\n");
  EXPECT_TRUE(ReadFile(Path("layout.txt")) == old_text);
  EXPECT_FALSE(std::filesystem::exists(Path("link.txt.JOURNAL")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("notes.journal")));
  EXPECT_EQ(ReadFile(Path(".journal")), "QVJ2");
  EXPECT_EQ(ReadFile(Path("odd.txt.journal")), odd);
}

// A journal of a text written in place whose file is gone, or is a folder now, fits nothing:
// each run refuses it, naming both, and leaves it, whether it is the run's own file's or lies
// beside another name.
TEST_F(CutOffRunTest, AJournalWithNoFileBesideItIsRefused) {
  WriteBytes(Path("gp2.exe"), game_);
  const std::string journal = TextJournal2(layout_ + "my notes after line 411\r\n", GoldenLayout());
  for (const bool folder : {false, true}) {
    for (const char* name : {"gone.txt", "new.txt"}) {
      std::filesystem::remove_all(Path("gone.txt"));
      if (folder) std::filesystem::create_directory(Path("gone.txt"));
      WriteFile(Path("gone.txt.journal"), journal);
      for (const auto& [option, status] : {std::pair{"-c", 1}, {"-p", 2}, {"-d", 2}}) {
        SCOPED_TRACE(std::string(folder ? "a folder, " : "gone, ") + name + ", " + option);
        const RunResult result = Run({option, name});
        EXPECT_TRUE(result.out.starts_with(kBannerBlock +
                                           "gone.txt.journal does not fit gone.txt as it stands: "
                                           "nothing was changed\r\n"))
            << result.out;
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(ReadFile(Path("gone.txt.journal")), journal);
        EXPECT_FALSE(std::filesystem::exists(Path("new.txt")));
      }
    }
  }
}

// The game's journal is found in any letter case, as the game is: GP2.EXE's may be
// gp2.exe.journal. Two that differ only in it are refused, naming both.
TEST_F(CutOffRunTest, TheGamesJournalIsFoundInAnyLetterCase) {
  std::filesystem::remove(Path("gp2.exe"));
  WriteBytes(Path("GP2.EXE"), half_);
  WriteFile(Path("gp2.exe.journal"), Journal2(game_, patched_));
  RunResult result = Run({"-c", "next.txt"});
  EXPECT_EQ(result.out, kBannerBlock +
                            "GP2.EXE was half patched by a patch that was cut off: it is put back "
                            "as it was before that patch.\r\nFile \"next.txt\" created "
                            "succesfully.\r\n");
  EXPECT_TRUE(ReadBytes(Path("GP2.EXE")) == game_);
  EXPECT_FALSE(std::filesystem::exists(Path("gp2.exe.journal")));
  WriteBytes(Path("GP2.EXE"), half_);
  WriteFile(Path("gp2.exe.journal"), Journal2(game_, patched_));
  WriteFile(Path("GP2.EXE.journal"), Journal2(game_, patched_));
  for (const auto& [option, status] : {std::pair{"-c", 1}, {"-p", 2}, {"-d", 2}}) {
    result = Run({option, "layout.txt"});
    EXPECT_EQ(result.out, kBannerBlock +
                              "Two files here could be the journal of GP2.EXE: GP2.EXE.journal, "
                              "gp2.exe.journal: nothing was changed\r\nQuorvel keeps one journal "
                              "beside GP2.EXE while it patches, and cannot tell which one is it: "
                              "move the others out of this folder, then run it again.\r\n")
        << option;
    EXPECT_EQ(result.status, status);
    EXPECT_TRUE(ReadBytes(Path("GP2.EXE")) == half_);
  }
}

// A layout file's name so long that its journal's name would pass what a folder takes (255
// bytes) can have no journal beside it: the look at that name fails as too long, and every run
// goes on.
TEST_F(CutOffRunTest, ANameTooLongForAJournalHasNone) {
  const std::string name = std::string(247, 'a') + ".txt";
  ASSERT_EQ(Run({"-c", name}).out, ExportedOutput(name));
  WriteFile(Path(name), layout_);
  EXPECT_EQ(Run({"-p", name}).out, kBannerBlock + kPatchedLine);
  const RunResult preview = Run({"-d", name});
  EXPECT_EQ(preview.status, 0) << preview.out;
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
