#include "ops/preview.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/catalogue.h"
#include "base/failure.h"
#include "layout/layout_keys.h"
#include "ops/cut_off_runs.h"
#include "ops/open_files.h"
#include "ops/original_copy.h"
#include "ops/patch.h"
#include "ops/run_locks.h"
#include "ops/run_operation.h"
#include "patchmap/game_file.h"

namespace quorvel {
namespace {

// Opens the layout file and then gp2.exe, as the patch does, and reads the layout file's values
// and every problem and warning into `findings`; where there are problems, gp2.exe is not
// loaded, and `use` not called.
template <typename Use>
std::vector<std::string> WithLayoutValues(const std::string& name, Env& env,
                                          GameFile::Access access, LayoutFindings& findings,
                                          Use use) {
  const FileRole game_role =
      access == GameFile::Access::kReadOnly ? FileRole::kGameToRead : FileRole::kGameToPatch;
  LookForCutOffWrite(env, name, CutOffPatch::kTell);
  const std::unique_ptr<LayoutReader> reader = OpenLayoutToRead(env, name);
  const std::unique_ptr<GameFile> game = OpenGameBeside(env, access, reader->Identity());
  LockGame(env, *game, CutOffPatch::kTell);
  const std::optional<std::vector<std::uint8_t>> put_back =
      LookForCutOffPatch(env, *game, CutOffPatch::kTell);
  const std::vector<CellWrite> writes = OnFile(FileRole::kLayoutToRead, name, [&] {
    std::vector<CellWrite> read =
        RefusingNoText(name, [&] { return ReadLayoutValues(*reader, findings); });
    reader->Close();
    return read;
  });
  if (!findings.problems.empty()) return {};
  return OnFile(game_role, game->Name(), [&] {
    game->Load();
    if (put_back) game->SetHeld(put_back->data());  // as the next -p or -c leaves it
    std::vector<std::string> lines = use(writes, *game);
    game->Close();
    return lines;
  });
}

// The words for `count` of a thing: `one` for 1, else `many` with the number.
std::string Counted(int count, Text one, Text many) {
  return count == 1 ? Said(one) : Said(many, {{Slot::kCount, std::to_string(count)}});
}

}  // namespace

namespace {

// The line that tells, apart from the changes, of the second places that differ from their lines'
// values (`lines`), in a game never patched before: no edit of the player's, and every patch sets
// them.
__attribute__((cold)) std::string SecondPlacesLine(const GameFile& game,
                                                   const std::vector<int>& lines) {
  if (lines.size() == 1) {
    return Said(Text::kSecondPlaceApart,
                {{Slot::kGame, game.Name()}, {Slot::kLine, std::to_string(lines[0])}});
  }
  std::string first;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (i != 0) first += ", ";
    first += std::to_string(lines[i]);
  }
  return Said(Text::kSecondPlacesApart, {{Slot::kGame, game.Name()},
                                         {Slot::kLine, first},
                                         {Slot::kHome, std::to_string(lines.back())}});
}

}  // namespace

