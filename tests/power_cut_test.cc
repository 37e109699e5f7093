// The power goes at every point of a run: every byte not yet flushed to the disk is dropped,
// and every name made or removed since its folder was last flushed (support/power_cut_env.h).
// A kill is the same with nothing dropped. The next run then finds every file wholly old or
// wholly new, and a run that printed its success line finds it new.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/entry.h"
#include "sample_game.h"
#include "support/power_cut_env.h"

namespace quorvel::testing {
namespace {

using Files = PowerCutEnv::Files;

// How a run ends: the power goes (every write not flushed lost, or every other one of them kept
// all the same), or a kill (every write kept, in the system's cache).
enum class Ending { kPowerCut, kPowerCutSomeWrites, kKill };
constexpr const char* kEndings[] = {"power cut", "power cut, some writes kept", "kill"};

// The files a clean run of `arguments` leaves in `files`, and how many operations it takes.
Files CleanRun(const Files& files, const std::vector<std::string>& arguments, int* operations) {
  PowerCutEnv env(files, 0);
  EXPECT_EQ(RunQuorvel(arguments, env, "quorvel"), 0) << env.console();
  if (operations != nullptr) *operations = env.operations();
  return env.Cache();
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The line the run after a cut-off patch writes first, where the cut left the game `game` and its
// journal.
void ExpectToldAsItIs(const std::string& console, const std::vector<std::uint8_t>& game,
                      const std::vector<std::uint8_t>& old_game,
                      const std::vector<std::uint8_t>& new_game) {
  const bool unfinished =
      console.find(
          "gp2.exe.journal was left by a patch cut off before it changed gp2.exe: it "
          "is removed.") != std::string::npos;
  const std::string told =
      game == old_game
          ? "gp2.exe.journal was left by a patch that was cut off, and gp2.exe is as it was before "
            "that patch: it is removed."
      : game == new_game
          ? "gp2.exe.journal was left by a patch that was cut off, and gp2.exe holds that patch "
            "whole: it is removed."
          : "gp2.exe was half patched by a patch that was cut off: it is put back as it was "
            "before that patch.";
  EXPECT_TRUE(console.find(told) != std::string::npos || (unfinished && game == old_game))
      << console;
}

// The run after a cut-off patch, which finds its journal beside the game as `left` holds them,
// cut at every point of its own: the run after that finds the game as the whole run left it,
// `whole`, and no journal.
void CutEveryPointOfTheNextRun(const Files& left, const std::vector<std::uint8_t>& whole) {
  int operations = 0;
  CleanRun(left, {"-c", "next.txt"}, &operations);
  for (int cut = 1; cut <= operations; ++cut) {
    SCOPED_TRACE("and the next run's power cut after its operation " + std::to_string(cut));
    PowerCutEnv env(left, cut);
    try {
      RunQuorvel({"-c", "next.txt"}, env, "quorvel");
    } catch (const PowerCut&) {
    }
    PowerCutEnv last(env.Disk(), 0);
    ASSERT_EQ(RunQuorvel({"-c", "next.txt"}, last, "quorvel"), 0) << last.console();
    EXPECT_TRUE(last.Cache().at("gp2.exe") == whole);
    EXPECT_FALSE(last.Cache().contains("gp2.exe.journal"));
  }
}

// Every point of the patch `files` holds for, the first one of the game or a later one; then
// an export to another name, the next run.
void CutEveryPointOfAPatch(const Files& files) {
  int operations = 0;
  const Files patched = CleanRun(files, {"-p", "layout.txt"}, &operations);
  const std::vector<std::uint8_t>& old_game = files.at("gp2.exe");
  const std::vector<std::uint8_t>& new_game = patched.at("gp2.exe");
  ASSERT_NE(old_game, new_game);
  int half_patched = 0;
  for (int cut = 1; cut <= operations; ++cut) {
    for (const Ending ending : {Ending::kPowerCut, Ending::kPowerCutSomeWrites, Ending::kKill}) {
      SCOPED_TRACE(std::string(kEndings[static_cast<int>(ending)]) + " after operation " +
                   std::to_string(cut));
      PowerCutEnv env(files, cut);
      try {
        RunQuorvel({"-p", "layout.txt"}, env, "quorvel");
      } catch (const PowerCut&) {
      }
      const Files left =
          ending == Ending::kKill ? env.Cache() : env.Disk(ending == Ending::kPowerCutSomeWrites);
      const std::vector<std::uint8_t>& game = left.at("gp2.exe");
      if (game != old_game && game != new_game) ++half_patched;
      if (left.contains("gp2.exe.orig")) {
        EXPECT_TRUE(left.at("gp2.exe.orig") == old_game);
      }
      PowerCutEnv next(left, 0);
      ASSERT_EQ(RunQuorvel({"-c", "next.txt"}, next, "quorvel"), 0) << next.console();
      const Files after = next.Cache();
      const std::vector<std::uint8_t>& now = after.at("gp2.exe");
      EXPECT_TRUE(now == old_game || now == new_game) << "mixed after the next run";
      if (left.contains("gp2.exe.journal")) {
        // Told as it is: only a mix is put back, a game wholly old or new keeps what it holds.
        ExpectToldAsItIs(next.console(), game, old_game, new_game);
        EXPECT_TRUE(now == (game == new_game ? new_game : old_game));
        // A kill leaves the game mixed, a power cut wholly old or new: each state's recovery cut.
        if (ending != Ending::kPowerCutSomeWrites) CutEveryPointOfTheNextRun(left, now);
      }
      if (env.console().find("GP2.EXE patched succesfully.") != std::string::npos) {
        EXPECT_TRUE(now == new_game) << "success printed, and taken back";
      }
      EXPECT_FALSE(after.contains("gp2.exe.journal"));
      EXPECT_EQ(after.size(),
                files.size() + 1 +
                    (left.contains("gp2.exe.orig") && !files.contains("gp2.exe.orig") ? 1u : 0u))
          << "a stray file";
    }
  }
  std::printf("[power cut] patch%s: %d operations, %d cuts or kills left the game half patched\n",
              files.contains("gp2.exe.orig") ? " (copy there)" : "", operations, half_patched);
  EXPECT_GT(half_patched, 0) << "no cut came between the writes";
}

Files EditedLayoutAndGame() {
  const std::vector<std::uint8_t> game = SampleGameBytes();
  const Files exported = CleanRun({{"gp2.exe", game}}, {"-c", "layout.txt"}, nullptr);
  std::string layout(exported.at("layout.txt").begin(), exported.at("layout.txt").end());
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"x= 95 xd=119", "x=  1 xd=  2"},
        {"v= 29", "v=  1"}}) {  // bytes in two stretches change
    layout.replace(layout.find(from), from.size(), to);
  }
  return {{"gp2.exe", game}, {"layout.txt", Bytes(layout)}};
}

TEST(PowerCutTest, TheFirstPatch) { CutEveryPointOfAPatch(EditedLayoutAndGame()); }

TEST(PowerCutTest, ALaterPatch) {
  Files files = EditedLayoutAndGame();
  files["gp2.exe.orig"] = files.at("gp2.exe");
  CutEveryPointOfAPatch(files);
}

}  // namespace
}  // namespace quorvel::testing
