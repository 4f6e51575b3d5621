// WinZip AES decryption: key derivation, the counter-mode keystream in
// batches, and the authentication code.
#include "decoding/aes_ctr.h"

#include <cstring>

#include "platform/crypto.h"

namespace zipcomp {
namespace {

constexpr size_t kBlock = 16;
// 32 KB of keystream covers one input refill or output flush of the decoder.
// Smaller batches keeping data and keystream in the first-level cache were
// measured and gained nothing.
constexpr size_t kKeystreamBlocks = 2048;
constexpr size_t kKeystreamCapacity = kKeystreamBlocks * kBlock;

// The code and the cipher take a run in pieces this large, so that each
// piece is read from memory once and is still in the first-level cache when
// it is decrypted.
constexpr size_t kPiece = 4096;

inline void XorInto(const uint8_t* in, uint8_t* out, const uint8_t* keystream, size_t length) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t d, k;
    std::memcpy(&d, in + i, 8);
    std::memcpy(&k, keystream + i, 8);
    d ^= k;
    std::memcpy(out + i, &d, 8);
  }
  for (; i < length; ++i) out[i] = static_cast<uint8_t>(in[i] ^ keystream[i]);
}

}  // namespace

size_t TAesDecryptor::KeyLength(int strength) { return strength >= 1 && strength <= 3 ? 8u * strength + 8u : 0; }

size_t TAesDecryptor::SaltLength(int strength) { return strength >= 1 && strength <= 3 ? 4u * strength + 4u : 0; }

size_t TAesDecryptor::DerivedLength(int strength) {
  return strength >= 1 && strength <= 3 ? 2 * KeyLength(strength) + kVerifierLength : 0;
}

TAesDecryptor::TAesDecryptor() : keystream_(new uint8_t[kKeystreamCapacity]) {}

TAesDecryptor::~TAesDecryptor() = default;

bool TAesDecryptor::SetUp(int strength, const uint8_t* password, size_t passwordLength, const uint8_t* salt) {
  aes_.reset();
  hmac_.reset();
  counter_ = 0;
  keystreamLength_ = 0;
  keystreamPosition_ = 0;
  std::memset(verifier_, 0, sizeof verifier_);

  const size_t keyLength = KeyLength(strength);
  if (keyLength == 0 || passwordLength > kMaxPasswordLength) return false;

  uint8_t derived[66];
  const size_t derivedLength = DerivedLength(strength);
  if (!platform::crypto::Pbkdf2HmacSha1(password, passwordLength, salt, SaltLength(strength), kIterations, derived,
                                         derivedLength))
    return false;
  aes_ = platform::crypto::AesEcb::Create(derived, keyLength);
  hmac_ = platform::crypto::HmacSha1::Create(derived + keyLength, keyLength);
  std::memcpy(verifier_, derived + 2 * keyLength, kVerifierLength);
  std::memset(derived, 0, sizeof derived);
  if (!aes_ || !hmac_) {
    aes_.reset();
    hmac_.reset();
    return false;
  }
  return true;
}

bool TAesDecryptor::VerifierMatches(const uint8_t stored[kVerifierLength]) const {
  return aes_ != nullptr && stored[0] == verifier_[0] && stored[1] == verifier_[1];
}

void TAesDecryptor::RefillKeystream(size_t bytesWanted) {
  // Only as many blocks as this run needs: a small entry must not pay for
  // 32 KB of keystream it never uses.
  size_t blocks = (bytesWanted + kBlock - 1) / kBlock;
  if (blocks > kKeystreamBlocks) blocks = kKeystreamBlocks;
  uint8_t* p = keystream_.get();
  for (size_t i = 0; i < blocks; ++i, p += kBlock) {
    // The counter runs through the first 8 bytes, least significant first,
    // and wraps there; the other 8 bytes stay 0.
    const uint64_t value = ++counter_;
    const uint64_t zero = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const uint64_t le = __builtin_bswap64(value);
#else
    const uint64_t le = value;
#endif
    std::memcpy(p, &le, 8);
    std::memcpy(p + 8, &zero, 8);
  }
  aes_->EncryptBlocks(keystream_.get(), keystream_.get(), blocks);
  keystreamLength_ = blocks * kBlock;
  keystreamPosition_ = 0;
}

void TAesDecryptor::DecryptCopy(const uint8_t* in, uint8_t* out, size_t length) {
  if (!aes_ || length == 0) return;
  while (length > 0) {
    if (keystreamPosition_ == keystreamLength_) RefillKeystream(length);
    size_t n = keystreamLength_ - keystreamPosition_;
    if (n > length) n = length;
    if (n > kPiece) n = kPiece;
    // The code covers the encrypted bytes: taken before they are
    // overwritten when decrypting in place.
    hmac_->Update(in, n);
    XorInto(in, out, keystream_.get() + keystreamPosition_, n);
    keystreamPosition_ += n;
    in += n;
    out += n;
    length -= n;
  }
}

bool TAesDecryptor::Finish(uint8_t code[kAuthCodeLength]) {
  uint8_t full[20] = {};
  const bool ready = hmac_ != nullptr;
  if (ready) hmac_->Final(full);
  std::memcpy(code, full, kAuthCodeLength);
  aes_.reset();
  hmac_.reset();
  return ready;
}

bool TAesDecryptor::CodesEqual(const uint8_t a[kAuthCodeLength], const uint8_t b[kAuthCodeLength]) {
  uint8_t diff = 0;
  for (size_t i = 0; i < kAuthCodeLength; ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace zipcomp
