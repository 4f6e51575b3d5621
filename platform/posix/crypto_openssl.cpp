// The cryptographic primitives on top of OpenSSL's libcrypto.
//
// Algorithm objects are fetched once per process: fetching walks OpenSSL's
// provider tables and costs far more than encrypting a 32 KB run, and every
// AES entry of an archive creates a fresh cipher and MAC.
#include "platform/crypto.h"

// The key derivation below drives libcrypto's SHA-1 compression directly;
// that interface is marked deprecated in OpenSSL 3 but remains available.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <openssl/core_names.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <climits>
#include <cstring>
#include <string>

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

class OpenSslSha256 final : public Sha256 {
 public:
  explicit OpenSslSha256(EVP_MD_CTX* ctx) : ctx_(ctx) {}
  ~OpenSslSha256() override { EVP_MD_CTX_free(ctx_); }

  void Update(const uint8_t* data, size_t length) override {
    if (length > 0 && EVP_DigestUpdate(ctx_, data, length) != 1) failed_ = true;
  }

  bool Final(uint8_t out[32]) override {
    unsigned int written = 0;
    return EVP_DigestFinal_ex(ctx_, out, &written) == 1 && written == 32 && !failed_;
  }

 private:
  EVP_MD_CTX* ctx_;
  bool failed_ = false;
};

// The public key as OpenSSL takes it: the uncompressed point on P-256.
EVP_PKEY* EcdsaP256Key(const uint8_t public_key[64]) {
  uint8_t point[65];
  point[0] = 0x04;
  std::memcpy(point + 1, public_key, 64);
  char group[] = "prime256v1";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params)) != 1)
    key = nullptr;
  EVP_PKEY_CTX_free(ctx);
  return key;
}

// r and s as the DER structure OpenSSL verifies; empty on a failure.
std::basic_string<uint8_t> DerSignature(const uint8_t signature[64]) {
  std::basic_string<uint8_t> der;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(signature, 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature + 32, 32, nullptr);
  if (sig != nullptr && r != nullptr && s != nullptr && ECDSA_SIG_set0(sig, r, s) == 1) {
    r = s = nullptr;  // owned by sig now
    unsigned char* bytes = nullptr;
    const int length = i2d_ECDSA_SIG(sig, &bytes);
    if (length > 0) der.assign(bytes, static_cast<size_t>(length));
    OPENSSL_free(bytes);
  }
  BN_free(r);
  BN_free(s);
  ECDSA_SIG_free(sig);
  return der;
}

}  // namespace

std::unique_ptr<Sha256> Sha256::Create() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) return nullptr;
  if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return nullptr;
  }
  return std::make_unique<OpenSslSha256>(ctx);
}

bool VerifyEcdsaP256(const uint8_t public_key[64], const uint8_t digest[32], const uint8_t signature[64]) {
  const std::basic_string<uint8_t> der = DerSignature(signature);
  EVP_PKEY* key = der.empty() ? nullptr : EcdsaP256Key(public_key);
  if (key == nullptr) return false;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  const bool good = ctx != nullptr && EVP_PKEY_verify_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_verify(ctx, der.data(), der.size(), digest, 32) == 1;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  return good;
}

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

#if !defined(OPENSSL_NO_DEPRECATED_3_0)

