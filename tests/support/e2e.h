// The fixture of the end-to-end tests: the built quorvel run in a fresh folder.
#ifndef QUORVEL_TESTS_SUPPORT_E2E_H_
#define QUORVEL_TESTS_SUPPORT_E2E_H_

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>
#include <fstream>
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

// The refusal of a layout file that is gp2.exe itself.
inline const std::string kSameFileLine = "The layout file is GP2.EXE itself: nothing was changed";

// What a patch prints after the banner: its success line, and after the first patch of a game
// the line that says where the game as it was is kept.
inline const std::string kPatchedLine = "GP2.EXE patched succesfully.\r\n";
inline const std::string kCopyKeptLine = "A copy of gp2.exe as it was is kept in gp2.exe.orig.\r\n";
inline const std::string kCopyFailedLine =
    "Could not keep a copy of gp2.exe in gp2.exe.orig, so gp2.exe is unchanged.\r\n";

// What a patch prints that refuses to go on because `what` (a line of its own: "gp2.exe.orig is
// not a whole copy of gp2.exe (5 of 1,433,600 bytes)") stands under the copy's name.
inline std::string CopyRefusedOutput(const std::string& what, const std::string& game = "gp2.exe") {
  return "\r\nQuorvel 1.04\r\n\r\n" + what +
         ": move it away, and the patch keeps a copy of its own.\r\n" + game + " is unchanged.\r\n";
}

// What a run prints that finds more than one name for the game: `names` is the message up to its
// closing ": keep one.".
inline std::string SeveralGamesOutput(const std::string& names) {
  return "\r\nQuorvel 1.04\r\n\r\n" + names +
         ": keep one.\r\nQuorvel cannot tell which one is the game: move the others out of this "
         "folder, then run it again.\r\n";
}

// The Windows name of a path on this machine: Wine shows the root folder as drive Z:.
inline std::string WindowsPath(const std::filesystem::path& path) {
  std::string name = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : name) c = c == '/' ? '\\' : c;
  return name;
}

// The line after a failure's message that names the file it concerns and what to try, one for
// each case the README's table of messages lists.
namespace hint {
inline std::string NoGame(const std::string& folder) {
  return "gp2.exe is not in this folder (" + folder + "): run Quorvel in the game's folder.";
}
inline std::string NoSuchFile(const std::string& name) {
  return name + ": no such file here; check the name.";
}
inline std::string BadPath(const std::string& name) {
  return name +
         ": a folder in the path does not exist, or the name cannot be a file name; "
         "check the path.";
}
inline std::string GameNotPatchable(const std::string& name = "gp2.exe") {
  return name +
         " is write-protected, not a plain file, or you lack the rights to write it: lift "
         "the protection (Windows: attrib -r " +
         name + "; Linux: chmod u+w " + name + "), close the game, and patch again.";
}
inline std::string GameNotReadable() {
  return "gp2.exe is not a plain file, or you lack the rights to read it: run Quorvel as its "
         "owner.";
}
inline std::string LayoutNotWritable(const std::string& name) {
  return name +
         " is write-protected, a folder, or you lack the rights to write it: choose another "
         "name, or lift the protection.";
}
inline std::string GameTooShort() {
  return "gp2.exe is shorter than the game Quorvel knows: use the game's original gp2.exe.";
}
inline std::string DiskFull(const std::string& name) {
  return name + ": there is no room left on its disk; make room, then try again.";
}
inline std::string InUse(const std::string& name) {
  return name + " is in use by another program (the game?): close it and try again.";
}
inline std::string Concerns(const std::string& name) {
  return name +
         ": the system gave this error for it; try again, and if it stays, look the number up "
         "for your system.";
}
inline std::string FolderTakesNoNewFile(const std::string& name, const std::string& folder) {
  return name + ": you may not make files in the folder " + folder +
         ": make it writable, or give a name in a folder where you may write.";
}
inline std::string ReadOnlyDisk(const std::string& name) {
  return name +
         " is on a disk that may only be read (a CD, a locked card, a disk mounted read-only): "
         "copy the game's folder to a disk you may write, and run Quorvel there.";
}
inline std::string ReadOnlyDiskLayout(const std::string& name) {
  return name +
         " is on a disk that may only be read (a CD, a locked card, a disk mounted read-only): "
         "give a name on a disk you may write, or copy the game's folder to one and run Quorvel "
         "there.";
}
}  // namespace hint

// What a run prints after its banner when it fails: the message, then the line naming its file.
inline std::string FailureOutput(const std::string& message, const std::string& file_hint) {
  return kBannerBlock + message + "\r\n" + file_hint + "\r\n";
}

// What an export of `name` prints: its success line, and, where it replaced another text, the
// line that says that text is kept in NAME.bak.
inline std::string ExportedOutput(const std::string& name, bool kept = false) {
  std::string text = kBannerBlock + "File \"" + name + "\" created succesfully.\r\n";
  if (kept) text += "The text " + name + " held before is kept in " + name + ".bak.\r\n";
  return text;
}

