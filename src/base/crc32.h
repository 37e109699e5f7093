// CRC-32 as zip, PNG and Ethernet compute it (polynomial 0x04C11DB7, bits reflected, start and
// end inverted): the check a journal carries, so that one cut short or never finished is told
// from a whole one.
#ifndef QUORVEL_BASE_CRC32_H_
#define QUORVEL_BASE_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace quorvel {

// The CRC-32 of `size` bytes at `data` ("123456789" gives 0xCBF43926).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

}  // namespace quorvel

#endif  // QUORVEL_BASE_CRC32_H_
