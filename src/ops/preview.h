// "-d": what the patch would change in gp2.exe, and every problem of a layout file the patch
// would refuse; it writes nothing.
#ifndef QUORVEL_OPS_PREVIEW_H_
#define QUORVEL_OPS_PREVIEW_H_

#include <string>
#include <vector>

#include "ops/patch.h"
#include "patchmap/game_file.h"
#include "platform/env.h"

namespace quorvel {

// How many of a refused file's problems -d lists by their lines; the count covers them all.
inline constexpr std::size_t kMostProblemsListed = 20;

// What `writes` would do to the loaded game file `game`, for a person to read: the `warnings`
// first; then one line per value of the layout file that the patch would change, in file order,
// as
//   Line 168 F1 x=: 320 -> 300
// with " (typed as -5)" where the number typed is negative, " (second place: 77 -> 300)" where
// an entry's second offset differs from the new value, and " (overwritten by line 126: 7)" where
// a later line sets the same cell to another value. Then a closing line that counts the values
// that would change and the edits a later line overwrites: "No value would change." for none,
// or "Nothing of yours would change." where only second places would. A second place that
// differs from its line's value while that value stays (as in a game never patched before) is
// no change of a value: such places are told after the closing line, in a line of their own.
// One string a line.
std::vector<std::string> PatchPreview(const std::vector<CellWrite>& writes, const GameFile& game,
                                      const std::vector<std::string>& warnings = {});

// Reads and checks the whole layout file `name`, and prints PatchPreview against gp2.exe, which
// is opened for reading only. Where the patch would refuse the file, prints instead the warnings
// of the slips of lines at or above the first problem (LayoutFindings::told_first), then the
// problems (the first being the
// patch's own message; past kMostProblemsListed, "... and N more"), the other warnings, and a
// line that counts the problems. A file that is no text at all gets the patch's one line for it.
// Where the file is clean but what stands under the copy's name would stop the patch
// (CheckedOriginalCopy), prints the preview, that refusal, and a line saying -p would refuse.
// Other failures (no such file, gp2.exe too short) are the patch's. Writes no file. Returns 0,
// or 2 where the patch would fail.
int PreviewPatch(const std::string& name, Env& env);

}  // namespace quorvel

#endif  // QUORVEL_OPS_PREVIEW_H_
