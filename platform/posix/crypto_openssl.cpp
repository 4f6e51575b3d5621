// The cryptographic primitives on top of OpenSSL's libcrypto.
//
// Algorithm objects are fetched once per process: fetching walks OpenSSL's
// provider tables and costs far more than encrypting a 32 KB run, and every
// AES entry of an archive creates a fresh cipher and MAC.
#include "platform/crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <climits>
#include <cstring>

namespace platform {
namespace crypto {
namespace {

const EVP_CIPHER* AesEcbCipher(size_t key_length) {
  static EVP_CIPHER* const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
  static EVP_CIPHER* const aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr);
  static EVP_CIPHER* const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
  switch (key_length) {
    case 16: return aes128;
    case 24: return aes192;
    case 32: return aes256;
    default: return nullptr;
  }
}

EVP_MAC* HmacAlgorithm() {
  static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return hmac;
}

class OpenSslAesEcb final : public AesEcb {
 public:
  explicit OpenSslAesEcb(EVP_CIPHER_CTX* ctx) : ctx_(ctx) {}
  ~OpenSslAesEcb() override { EVP_CIPHER_CTX_free(ctx_); }

  void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t block_count) override {
    // EVP takes an int length; ECB keeps no state between calls, so large
    // requests are simply split.
    constexpr size_t kMaxChunk = (size_t{INT_MAX} / 16) * 16;
    size_t remaining = block_count * 16;
    while (remaining > 0) {
      const size_t chunk = remaining < kMaxChunk ? remaining : kMaxChunk;
      int written = 0;
      EVP_EncryptUpdate(ctx_, out, &written, in, static_cast<int>(chunk));
      in += chunk;
      out += chunk;
      remaining -= chunk;
    }
  }

 private:
  EVP_CIPHER_CTX* ctx_;
};

class OpenSslHmacSha1 final : public HmacSha1 {
 public:
  explicit OpenSslHmacSha1(EVP_MAC_CTX* ctx) : ctx_(ctx) {}
  ~OpenSslHmacSha1() override { EVP_MAC_CTX_free(ctx_); }

  void Update(const uint8_t* data, size_t length) override {
    if (length > 0) EVP_MAC_update(ctx_, data, length);
  }

  void Final(uint8_t out[20]) override {
    size_t written = 0;
    if (EVP_MAC_final(ctx_, out, &written, 20) != 1 || written != 20) std::memset(out, 0, 20);
  }

 private:
  EVP_MAC_CTX* ctx_;
};

}  // namespace

std::unique_ptr<AesEcb> AesEcb::Create(const uint8_t* key, size_t key_length) {
  const EVP_CIPHER* cipher = AesEcbCipher(key_length);
  if (cipher == nullptr) return nullptr;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return nullptr;
  if (EVP_EncryptInit_ex2(ctx, cipher, key, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
  }
  return std::make_unique<OpenSslAesEcb>(ctx);
}

std::unique_ptr<HmacSha1> HmacSha1::Create(const uint8_t* key, size_t key_length) {
  EVP_MAC* mac = HmacAlgorithm();
  if (mac == nullptr) return nullptr;
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  if (ctx == nullptr) return nullptr;
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end(),
  };
  // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
  static const uint8_t kNoKey = 0;
  if (EVP_MAC_init(ctx, key_length > 0 ? key : &kNoKey, key_length, params) != 1) {
    EVP_MAC_CTX_free(ctx);
    return nullptr;
  }
  return std::make_unique<OpenSslHmacSha1>(ctx);
}

bool Pbkdf2HmacSha1(const uint8_t* password, size_t password_length, const uint8_t* salt,
                    size_t salt_length, uint32_t iterations, uint8_t* out, size_t out_length) {
  if (password_length > INT_MAX || salt_length > INT_MAX || out_length > INT_MAX ||
      iterations == 0 || iterations > INT_MAX)
    return false;
  static const uint8_t kEmpty = 0;
  return PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(password_length > 0 ? password : &kEmpty),
                                static_cast<int>(password_length), salt_length > 0 ? salt : &kEmpty,
                                static_cast<int>(salt_length), static_cast<int>(iterations),
                                static_cast<int>(out_length), out) == 1;
}

}  // namespace crypto
}  // namespace platform
