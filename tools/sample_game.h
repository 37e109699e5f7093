// A synthetic stand-in for gp2.exe: deterministic bytes of a plausible length, so that every
// cell of the patch map holds a value and values span the whole range of their width.
#ifndef QUORVEL_TOOLS_SAMPLE_GAME_H_
#define QUORVEL_TOOLS_SAMPLE_GAME_H_

#include <cstdint>
#include <vector>

#include "patchmap/patch_map.h"

namespace quorvel {

inline constexpr std::uint32_t kSampleGameSize = 0x15E000;

// One past the map's highest byte: a game file must be at least this long.
inline std::uint32_t CellsEnd() {
  const FileSpan& last = CellSpans().back();
  return last.offset + last.size;
}

// The same bytes for the same arguments on every machine.
std::vector<std::uint8_t> SampleGameBytes(std::uint32_t size = kSampleGameSize,
                                          std::uint32_t seed = 0x6770322E);

// The value a cell holds in `bytes`, and setting it (low bits, little-endian).
std::uint32_t CellValue(const std::vector<std::uint8_t>& bytes, ValueCell cell);
void SetCellValue(std::vector<std::uint8_t>& bytes, ValueCell cell, std::uint32_t value);

}  // namespace quorvel

#endif  // QUORVEL_TOOLS_SAMPLE_GAME_H_
