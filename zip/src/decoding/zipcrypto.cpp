#include "decoding/zipcrypto.h"

#include "decoding/crc32.h"

namespace zipcomp {
namespace {

constexpr uint32_t kMultiplier = 134775813u;

inline uint8_t KeystreamByte(uint32_t key2) {
  const uint32_t t = (key2 | 2u) & 0xFFFFu;
  return static_cast<uint8_t>((t * (t ^ 1u)) >> 8);
}

inline void Advance(uint32_t& key0, uint32_t& key1, uint32_t& key2, uint8_t plain) {
  key0 = Crc32Step(key0, plain);
  key1 = (key1 + (key0 & 0xFFu)) * kMultiplier + 1u;
  key2 = Crc32Step(key2, static_cast<uint8_t>(key1 >> 24));
}

// Stops the compiler from folding a value back into the expression it was
// split from (it would otherwise restore (key1 + b) x multiplier, which puts
// an addition back on the chain).
inline void KeepApart(uint32_t& value) {
#if defined(__GNUC__) || defined(__clang__)
  __asm__("" : "+r"(value));
#else
  (void)value;
#endif
}

}  // namespace

uint8_t TTraditionalCipher::CheckByte(bool hasDataDescriptor, uint32_t modifiedDateTime, uint32_t crc32) {
  return hasDataDescriptor ? static_cast<uint8_t>(modifiedDateTime >> 8) : static_cast<uint8_t>(crc32 >> 24);
}

void TTraditionalCipher::InitKeys(const uint8_t* password, size_t length) {
  key0_ = 0x12345678u;
  key1_ = 0x23456789u;
  key2_ = 0x34567890u;
  for (size_t i = 0; i < length; ++i) UpdateKeys(password[i]);
}

void TTraditionalCipher::UpdateKeys(uint8_t plain) { Advance(key0_, key1_, key2_, plain); }

uint8_t TTraditionalCipher::DecryptByte() const { return KeystreamByte(key2_); }

void TTraditionalCipher::DecryptCopy(const uint8_t* in, uint8_t* out, size_t length) {
  // Every byte depends on the previous one through all three keys, so the
  // loop's speed is the latency of that chain (about 25 cycles a byte). The
  // keys stay in registers, and whatever does not wait for the keystream
  // byte is computed beside the chain: the cipher byte is combined with key 0
  // early, key 1's multiplication is split so that only (key 0 and 0xFF) x
  // multiplier is on the chain, and key 2's low byte is taken in advance so
  // that its table index needs no mask. The keystream product needs no
  // 16-bit mask: its bits 8 to 15 depend only on the low 16 bits of the
  // factors.
  uint32_t k0 = key0_, k1 = key1_, k2 = key2_;
  for (const uint8_t* const end = in + length; in != end; ++in, ++out) {
    const uint32_t t = k2 | 2u;
    const uint32_t keystream = (t * (t ^ 1u)) >> 8;
    const uint8_t cipher = *in;
    uint32_t k0Cipher = k0 ^ cipher;
    uint32_t k1Part = k1 * kMultiplier + 1u;
    uint32_t k2Low = k2 & 0xFFu;
    KeepApart(k0Cipher);
    KeepApart(k1Part);
    KeepApart(k2Low);
    *out = static_cast<uint8_t>(cipher ^ keystream);
    k0 = kCrc32Table.entry[(k0Cipher ^ keystream) & 0xFFu] ^ (k0 >> 8);
    k1 = k1Part + (k0 & 0xFFu) * kMultiplier;
    k2 = kCrc32Table.entry[k2Low ^ (k1 >> 24)] ^ (k2 >> 8);
  }
  key0_ = k0;
  key1_ = k1;
  key2_ = k2;
}

uint8_t TTraditionalCipher::DecryptHeader(const std::string& password, const uint8_t header[kHeaderLength]) {
  InitKeys(password);
  uint8_t copy[kHeaderLength];
  for (size_t i = 0; i < kHeaderLength; ++i) copy[i] = header[i];
  Decrypt(copy, kHeaderLength);
  return copy[kHeaderLength - 1];
}

}  // namespace zipcomp