std::vector<std::string> PatchPreview(const std::vector<CellWrite>& writes, const GameFile& game,
                                      const std::vector<std::string>& warnings) {
  // Which writes are the last to their cell (several TEXT lines name the same byte): from the
  // end, the first write met of each cell.
  std::vector<std::uint8_t> last(writes.size(), 1);
  std::vector<std::uint64_t> written((HeldBytes() + 63) / 64);  // a bit a byte
  for (std::size_t i = writes.size(); i-- > 0;) {
    const std::uint16_t held = writes[i].cell.held;
    if (held == kNotHeld) continue;  // none of the map's cells
    const std::uint64_t bit = std::uint64_t{1} << (held % 64);
    last[i] = (written[held / 64] & bit) == 0;
    written[held / 64] |= bit;
  }
  // The write a cell ends with, for one overwritten: rare, so looked for when needed.
  const auto last_write = [&writes, &last](std::size_t i) -> const CellWrite& {
    std::size_t j = i;
    while (!last[j] || writes[j].cell.offset != writes[i].cell.offset) ++j;
    return writes[j];
  };

  // Every write's cell is one of the map's own, reached at once.
  const auto value_of = [&game](ValueCell cell) { return game.HeldValue(cell); };
  std::vector<std::string> lines = warnings;
  int changed = 0;
  int overwritten = 0;
  std::vector<int> second_places;  // lines whose value stays, but not their second place
  const std::size_t count = writes.size();
  for (std::size_t i = 0; i < count; ++i) {
    const CellWrite& write = writes[i];
    if (write.second_place) continue;  // shown on its line, with the line's value
    const std::uint32_t before = value_of(write.cell);
    const std::uint32_t after = CellBits(write.cell, write.value);
    const bool has_second = i + 1 < count && writes[i + 1].second_place;
    const std::uint32_t second_before = has_second ? value_of(writes[i + 1].cell) : after;
    if (before == after) {
      // No edit of the player's: the second place every patch sets to its line's value, which
      // differs only in a game never patched before, is told apart.
      if (second_before != after) second_places.push_back(write.line);
      continue;
    }
    if (last[i] != 0) ++changed;

    const Column column = ColumnsOf(write.entry->kind)[write.column];
    std::string text = Said(Text::kChange, {{Slot::kLine, std::to_string(write.line)},
                                            {Slot::kLabel, write.entry->Label()},
                                            {Slot::kKey, KeyOf(column)},
                                            {Slot::kBefore, std::to_string(before)},
                                            {Slot::kAfter, std::to_string(after)}});
    // A negative number is shown as typed beside what the game will hold.
    if (write.value < 0) {
      text += Said(Text::kChangeTyped, {{Slot::kTyped, std::to_string(write.value)}});
    }
    if (second_before != after) {
      text += Said(Text::kChangeSecondPlace, {{Slot::kBefore, std::to_string(second_before)},
                                              {Slot::kAfter, std::to_string(after)}});
    }
    if (!last[i]) {
      const CellWrite& final_write = last_write(i);
      if (const std::uint32_t end = CellBits(final_write.cell, final_write.value); end != after) {
        text += Said(Text::kChangeOverwritten, {{Slot::kLine, std::to_string(final_write.line)},
                                                {Slot::kValue, std::to_string(end)}});
        ++overwritten;
      }
    }
    lines.push_back(std::move(text));
  }
  std::string closing = changed != 0 ? Counted(changed, Text::kOneValueChanges, Text::kValuesChange)
                        : second_places.empty() ? Said(Text::kNoValueChanges)
                                                : Said(Text::kNothingOfYoursChanges);
  if (overwritten > 0) {
    closing += Counted(overwritten, Text::kOneEditOverwritten, Text::kEditsOverwritten);
  }
  lines.push_back(std::move(closing));
  if (!second_places.empty()) lines.push_back(SecondPlacesLine(game, second_places));
  return lines;
}

namespace {

// The refusal the patch would meet at the copy of the game it keeps (CheckedOriginalCopy), where
// it would meet one: its message, then the line that says -p would refuse; nothing where it would
// meet none. A failure to look is raised as it is, as the patch raises it.
__attribute__((cold)) std::vector<std::string> RefusalAtTheCopy(Env& env, const GameFile& game) {
  try {
    CheckedOriginalCopy(env, game);
  } catch (const EInOutError&) {
    throw;
  } catch (const Exception& refusal) {
    return {refusal.Message(), Said(Text::kWouldRefuseCopy, {{Slot::kGame, game.Name()}})};
  }
  return {};
}

}  // namespace

int PreviewPatch(const std::string& name, Env& env) {
  const auto body = [&name, &env] {
    LayoutFindings findings;
    Ending ending;
    ending.lines = WithLayoutValues(
        name, env, GameFile::Access::kReadOnly, findings,
        [&](const std::vector<CellWrite>& writes, const GameFile& game) {
          std::vector<std::string> lines = PatchPreview(writes, game, findings.warnings);
          const std::vector<std::string> refusal = RefusalAtTheCopy(env, game);
          ending.refused = !refusal.empty();
          lines.insert(lines.end(), refusal.begin(), refusal.end());
          return lines;
        });
    if (findings.problems.empty()) return ending;
    // A file the patch would refuse: every problem the file has, the first kMostProblemsListed of
    // them by their lines (a file far from a layout file has one on nearly every line). The
    // slips of lines at or above the first come first: they likely explain the rest.
    ending.refused = true;
    std::vector<std::string>& lines = ending.lines;
    std::vector<bool> told(findings.warnings.size());
    for (const std::size_t i : findings.told_first) {
      lines.push_back(findings.warnings[i]);
      told[i] = true;
    }
    const std::size_t listed = std::min(findings.problems.size(), kMostProblemsListed);
    lines.insert(lines.end(), findings.problems.begin(), findings.problems.begin() + listed);
    if (findings.problems.size() > listed) {
      lines.push_back(Said(Text::kMoreProblems,
                           {{Slot::kCount, std::to_string(findings.problems.size() - listed)}}));
    }
    for (std::size_t i = 0; i < findings.warnings.size(); ++i) {
      if (!told[i]) lines.push_back(findings.warnings[i]);
    }
    const int count = static_cast<int>(findings.problems.size());
    lines.push_back(Counted(count, Text::kOneProblem, Text::kProblems));
    return ending;
  };
  return RunOperation(env, kExitPatchFailed, body);
}

}  // namespace quorvel
