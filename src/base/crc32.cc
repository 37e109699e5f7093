#include "base/crc32.h"

#include <array>

namespace quorvel {
namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320u;

// Eight tables of 256 entries, made at the first use: table 0 is the CRC of each byte value,
// table k that of the byte followed by k zero bytes, so that eight bytes are folded in at once
// ("slicing by 8"). A patch's journal is 12 KB, whose check, a byte at a time, took a sixth of
// the patch's instructions; made at run time, the 8 KB take no room in the program.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

const Tables& TheTables() {
  static const Tables tables = [] {
    Tables made{};
    // The CRC is linear: the entry of a ^ b is the entries of a and b XORed. So each power of
    // two is found with one step of the bitwise division, and the rest from those.
    std::uint32_t crc = 1;
    for (std::size_t power = 128; power > 0; power >>= 1) {
      crc = (crc >> 1) ^ ((crc & 1) != 0 ? kReflectedPolynomial : 0);
      for (std::size_t low = 0; low < 256; low += 2 * power)
        made[0][power + low] = crc ^ made[0][low];
    }
    for (std::size_t k = 1; k < made.size(); ++k) {
      for (std::size_t byte = 0; byte < 256; ++byte) {
        const std::uint32_t before = made[k - 1][byte];
        made[k][byte] = (before >> 8) ^ made[0][before & 0xFF];
      }
    }
    return made;
  }();
  return tables;
}

std::uint32_t LowFirst32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  const Tables& t = TheTables();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (; size >= 8; data += 8, size -= 8) {
    const std::uint32_t low = LowFirst32(data) ^ crc;
    const std::uint32_t high = LowFirst32(data + 4);
    crc = t[7][low & 0xFF] ^ t[6][low >> 8 & 0xFF] ^ t[5][low >> 16 & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][high >> 8 & 0xFF] ^ t[1][high >> 16 & 0xFF] ^ t[0][high >> 24];
  }
  for (; size > 0; ++data, --size) crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace quorvel