namespace {

// PBKDF2-HMAC-SHA1 for the archive keys costs 1000 iterations of two SHA-1
// compressions per 20-byte block, once per entry. PKCS5_PBKDF2_HMAC_SHA1 goes
// through the provider layer on every iteration and spends most of its time
// there (about 1.4 ms per AES-256 entry against 0.17 ms here). This runs the
// same construction on libcrypto's own SHA-1: the padded HMAC key states are
// hashed once, every later iteration is a single compression from each state
// over a prepared one-block message, and the output blocks are computed side
// by side so that the processor overlaps their independent compressions.
constexpr size_t kSha1Block = 64;
constexpr size_t kSha1Digest = 20;
constexpr size_t kLanes = 4;

void DigestInto(const SHA_CTX& ctx, uint8_t* out) {
  const SHA_LONG h[5] = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
  for (int i = 0; i < 5; ++i) {
    out[4 * i] = static_cast<uint8_t>(h[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(h[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(h[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(h[i]);
  }
}

void DerivePbkdf2(const uint8_t* password, size_t password_length, const uint8_t* salt, size_t salt_length,
                  uint32_t iterations, uint8_t* out, size_t out_length) {
  uint8_t key[kSha1Block] = {};
  if (password_length > kSha1Block)
    SHA1(password, password_length, key);
  else if (password_length > 0)
    std::memcpy(key, password, password_length);
  uint8_t pad[kSha1Block];
  SHA_CTX inner, outer;
  for (size_t i = 0; i < kSha1Block; ++i) pad[i] = key[i] ^ 0x36;
  SHA1_Init(&inner);
  SHA1_Update(&inner, pad, kSha1Block);
  for (size_t i = 0; i < kSha1Block; ++i) pad[i] = key[i] ^ 0x5c;
  SHA1_Init(&outer);
  SHA1_Update(&outer, pad, kSha1Block);

  // After the first iteration every message is a 20-byte digest behind a
  // 64-byte key block: one block holding the digest, the padding byte and the
  // total length in bits.
  uint8_t message[kLanes][kSha1Block];
  uint8_t sum[kLanes][kSha1Digest];
  const uint32_t blocks = static_cast<uint32_t>((out_length + kSha1Digest - 1) / kSha1Digest);
  for (uint32_t first = 1; first <= blocks; first += kLanes) {
    const size_t lanes = blocks - first + 1 < kLanes ? blocks - first + 1 : kLanes;
    for (size_t l = 0; l < lanes; ++l) {
      const uint32_t index = first + static_cast<uint32_t>(l);
      const uint8_t be[4] = {static_cast<uint8_t>(index >> 24), static_cast<uint8_t>(index >> 16),
                             static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
      uint8_t* m = message[l];
      std::memset(m, 0, kSha1Block);
      SHA_CTX ctx = inner;
      SHA1_Update(&ctx, salt, salt_length);
      SHA1_Update(&ctx, be, 4);
      SHA1_Final(m, &ctx);
      ctx = outer;
      SHA1_Update(&ctx, m, kSha1Digest);
      SHA1_Final(m, &ctx);
      std::memcpy(sum[l], m, kSha1Digest);
      const unsigned bits = (kSha1Block + kSha1Digest) * 8;
      m[kSha1Digest] = 0x80;
      std::memset(m + kSha1Digest + 1, 0, kSha1Block - kSha1Digest - 1);
      m[kSha1Block - 2] = static_cast<uint8_t>(bits >> 8);
      m[kSha1Block - 1] = static_cast<uint8_t>(bits);
    }
    for (uint32_t it = 1; it < iterations; ++it) {
      SHA_CTX ctx[kLanes];
      for (size_t l = 0; l < lanes; ++l) {
        ctx[l] = inner;
        SHA1_Transform(&ctx[l], message[l]);
        DigestInto(ctx[l], message[l]);
      }
      for (size_t l = 0; l < lanes; ++l) {
        ctx[l] = outer;
        SHA1_Transform(&ctx[l], message[l]);
        DigestInto(ctx[l], message[l]);
        for (size_t i = 0; i < kSha1Digest; ++i) sum[l][i] ^= message[l][i];
      }
    }
    for (size_t l = 0; l < lanes; ++l) {
      const size_t at = (first - 1 + l) * kSha1Digest;
      const size_t n = out_length - at < kSha1Digest ? out_length - at : kSha1Digest;
      std::memcpy(out + at, sum[l], n);
    }
  }
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  OPENSSL_cleanse(message, sizeof message);
  OPENSSL_cleanse(sum, sizeof sum);
}

}  // namespace

bool Pbkdf2HmacSha1(const uint8_t* password, size_t password_length, const uint8_t* salt,
                    size_t salt_length, uint32_t iterations, uint8_t* out, size_t out_length) {
  // The block index is 32 bits wide.
  if (iterations == 0 || out_length / kSha1Digest >= 0xFFFFFFFFu) return false;
  DerivePbkdf2(password, password_length, salt, salt_length, iterations, out, out_length);
  return true;
}

#else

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

#endif

}  // namespace crypto
}  // namespace platform
