// The traditional PKWARE cipher: key set-up from the password, the
// encryption header's check and the decryption of the data.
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

// Bits 8 to 15: on x86 one instruction (the second byte register) where
// the compiler would shift and then mask.
inline uint32_t SecondByte(uint32_t value) {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  uint32_t byte;
  __asm__("movzbl %h1, %0" : "=Q"(byte) : "Q"(value));
  return byte;
#else
  return (value >> 8) & 0xFFu;
#endif
}

// The CRC table's entries as the decryption loop wants them.
struct ByteTables {
  uint32_t lowByteProduct[256];  // the entry's low byte x the multiplier
  uint8_t lowByteIndex[256];     // the index whose entry has this low byte
  uint32_t withBit1[256];
};

const ByteTables& Tables() {
  static const ByteTables tables = [] {
    ByteTables t{};
    for (int i = 0; i < 256; ++i) {
      const uint8_t low = static_cast<uint8_t>(kCrc32Table.entry[i]);
      t.lowByteProduct[i] = low * kMultiplier;
      t.lowByteIndex[low] = static_cast<uint8_t>(i);
      t.withBit1[i] = kCrc32Table.entry[i] | 2u;
    }
    return t;
  }();
  return tables;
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
  // loop's speed is the latency of that chain (about 16 cycles a byte); the
  // keys stay in registers and whatever does not wait for the chain is
  // computed beside it. The chain runs keystream byte -> key 0's low byte ->
  // key 1's top byte -> key 2's low 16 bits -> keystream byte, and each link
  // is as short as it can be made. The CRC table is linear (the entry of
  // a ^ b is the XOR of the entries of a and b) and its low bytes are a
  // permutation, which lets XORs move off the chain:
  // - key 0's low byte, all that key 1 takes of key 0, is the low byte of
  //   the entry of (index ^ g), where g undoes the old key 0's second byte;
  //   g is known before the keystream byte is, and the full key 0 is
  //   computed beside the chain;
  // - key 1's multiplication is split so that only (key 0 and 0xFF) x
  //   multiplier is on the chain, and that product is read from a table by
  //   the same index (index ^ g);
  // - key 2 is the entry of key 1's top byte XOR what the old key 2 gives
  //   (the entry of its low byte and its upper bytes), prepared beside the
  //   chain;
  // - the keystream's factors k2 | 2 and (k2 | 2) ^ 1 come from a table of
  //   the entries with bit 1 set (an OR after an XOR is the XOR of the OR'ed
  //   entry and the other operand without that bit), both from one load;
  //   the keystream byte is the product's bits 8 to 15.
  const ByteTables& tables = Tables();
  const uint32_t* const entry = kCrc32Table.entry;
  uint32_t k0 = key0_, k1 = key1_, k2 = key2_;
  uint32_t t = k2 | 2u;
  uint32_t partner = t ^ 1u;
  for (const uint8_t* const end = in + length; in != end; ++in, ++out) {
    const uint8_t cipher = *in;
    const uint32_t keystream = SecondByte(t * partner);
    const uint32_t k0High = k0 >> 8;
    uint32_t undo = tables.lowByteIndex[k0High & 0xFFu];
    uint32_t k0Cipher = (k0 ^ cipher ^ undo) & 0xFFu;
    uint32_t k1Part = k1 * kMultiplier + 1u;
    uint32_t k2Rest = entry[k2 & 0xFFu] ^ (k2 >> 8);
    KeepApart(undo);
    KeepApart(k0Cipher);
    KeepApart(k1Part);
    KeepApart(k2Rest);
    *out = static_cast<uint8_t>(cipher ^ keystream);
    const uint32_t shifted = k0Cipher ^ keystream;
    k0 = entry[shifted ^ undo] ^ k0High;
    k1 = k1Part + tables.lowByteProduct[shifted];
    const uint32_t top = k1 >> 24;
    k2 = entry[top] ^ k2Rest;
    uint32_t factorRest = k2Rest & ~2u;
    uint32_t partnerRest = factorRest ^ 1u;
    KeepApart(factorRest);
    KeepApart(partnerRest);
    const uint32_t withBit1 = tables.withBit1[top];
    t = withBit1 ^ factorRest;
    partner = withBit1 ^ partnerRest;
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
