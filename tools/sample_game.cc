/*
 * Builds a repeatable pseudo-random buffer from a seed, and reads or writes one- and two-byte
 * cells in such buffers.
 */
#include "sample_game.h"

namespace quorvel {

std::vector<std::uint8_t> SampleGameBytes(std::uint32_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // Xorshift never leaves zero, so seed 0 runs as seed 1.
  std::uint32_t state = seed != 0 ? seed : 1;
  for (std::uint8_t& byte : bytes) {
    state ^= state << 13;  // xorshift32: small, fast and the same everywhere
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  if (size >= 2) {
    bytes[0] = 'M';
    bytes[1] = 'Z';
  }
  return bytes;
}

std::uint32_t CellValue(const std::vector<std::uint8_t>& bytes, ValueCell cell) {
  std::uint32_t value = bytes.at(cell.offset);
  // Low byte first: 0x34, 0x12 reads as 0x1234; at() throws past the end.
  if (cell.width == 2) value |= std::uint32_t{bytes.at(cell.offset + 1)} << 8;
  return value;
}

void SetCellValue(std::vector<std::uint8_t>& bytes, ValueCell cell, std::uint32_t value) {
  bytes.at(cell.offset) = static_cast<std::uint8_t>(value & 0xFF);
  // A one-byte cell drops the higher bits: 0x1234 stores 0x34.
  if (cell.width == 2) bytes.at(cell.offset + 1) = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

}  // namespace quorvel
