// The contract of Env::OpenOutput and OutputFile::Replace, against the backend of the platform
// the tests are built for (the Windows one runs under Wine).
#include <gtest/gtest.h>

#include "base/failure.h"
#include "platform/env.h"
#include "support/scratch.h"

namespace quorvel {
namespace {

// GoogleTest builds a new fixture for each test, so each starts with a ScratchDir of its own, and
// the tests can compare the folder's whole listing with the few names they expect.
class OutputFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::vector<std::string> Listing() const { return testing::FolderNames(dir_.path()); }

  testing::ScratchDir dir_;
};

TEST_F(OutputFileTest, ReplacesAnOldFileWholeWhetherLongerOrShorter) {
  // Against the 5000 old bytes, the first text is longer and the second only 7 bytes; if the old
  // file were overwritten in place without being cut, a tail of "o" would remain after the short
  // one.
  for (const std::string& content : {std::string(30000, 'n'), std::string("short\r\n")}) {
    testing::WriteFile(Path("layout.txt"), std::string(5000, 'o'));
    std::unique_ptr<OutputFile> output = DefaultEnv().OpenOutput(Path("layout.txt"));
    output->Replace(content);
    // Destroys the output first, so that the content and the listing are judged as they stand once
    // it has let go of the file.
    output.reset();
    EXPECT_EQ(testing::ReadFile(Path("layout.txt")), content);
    EXPECT_EQ(Listing(), std::vector<std::string>{"layout.txt"}) << "a stray file";
  }
}

TEST_F(OutputFileTest, NothingChangesUntilReplace) {
  testing::WriteFile(Path("old.txt"), "old text\r\n");
  {
    // The inner block ends both outputs before the checks below it, so whatever their destructors
    // do is included in what is checked.
    std::unique_ptr<OutputFile> old_file = DefaultEnv().OpenOutput(Path("old.txt"));
    std::unique_ptr<OutputFile> new_file = DefaultEnv().OpenOutput(Path("new.txt"));
    // The new file already has an identity here, although nothing has been written to it through
    // Replace.
    EXPECT_NE(old_file->Identity(), new_file->Identity());
  }  // dropped without Replace, as after a failed export
  EXPECT_EQ(testing::ReadFile(Path("old.txt")), "old text\r\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"old.txt"}) << "the new name stays free";
}

TEST_F(OutputFileTest, ANewNameGetsItsText) {
  std::unique_ptr<OutputFile> output = DefaultEnv().OpenOutput(Path("new.txt"));
  output->Replace("fresh\r\n");
  output.reset();
  EXPECT_EQ(testing::ReadFile(Path("new.txt")), "fresh\r\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"new.txt"});
}

TEST_F(OutputFileTest, IdentityIsTheFilesOwn) {
  testing::WriteFile(Path("a.txt"), "a");
  // The opened reader is a temporary that ends with this statement, so it is gone before the same
  // file is opened for output.
  const FileIdentity read = DefaultEnv().OpenForReading(Path("a.txt"))->Identity();
  EXPECT_EQ(DefaultEnv().OpenOutput(Path("a.txt"))->Identity(), read);
}

TEST_F(OutputFileTest, RefusalsComeAtTheOpen) {
  std::filesystem::create_directory(dir_ / "folder");
  testing::WriteFile(Path("read-only.txt"), "keep");
  testing::MakeReadOnly(Path("read-only.txt"));
  // Each path is paired with the code its EInOutError must carry; a missing parent folder is told
  // apart from a target that exists but cannot be written.
  const std::pair<std::string, int> cases[] = {
      {Path("folder"), 5},
      {Path("read-only.txt"), 5},
      {Path("no-such-folder/x.txt"), 3},
  };
  for (const auto& [path, code] : cases) {
    try {
      DefaultEnv().OpenOutput(path);
      // Reached only if the open did not throw. It records the failure without ending the loop, so
      // the remaining paths are still tried.
      ADD_FAILURE() << path << " opened";
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.Code(), code) << path;
    }
  }
  EXPECT_EQ(testing::ReadFile(Path("read-only.txt")), "keep");
}

}  // namespace
}  // namespace quorvel
