/*
 * Pins the exact wording users see when a file operation fails, from three sources: the message
 * looked up by code, the default report of an uncaught failure, and the hint line that follows a
 * message. The first two meet in EInOutError, which takes its text from its code, so the report
 * for an unlisted code shows the fallback text. The hints are tested apart, as a function of code,
 * origin, file role, name and folder. No test here touches a real file or needs another to run
 * first.
 */
#include "base/failure.h"

#include <gtest/gtest.h>

#include <string>

#include "ops/failure_lines.h"

namespace quorvel {
namespace {

TEST(IoErrorMessageTest, TableAndFallback) {
  // Codes 5 and 150 share one text. The last five rows have no text of their own and must come out
  // as "I/O error N" with the number and its sign kept, so -7 gives "I/O error -7". 1 and 102 lie
  // just outside the listed 2 to 5 and 100 to 101, which catches a lookup that is too wide.
  const std::pair<int, std::string> cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {80, "Every temporary name is taken"},
      {150, "File access denied"},
      {32, "I/O error 32"},
      {0, "I/O error 0"},
      {-7, "I/O error -7"},
      {1, "I/O error 1"},
      {102, "I/O error 102"},
  };
  for (const auto& [code, message] : cases) EXPECT_EQ(IoErrorMessage(code), message) << code;
}

TEST(RaiseIoErrorTest, CarriesCodeMessageAndPlace) {
  try {
    RaiseIoError(5);
    // Reached only if the call comes back; without it, a version that throws nothing would pass,
    // since the checks sit in the handler.
    FAIL() << "RaiseIoError returned";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.Code(), 5);
    EXPECT_EQ(failure.Message(), "File access denied");
    EXPECT_EQ(failure.TypeName(), "EInOutError");
    // The address changes from build to build, so all that can be checked is that one was
    // recorded.
    EXPECT_NE(failure.RaisedAt(), 0u);
  }
}

TEST(DefaultFailureReportTest, Shape) {
  EInOutError io(28);
  // A fixed address makes the report predictable: 0x12abcdef must print as 12ABCDEF, in capitals.
  io.SetRaisedAt(0x12abcdef);
  EXPECT_EQ(DefaultFailureReport(io, "quorvel.exe"),
            "Exception EInOutError in module quorvel.exe at 12ABCDEF.\nI/O error 28.");

  // The report adds a full stop only where the message lacks one: "I/O error 28" gains one above,
  // while "Done." keeps its single stop. With no address set, eight zeros are printed.
  Exception with_stop("Done.");
  EXPECT_EQ(DefaultFailureReport(with_stop, "q"),
            "Exception Exception in module q at 00000000.\nDone.");
  // An empty message gets no stop either, yet the line break before it stays.
  Exception empty("");
  EXPECT_EQ(DefaultFailureReport(empty, "q"), "Exception Exception in module q at 00000000.\n");
}

// The line after a file failure's message: chosen by the tool's own code and the file's role, and
// never by a system error number that equals one of those codes (errno 5 is a disk error).
TEST(FileFailureHintTest, NamesTheFileAndWhatToTry) {
  // ENOSYS on Linux; on Windows, 38 is no such number (ERROR_HANDLE_EOF).
#ifdef _WIN32
  constexpr bool kUnsupported = false;
#else
  constexpr bool kUnsupported = true;
#endif
  struct Case {
    int code;
    // Tells which numbering the code belongs to. The row with 30 is EROFS on Linux, but marked as
    // a system error it gets the general line, not the advice for kCodeReadOnlyDisk.
    bool system_error;
    FileRole role;
    const char* name;
    std::string hint;
  };
  const Case cases[] = {
      {kCodeFileNotFound, false, FileRole::kGameToRead, "gp2.exe",
       "gp2.exe is not in this folder (/games/gp2): run Quorvel in the game's folder."},
      {kCodeFileNotFound, false, FileRole::kLayoutToRead, "layout.txt",
       "layout.txt: no such file here; check the name."},
      {kCodeAccessDenied, false, FileRole::kGameToPatch, "gp2.exe",
       "gp2.exe is write-protected, not a plain file, or you lack the rights to write it: lift the "
       "protection "
       "(Windows: attrib -r gp2.exe; Linux: chmod u+w gp2.exe), close the game, and patch again."},
      {kCodeAccessDenied, false, FileRole::kLayoutToWrite, "out.txt",
       "out.txt is write-protected, a folder, or you lack the rights to write it: choose another "
       "name, or lift the "
       "protection."},
      {kCodeReadOnlyDisk, false, FileRole::kGameToPatch, "gp2.exe",
       "gp2.exe is on a disk that may only be read (a CD, a locked card, a disk mounted "
       "read-only): copy the game's folder to a disk you may write, and run Quorvel there."},
      {kCodeReadOnlyDisk, false, FileRole::kLayoutToWrite, "out.txt",
       "out.txt is on a disk that may only be read (a CD, a locked card, a disk mounted "
       "read-only): give a name on a disk you may write, or copy the game's folder to one and "
       "run Quorvel there."},
      {38, true, FileRole::kGameToPatch, "gp2.exe",
       kUnsupported ? "gp2.exe: the file system of its disk cannot do what Quorvel needs there; "
                      "copy the game's folder to another disk, and run Quorvel there."
                    : "gp2.exe: the system gave this error for it; try again, and if it stays, "
                      "look the number up for your system."},
      {30, true, FileRole::kGameToPatch, "gp2.exe",
       "gp2.exe: the system gave this error for it; try again, and if it stays, look the number "
       "up for your system."},
      {5, true, FileRole::kGameToPatch, "gp2.exe",
       "gp2.exe: the system gave this error for it; try again, and if it stays, look the number "
       "up for your system."},
      {kCodeDiskFull, false, FileRole::kLayoutToWrite, "out.txt",
       "out.txt: there is no room left on its disk; make room, then try again."},
      {kCodeNamesTaken, false, FileRole::kLayoutToWrite, "out.txt",
       "out.txt: every temporary name Quorvel tries beside it (.quorvel-N-N.tmp) is taken: remove "
       "those files, and try again."},
      {kCodeShortRead, false, FileRole::kGameToRead, "gp2.exe",
       "gp2.exe is shorter than the game Quorvel knows: use the game's original gp2.exe."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileFailureHint(c.code, c.system_error, c.role, c.name, "/games/gp2"), c.hint)
        << c.code << (c.system_error ? " (system)" : "");
  }
  // A sharing violation is Windows' own number.
  const std::string in_use = FileFailureHint(32, true, FileRole::kGameToPatch, "gp2.exe", ".");
  // Compares two truth values, so it holds on every platform: the "in use" text must appear where
  // kSystemErrorInUse is 32, and must not appear where it is anything else.
  EXPECT_EQ(in_use == "gp2.exe is in use by another program (the game?): close it and try again.",
            kSystemErrorInUse == 32);
}

}  // namespace
}  // namespace quorvel