// What an export of `name` prints that stops because the text the file held could not be kept in
// NAME.bak: the cause's message, then the line that names the copy.
inline std::string KeptTextFailure(const std::string& cause, const std::string& name) {
  return kBannerBlock + cause + "\r\nCould not keep a copy of " + name + " in " + name +
         ".bak, so " + name + " is unchanged.\r\n";
}

// What an export of `name` prints that stops because the text the file held cannot be kept in
// NAME.bak, its folder (`folder`) taking no new file.
inline std::string KeptTextFolderFailure(const std::string& name, const std::string& folder) {
  return kBannerBlock + "File access denied\r\nYou may not make files in the folder " + folder +
         ", so the text " + name + " holds cannot be kept in " + name + ".bak; " + name +
         " is unchanged. Make the folder writable, or export to a new name in a folder where you "
         "may write.\r\n";
}

// What a first patch prints that stops because the game's folder (`folder`) takes no new file.
inline std::string CopyFolderFailure(const std::string& folder) {
  return kBannerBlock + "File access denied\r\nYou may not make files in the folder " + folder +
         ", so gp2.exe as it was cannot be kept in gp2.exe.orig; gp2.exe is unchanged. Make the "
         "folder writable, or patch a copy of the game's folder made where you may write.\r\n";
}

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
                         const RunOptions& options) {
  RunResult result = RunProgram(argv, dir, options);
  for (int retry = 0; kUnderWine && options.stdout_path.empty() && result.out.empty() && retry < 2;
       ++retry) {
    std::fprintf(stderr, "note: Wine did not start %s (status %d); trying again\n",
                 argv.back().c_str(), result.status);
    result = RunProgram(argv, dir, options);
  }
  return result;
}
inline RunResult RunTool(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                         const std::string& stdout_path = "") {
  RunOptions options;
  options.stdout_path = stdout_path;
  return RunTool(argv, dir, options);
}

class QuorvelTest : public ::testing::Test {
 public:
  // Runs quorvel in the scratch folder with the arguments after the program's name.
  RunResult Run(const std::vector<std::string>& arguments, const std::string& stdout_path = "") {
    return RunIn(dir_.path(), arguments, stdout_path);
  }
  // The same in another folder.
  RunResult RunIn(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                  const std::string& stdout_path = "") {
    std::vector<std::string> argv = kToolCommand;
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunTool(argv, folder, stdout_path);
  }

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

  // The scratch folder as the program names its working folder.
  std::string ToolFolder() const {
    const std::filesystem::path folder = std::filesystem::canonical(dir_.path());
    return kUnderWine ? WindowsPath(folder) : folder.string();
  }

  // Writes the sample game file, returning its bytes.
  std::vector<std::uint8_t> PutGame(std::vector<std::uint8_t> bytes = SampleGameBytes()) {
    WriteBytes(Path("gp2.exe"), bytes);
    return bytes;
  }

  std::vector<std::uint8_t> Game() const { return ReadBytes(Path("gp2.exe")); }

  // The output of a successful patch in the scratch folder, after its `warnings` (lines): with
  // the line of the copy where nothing is named gp2.exe.orig before it runs (asked before the
  // run).
  std::string PatchedOutput(const std::string& warnings = "") const {
    const bool first =
        !std::filesystem::exists(std::filesystem::symlink_status(Path("gp2.exe.orig")));
    return kBannerBlock + warnings + kPatchedLine + (first ? kCopyKeptLine : "");
  }

  // The names in the scratch folder, sorted.
  std::vector<std::string> Listing() const { return FolderNames(dir_.path()); }

  ScratchDir dir_;
};

// Takes every free byte of the disk of `folder` in a file named "filler" there, but room for a
// file of `room` bytes (whole pages of 4 KiB, as tmpfs counts them).
inline void FillLeaving(const std::filesystem::path& folder, std::size_t room) {
  {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  if (room == 0) return;
  const std::uintmax_t pages = (room + 4095) / 4096;
  std::filesystem::resize_file(
      folder / "filler",
      std::filesystem::file_size(folder / "filler") / 4096 * 4096 - pages * 4096);
}

// A tmpfs of `kib` KiB at `folder`, seen by every process (Wine's server opens the files),
// unmounted when the object goes.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, int kib) : folder_(folder) {
    std::filesystem::create_directory(folder);
    const std::string options = "size=" + std::to_string(kib) + "k";
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

  // Takes the disk's every free byte but room for `room` bytes (FillLeaving).
  void Fill(std::size_t room = 0) const;

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

inline void SmallDisk::Fill(std::size_t room) const { FillLeaving(folder_, room); }

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_E2E_H_
