// The few cryptographic primitives the component needs, from the system's
// own library (OpenSSL's libcrypto on Linux, BCrypt on Windows). Nothing here
// is written by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {
namespace crypto {

// AES in ECB mode, encryption direction only: the counter mode of the
// archive format is built on top of it by the caller.
class AesEcb {
 public:
  // key_length is 16, 24 or 32; nullptr for any other length or a failure.
  static std::unique_ptr<AesEcb> Create(const uint8_t* key, size_t key_length);
  virtual ~AesEcb() = default;
  // Encrypts block_count 16-byte blocks from in to out (may be the same).
  virtual void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t block_count) = 0;
};

// HMAC-SHA1 over data fed in pieces.
class HmacSha1 {
 public:
  static std::unique_ptr<HmacSha1> Create(const uint8_t* key, size_t key_length);
  virtual ~HmacSha1() = default;
  virtual void Update(const uint8_t* data, size_t length) = 0;
  // Writes the 20-byte code; the object is spent afterwards.
  virtual void Final(uint8_t out[20]) = 0;
};

// PBKDF2 with HMAC-SHA1 (RFC 2898). False on a failure of the system.
bool Pbkdf2HmacSha1(const uint8_t* password, size_t password_length, const uint8_t* salt,
                    size_t salt_length, uint32_t iterations, uint8_t* out, size_t out_length);

// SHA-256 over data fed in pieces.
class Sha256 {
 public:
  static std::unique_ptr<Sha256> Create();
  virtual ~Sha256() = default;
  virtual void Update(const uint8_t* data, size_t length) = 0;
  // Writes the 32-byte digest; false when the system failed. The object is
  // spent afterwards.
  virtual bool Final(uint8_t out[32]) = 0;
};

// Checks an ECDSA signature on the curve P-256 over a SHA-256 digest. The
// public key is the point's X and Y, 32 big-endian bytes each; the signature
// is r and s, 32 big-endian bytes each (the form BCrypt signs in). False for
// a signature that does not verify and for any failure of the system.
bool VerifyEcdsaP256(const uint8_t public_key[64], const uint8_t digest[32], const uint8_t signature[64]);

}  // namespace crypto
}  // namespace platform
