// The fixture of the end-to-end tests: the built quorvel run in a fresh folder.
#ifndef QUORVEL_TESTS_SUPPORT_E2E_H_
#define QUORVEL_TESTS_SUPPORT_E2E_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sample_game.h"
#include "support/run_tool.h"
#include "support/scratch.h"

namespace quorvel::testing {

inline const std::string kBannerBlock = "\r\nQuorvel 1.04\r\n\r\n";
inline const std::string kUsageText =
    "quorvel.exe [-c|-p|-d] [filename]\r\n"
    "\r\n"
    "-c  creates a textfile [filename] with lcd coords. from gp2.exe\r\n"
    "-p  patches gp2.exe with settings from textfile [filename] \r\n"
    "-d  shows what -p would change in gp2.exe, and changes nothing\r\n";

// The layout file that the export makes of the sample game, checked in once after its values
// were checked against the game's own tables (a row of every section, every kind of TEXT entry,
// shared bytes), so that a wrong offset, width, column order or label shows.
inline std::string GoldenLayout() { return ReadFile(QUORVEL_TEST_DATA "/sample_layout.txt"); }

// The Windows build's quorvel.exe under Wine, or the native build.
#ifdef QUORVEL_WINE
inline constexpr bool kUnderWine = true;
inline const std::vector<std::string> kToolCommand = {QUORVEL_WINE, QUORVEL_BINARY};
#else
inline constexpr bool kUnderWine = false;
inline const std::vector<std::string> kToolCommand = {QUORVEL_BINARY};
#endif

// Runs `argv` as RunProgram does. Under Wine, a run that wrote nothing at all to a standard
// output file is Wine failing to start the program (quorvel always writes its banner first),
// seen now and then on a loaded machine: it is tried again, up to three times, and said so.
inline RunResult RunTool(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                         const std::string& stdout_path = "") {
  RunResult result = RunProgram(argv, dir, stdout_path);
  for (int retry = 0; kUnderWine && stdout_path.empty() && result.out.empty() && retry < 2;
       ++retry) {
    std::fprintf(stderr, "note: Wine did not start %s (status %d); trying again\n",
                 argv.back().c_str(), result.status);
    result = RunProgram(argv, dir, stdout_path);
  }
  return result;
}

class QuorvelTest : public ::testing::Test {
 public:
  // Runs quorvel in the scratch folder with the arguments after the program's name.
  RunResult Run(const std::vector<std::string>& arguments, const std::string& stdout_path = "") {
    std::vector<std::string> argv = kToolCommand;
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunTool(argv, dir_.path(), stdout_path);
  }

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

  // Writes the sample game file, returning its bytes.
  std::vector<std::uint8_t> PutGame(std::vector<std::uint8_t> bytes = SampleGameBytes()) {
    WriteBytes(Path("gp2.exe"), bytes);
    return bytes;
  }

  std::vector<std::uint8_t> Game() const { return ReadBytes(Path("gp2.exe")); }

  // The names in the scratch folder, sorted.
  std::vector<std::string> Listing() const { return FolderNames(dir_.path()); }

  ScratchDir dir_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_E2E_H_
