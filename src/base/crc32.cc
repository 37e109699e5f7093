#include "base/crc32.h"

#include <array>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace quorvel {
namespace {

// The CRC of each byte value, made while compiling (1 KB of the program).
constexpr std::array<std::uint32_t, 256> kTable = [] {
  std::array<std::uint32_t, 256> made{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0);
    made[byte] = crc;
  }
  return made;
}();
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

// Goes on with the running remainder `crc` (inverted, as Crc32 keeps it) over `size` bytes.
std::uint32_t ByteByByte(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
#define QUORVEL_FOLDING __attribute__((target("pclmul,sse2")))

// `x` carried on by the distance whose constants `k` holds (x^(d+32) mod P, x^(d-32) mod P), and
// `next` added.
QUORVEL_FOLDING inline __attribute__((always_inline)) __m128i Fold(__m128i x, __m128i k,
                                                                   __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

QUORVEL_FOLDING inline __attribute__((always_inline)) __m128i Load(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The same over `size` bytes, a multiple of 16 and at least 64, folded 64 bytes a step with the
// carry-less multiplication of PCLMULQDQ, as Intel's paper "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction" (2009) shows, with its constants for this polynomial
// (bits reflected): x^(4*128+32) and x^(4*128-32) mod P (fold by four), x^(128+32) and
// x^(128-32) mod P (fold by one), x^64 mod P (to 64 bits), then Barrett's reduction by P and
// x^64 / P. A patch's journal of 12 KB costs some 4,000 instructions so, where a byte at a time
// costs 99,000.
QUORVEL_FOLDING std::uint32_t Folded(std::uint32_t crc, const std::uint8_t* data,
                                     std::size_t size) {
  const __m128i fold_by_four = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i fold_by_one = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i to_64_bits = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low_32_bits = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(data + 16);
  __m128i x3 = Load(data + 32);
  __m128i x4 = Load(data + 48);
  std::size_t at = 64;
  for (; size - at >= 64; at += 64) {
    x1 = Fold(x1, fold_by_four, Load(data + at));
    x2 = Fold(x2, fold_by_four, Load(data + at + 16));
    x3 = Fold(x3, fold_by_four, Load(data + at + 32));
    x4 = Fold(x4, fold_by_four, Load(data + at + 48));
  }
  x1 = Fold(x1, fold_by_one, x2);
  x1 = Fold(x1, fold_by_one, x3);
  x1 = Fold(x1, fold_by_one, x4);
  for (; at < size; at += 16) x1 = Fold(x1, fold_by_one, Load(data + at));
  // 128 bits to 64, then to 32 by Barrett's reduction.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold_by_one, 0x10));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x1, low_32_bits), to_64_bits, 0x00));
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x1, low_32_bits), barrett, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low_32_bits), barrett, 0x00);
  x1 = _mm_xor_si128(x1, quotient);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

// Whether the processor has PCLMULQDQ (and SSE2), asked at the first journal: a check at the
// program's start would cost every run.
bool CanFold() {
  static const bool can = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0 &&
           (edx & bit_SSE2) != 0;
  }();
  return can;
}
#endif

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
#if defined(__x86_64__)
  if (size >= 64 && CanFold()) {
    const std::size_t folded = size & ~std::size_t{15};
    crc = Folded(crc, data, folded);
    data += folded;
    size -= folded;
  }
#endif
  return ByteByByte(crc, data, size) ^ 0xFFFFFFFFu;
}

}  // namespace quorvel
