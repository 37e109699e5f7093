// The README's table of messages and the manual page against what the program prints: every
// message it can print is explained in both, and both tell the same ranges and file encodings.
// A message is given as the fixed pieces between its variable parts (names, numbers), each of
// which must stand in each document; the manual page is read as `man` shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/failure.h"
#include "cli/window.h"
#include "ops/export.h"
#include "ops/patch.h"
#include "patchmap/game_file.h"
#include "platform/env.h"
#include "support/scratch.h"

namespace quorvel::testing {
namespace {

const std::string kSourceRoot = QUORVEL_TEST_DATA "/../..";

// The manual page as `man` shows it, on lines long enough that no sentence is broken, with the
// overstriking of bold and underlined text taken out.
std::string ManualPageText() {
  const std::string command =
      "MANWIDTH=4000 MAN_KEEP_FORMATTING= man -l '" + kSourceRoot + "/docs/quorvel.1' 2>/dev/null";
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, got);
  }
  ::pclose(pipe);
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 1 < text.size() && text[i + 1] == '\b') {
      ++i;  // "x\bx" (bold) and "_\bx" (underlined) show x
      continue;
    }
    plain += text[i];
  }
  // Blanks that filling put between words count as one.
  std::string single;
  for (const char c : plain) {
    if (c == ' ' && !single.empty() && single.back() == ' ') continue;
    single += c == '\n' ? ' ' : c;
  }
  return single;
}

// The messages the program prints, each as its fixed pieces.
std::vector<std::vector<std::string>> Messages() {
  std::vector<std::vector<std::string>> messages;
  for (const int code : {kCodeFileNotFound, kCodePathNotFound, kCodeTooManyOpenFiles,
                         kCodeAccessDenied, kCodeShortRead, kCodeShortWrite, kCodeNamesTaken}) {
    messages.push_back({IoErrorMessage(code)});
  }
  messages.push_back({"I/O error "});
  messages.push_back({"Out of memory"});
  messages.push_back({"The layout file is GP2.EXE itself: nothing was changed"});
  messages.push_back({"the layout file is partly written: export again"});
  messages.push_back({"GP2.EXE is partly patched: patch again, or put back your copy"});
  messages.push_back({"File \"", "\" created succesfully."});
  messages.push_back({"GP2.EXE patched succesfully."});
  messages.push_back({"The text ", " held before is kept in ", ".bak."});
  messages.push_back({"Could not keep a copy of ", ".bak, so ", " is unchanged."});
  messages.push_back({"A copy of ", " as it was is kept in "});
  messages.push_back({"Could not keep a copy of ", ".orig, so ", " is unchanged."});
  messages.push_back({" is not a whole copy of ",
                      " bytes): move it away, and the patch keeps a copy of its own."});
  messages.push_back({" files here could be the game: ", ": keep one."});
  messages.push_back({"\" would be taken for the game: nothing was changed"});
  messages.push_back({"\" was replaced while Quorvel opened it: nothing was changed"});
  messages.push_back({"You may not make files in the folder "});
  messages.push_back({"\" is not a layout file: nothing was changed"});
  messages.push_back({": missing key \""});
  messages.push_back({": no value for \""});
  messages.push_back({"\" has a blank before its \"=\""});
  messages.push_back({"\" is not a number"});
  messages.push_back({": a tab stands before \"", "\", and only blanks may stand there"});
  messages.push_back({"\" stands twice on the line, and only the first is read (not \""});
  messages.push_back({": value out of range "});
  messages.push_back({": longer than 4096 bytes"});
  messages.push_back({": warning: "});
  messages.push_back({"... and ", " more"});
  messages.push_back({" problems: -p would refuse this file and change nothing."});
  messages.push_back({" is unchanged; quorvel -d ", " lists every problem."});
  messages.push_back(
      {" holds the label of line ", ", so a line above it may be missing or doubled"});
  messages.push_back({"No value would change"});
  messages.push_back({" would change"});
  messages.push_back({"-p would refuse to patch "});
  messages.push_back({"Interrupted: nothing was changed."});
  messages.push_back({"Interrupted: ", " is unchanged."});
  messages.push_back({" is patched whole."});
  messages.push_back({" is partly patched: patch again, or put back your copy."});
  messages.push_back({" is as it was; gp2.exe is unchanged."});
  messages.push_back({" holds the new layout text, whole; gp2.exe is unchanged."});
  messages.push_back({" is partly written: export again; gp2.exe is unchanged."});
  messages.push_back({"what went to ", " may be cut short; gp2.exe is unchanged."});
  messages.push_back({"the whole layout text went to ", "; gp2.exe is unchanged."});
  messages.push_back({"Press Enter to close this window."});
  messages.push_back(
      {" was half patched by a patch that was cut off: it is put back as it was "
       "before that patch."});
  messages.push_back(
      {" is half patched: a patch was cut off. -p or -c first puts it back as it "
       "was before that patch; what follows is from there."});
  messages.push_back({" was left by a patch cut off before it changed ", ": it is removed."});
  messages.push_back({": -p or -c removes it."});
  messages.push_back({" does not fit ", " as it stands: nothing was changed"});
  messages.push_back({" is none of Quorvel's journals: nothing was changed"});
  messages.push_back({"Removed ", ", left by a run of Quorvel that was cut off."});
  messages.push_back(
      {" was half written by an export that was cut off: its old text is put back."});
  messages.push_back({" is half written by an export that was cut off: nothing was changed"});
  messages.push_back({" was left by an export cut off before it changed ", ": it is removed."});
  messages.push_back({" was left by an export cut off once ", " held its new text whole"});
  messages.push_back({" was left by a run of Quorvel that was cut off, and cannot be removed (",
                      "): remove it yourself."});
  return messages;
}

TEST(DocsTest, EveryMessageIsExplainedInTheReadmeAndTheManualPage) {
  const std::string readme = ReadFile(kSourceRoot + "/README.md");
  const std::string manual = ManualPageText();
  ASSERT_NE(manual.find("quorvel -d"), std::string::npos) << "man cannot show the manual page";
  for (const std::vector<std::string>& message : Messages()) {
    for (const std::string& piece : message) {
      EXPECT_NE(readme.find(piece), std::string::npos) << "README lacks: " << piece;
      EXPECT_NE(manual.find(piece), std::string::npos) << "the manual page lacks: " << piece;
    }
  }
}

TEST(DocsTest, RangesAndEncodingsAgree) {
  const std::string readme = ReadFile(kSourceRoot + "/README.md");
  const std::string manual = ManualPageText();
  for (const char* fact : {"-128 to 255", "-32768 to 65535", "UTF-16", "UTF-8"}) {
    EXPECT_NE(readme.find(fact), std::string::npos) << "README lacks: " << fact;
    EXPECT_NE(manual.find(fact), std::string::npos) << "the manual page lacks: " << fact;
  }
  // Neither gives the export's ranges as the patch's.
  for (const char* wrong : {"hold 0 to 255", "values 0 to 65535"}) {
    EXPECT_EQ(readme.find(wrong), std::string::npos) << "README: " << wrong;
    EXPECT_EQ(manual.find(wrong), std::string::npos) << "the manual page: " << wrong;
  }
}

}  // namespace
}  // namespace quorvel::testing
