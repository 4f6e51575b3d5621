// WinZip AES (AE-1/AE-2) decryption of one entry's data: PBKDF2-HMAC-SHA1
// keys, AES in counter mode with a little-endian counter, and an HMAC-SHA1
// authentication code over the encrypted bytes.
//
// Use for one entry (strength s = 1, 2 or 3 from the AES extra field):
//   TAesDecryptor aes;                       // one per component, reused
//   read SaltLength(s) bytes of salt and the 2 verifier bytes
//   if (!aes.SetUp(s, password, salt) || !aes.VerifierMatches(verifier)) -> bad password
//   aes.Decrypt(run, n) over the encrypted data, in archive order, any sizes
//   aes.Finish(code10) and compare with the 10 bytes stored after the data
// SetUp clears everything from the previous entry or password attempt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
namespace crypto {
class AesEcb;
class HmacSha1;
}  // namespace crypto
}  // namespace platform

namespace zipcomp {

class TAesDecryptor {
 public:
  static constexpr size_t kVerifierLength = 2;
  static constexpr size_t kAuthCodeLength = 10;
  static constexpr size_t kMaxPasswordLength = 128;
  static constexpr uint32_t kIterations = 1000;

  // Sizes by strength; 0 for a strength outside 1 to 3.
  static size_t KeyLength(int strength);      // 16, 24, 32
  static size_t SaltLength(int strength);     // 8, 12, 16
  static size_t DerivedLength(int strength);  // 34, 50, 66

  TAesDecryptor();
  ~TAesDecryptor();
  TAesDecryptor(const TAesDecryptor&) = delete;
  TAesDecryptor& operator=(const TAesDecryptor&) = delete;

  // Derives the keys from the password and the salt (SaltLength(strength)
  // bytes). False when refused (password longer than 128 bytes, strength
  // outside 1 to 3) or when the system's cryptography failed; the context is
  // then unusable until the next SetUp.
  bool SetUp(int strength, const uint8_t* password, size_t passwordLength, const uint8_t* salt);
  bool SetUp(int strength, const std::string& password, const uint8_t* salt) {
    return SetUp(strength, reinterpret_cast<const uint8_t*>(password.data()), password.size(), salt);
  }

  // The 2 bytes the archive stores after the salt for the right password.
  const uint8_t* ExpectedVerifier() const { return verifier_; }
  bool VerifierMatches(const uint8_t stored[kVerifierLength]) const;

  // Authenticates, then decrypts `length` bytes in place. Runs of any size,
  // in archive order, continue one keystream.
  void Decrypt(uint8_t* data, size_t length) { DecryptCopy(data, data, length); }
  // The same from `in` into `out` (the same run or apart, never partly
  // overlapping), while the run is in the cache: the code takes the
  // encrypted bytes piece by piece, each piece then decrypted.
  void DecryptCopy(const uint8_t* in, uint8_t* out, size_t length);

  // The first 10 bytes of the HMAC of everything passed to Decrypt. False
  // (and a zero code) when the context was never set up successfully, which
  // the caller must take as a failed check whatever the stored code is. The
  // context needs a new SetUp afterwards.
  bool Finish(uint8_t code[kAuthCodeLength]);

  // Compares two authentication codes without an early exit.
  static bool CodesEqual(const uint8_t a[kAuthCodeLength], const uint8_t b[kAuthCodeLength]);

 private:
  void RefillKeystream(size_t bytesWanted);

  std::unique_ptr<platform::crypto::AesEcb> aes_;
  std::unique_ptr<platform::crypto::HmacSha1> hmac_;
  uint64_t counter_ = 0;  // value of the last counter block encrypted
  // Keystream for many counter blocks at a time: one call to the cipher per
  // input refill rather than one per 16 bytes.
  std::unique_ptr<uint8_t[]> keystream_;
  size_t keystreamLength_ = 0;
  size_t keystreamPosition_ = 0;
  uint8_t verifier_[kVerifierLength] = {};
};

}  // namespace zipcomp
