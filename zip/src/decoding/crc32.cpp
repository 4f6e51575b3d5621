// The ZIP CRC-32: sixteen-table slicing, and carry-less multiplication
// where the processor has it.
#include "decoding/crc32.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZIPCOMP_CRC32_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace zipcomp {
namespace crc32_detail {
namespace {

// Slice k holds the register after the byte i followed by k zero bytes, so
// that sixteen bytes can be folded in with sixteen independent lookups.
struct SliceTables {
  uint32_t slice[16][256];
};

constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  for (int i = 0; i < 256; ++i) t.slice[0][i] = kCrc32Table.entry[i];
  for (int k = 1; k < 16; ++k)
    for (int i = 0; i < 256; ++i) {
      const uint32_t prev = t.slice[k - 1][i];
      t.slice[k][i] = (prev >> 8) ^ kCrc32Table.entry[prev & 0xFFu];
    }
  return t;
}

alignas(64) constexpr SliceTables kSlices = MakeSliceTables();

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

}  // namespace

uint32_t UpdateTables(uint32_t reg, const uint8_t* p, size_t length) {
  const auto& t = kSlices.slice;
  while (length >= 16) {
    const uint32_t a = Load32(p) ^ reg;
    const uint32_t b = Load32(p + 4);
    const uint32_t c = Load32(p + 8);
    const uint32_t d = Load32(p + 12);
    reg = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    length -= 16;
  }
  while (length-- > 0) reg = Crc32Step(reg, *p++);
  return reg;
}

#ifdef ZIPCOMP_CRC32_CLMUL

namespace {

// Folding with carry-less multiplication. A 128-bit block loaded little-endian
// holds, in the reflected order of this CRC, the polynomial whose x^127 term
// is bit 0. Moving a block D bits further down the message multiplies it by
// x^D; its upper 64 terms (the low quadword) and lower 64 terms (the high
// quadword) are multiplied separately by x^(D+64) and x^D reduced modulo the
// polynomial. Reading a 64 x 33-bit product as a 128-bit reflected value
// contributes another x^32, hence the exponents D+32 and D-32 below.
constexpr uint64_t ReflectedPowerModP(unsigned exponent) {
  uint32_t reg = 0x80000000u;  // x^0
  for (unsigned i = 0; i < exponent; ++i) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  return uint64_t{reg} << 1;
}

constexpr uint64_t kFold512Upper = ReflectedPowerModP(512 + 32);
constexpr uint64_t kFold512Lower = ReflectedPowerModP(512 - 32);
constexpr uint64_t kFold128Upper = ReflectedPowerModP(128 + 32);
constexpr uint64_t kFold128Lower = ReflectedPowerModP(128 - 32);

#define ZIPCOMP_CLMUL_TARGET __attribute__((target("pclmul,sse2")))

ZIPCOMP_CLMUL_TARGET inline __m128i Fold(__m128i block, __m128i constants) {
  const __m128i upper = _mm_clmulepi64_si128(block, constants, 0x00);
  const __m128i lower = _mm_clmulepi64_si128(block, constants, 0x11);
  return _mm_xor_si128(upper, lower);
}

ZIPCOMP_CLMUL_TARGET inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

ZIPCOMP_CLMUL_TARGET inline __m128i Constants(uint64_t upper, uint64_t lower) {
  return _mm_set_epi64x(static_cast<long long>(lower), static_cast<long long>(upper));
}

}  // namespace

bool HaveClmul() {
  static const bool have = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
  }();
  return have;
}

ZIPCOMP_CLMUL_TARGET uint32_t UpdateClmul(uint32_t reg, const uint8_t* p, size_t length) {
  if (length < 64) return UpdateTables(reg, p, length);

  // Four independent lanes keep the multiplier busy while earlier products
  // are still in flight.
  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  p += 64;
  length -= 64;

  const __m128i k512 = Constants(kFold512Upper, kFold512Lower);
  while (length >= 64) {
    x0 = _mm_xor_si128(Fold(x0, k512), Load128(p));
    x1 = _mm_xor_si128(Fold(x1, k512), Load128(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), Load128(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), Load128(p + 48));
    p += 64;
    length -= 64;
  }

  const __m128i k128 = Constants(kFold128Upper, kFold128Lower);
  __m128i x = _mm_xor_si128(Fold(x0, k128), x1);
  x = _mm_xor_si128(Fold(x, k128), x2);
  x = _mm_xor_si128(Fold(x, k128), x3);
  while (length >= 16) {
    x = _mm_xor_si128(Fold(x, k128), Load128(p));
    p += 16;
    length -= 16;
  }

  // The folded block is congruent to everything read so far; running it
  // through an empty register finishes the reduction without further
  // constants.
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  reg = UpdateTables(0, rest, 16);
  return UpdateTables(reg, p, length);
}

#else

bool HaveClmul() { return false; }

uint32_t UpdateClmul(uint32_t reg, const uint8_t* p, size_t length) { return UpdateTables(reg, p, length); }

#endif

}  // namespace crc32_detail

uint32_t Crc32Update(uint32_t reg, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  // Below a few blocks the set-up of the folding costs more than it saves.
  constexpr size_t kClmulThreshold = 128;
  if (length >= kClmulThreshold && crc32_detail::HaveClmul()) return crc32_detail::UpdateClmul(reg, p, length);
  return crc32_detail::UpdateTables(reg, p, length);
}

}  // namespace zipcomp
