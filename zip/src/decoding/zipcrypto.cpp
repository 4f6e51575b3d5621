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

void TTraditionalCipher::Decrypt(uint8_t* data, size_t length) {
  // Every byte depends on the previous one through all three keys, so the
  // only speed to be had is keeping the keys in registers for the whole run
  // and giving the compiler a loop without stores to members.
  uint32_t k0 = key0_, k1 = key1_, k2 = key2_;
  for (uint8_t* const end = data + length; data != end; ++data) {
    const uint8_t plain = static_cast<uint8_t>(*data ^ KeystreamByte(k2));
    *data = plain;
    Advance(k0, k1, k2, plain);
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
