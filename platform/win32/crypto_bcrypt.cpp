// The cryptographic primitives on top of the system's BCrypt.
//
// Algorithm providers are opened once per process and never closed: opening
// one loads and initialises the provider, which costs far more than the work
// done per entry, and BCrypt handles may be shared between threads.
#include "platform/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <cstring>

namespace platform {
namespace crypto {
namespace {

// Provides AES-ECB encryption, SHA-256, HMAC-SHA1, PBKDF2 and ECDSA P-256 verification through
// function pointers taken from bcrypt.dll at run time. A public factory or function asks a getter
// for its provider; the getter opens it on first use through the table that Bcrypt() loads once. A
// failed load or open shows as a null provider, which factories turn into nullptr and the plain
// functions into false. A non-null provider therefore proves that the whole table was resolved,
// and the code past that check uses the pointers without testing them. Each object handed out owns
// one key or hash handle and releases it in its destructor.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// bcrypt.dll is no known system DLL: imported by name, it would be looked
// for beside the program first, where anyone who can write to a downloads
// folder could have put one. So it is loaded from the system's folder
// only, once, on first use.
struct TBcrypt {
  // decltype takes only the type of the declared function, so the field gets the exact signature
  // without the program importing the symbol by name.
  decltype(&::BCryptOpenAlgorithmProvider) OpenAlgorithmProvider = nullptr;
  decltype(&::BCryptCloseAlgorithmProvider) CloseAlgorithmProvider = nullptr;
  decltype(&::BCryptSetProperty) SetProperty = nullptr;
  decltype(&::BCryptGenerateSymmetricKey) GenerateSymmetricKey = nullptr;
  decltype(&::BCryptDestroyKey) DestroyKey = nullptr;
  decltype(&::BCryptEncrypt) Encrypt = nullptr;
  decltype(&::BCryptCreateHash) CreateHash = nullptr;
  decltype(&::BCryptHashData) HashData = nullptr;
  decltype(&::BCryptFinishHash) FinishHash = nullptr;
  decltype(&::BCryptDestroyHash) DestroyHash = nullptr;
  decltype(&::BCryptDeriveKeyPBKDF2) DeriveKeyPBKDF2 = nullptr;
  decltype(&::BCryptImportKeyPair) ImportKeyPair = nullptr;
  decltype(&::BCryptVerifySignature) VerifySignature = nullptr;
  // True only when each pointer above was found. With it false some of them may still be set, so
  // test this flag and not a single pointer.
  bool loaded = false;
};

// Function is deduced from the field passed in, so the cast always matches that field's signature.
// The step through void* keeps compilers from warning about a cast between unrelated function
// types.
template <typename Function>
bool Resolve(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

// The module handle is never freed, because the pointers in the returned table stay in use until
// the process ends.
TBcrypt LoadBcrypt() {
  TBcrypt api;
  const HMODULE module = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return api;
  // The chain stops at the first missing name: later fields stay null and loaded stays false.
  api.loaded = Resolve(module, "BCryptOpenAlgorithmProvider", api.OpenAlgorithmProvider) &&
               Resolve(module, "BCryptCloseAlgorithmProvider", api.CloseAlgorithmProvider) &&
               Resolve(module, "BCryptSetProperty", api.SetProperty) &&
               Resolve(module, "BCryptGenerateSymmetricKey", api.GenerateSymmetricKey) &&
               Resolve(module, "BCryptDestroyKey", api.DestroyKey) && Resolve(module, "BCryptEncrypt", api.Encrypt) &&
               Resolve(module, "BCryptCreateHash", api.CreateHash) && Resolve(module, "BCryptHashData", api.HashData) &&
               Resolve(module, "BCryptFinishHash", api.FinishHash) &&
               Resolve(module, "BCryptDestroyHash", api.DestroyHash) &&
               Resolve(module, "BCryptDeriveKeyPBKDF2", api.DeriveKeyPBKDF2) &&
               Resolve(module, "BCryptImportKeyPair", api.ImportKeyPair) &&
               Resolve(module, "BCryptVerifySignature", api.VerifySignature);
  return api;
}

// The static is initialised once even when several threads arrive together. A failed load is kept
// too and is not tried again.
const TBcrypt& Bcrypt() {
  static const TBcrypt api = LoadBcrypt();
  return api;
}

BCRYPT_ALG_HANDLE OpenAesEcbProvider() {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!Bcrypt().loaded) return nullptr;
  if (!Succeeded(Bcrypt().OpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0))) return nullptr;
  // AES providers start out in CBC mode, so ECB has to be set before any key is generated from
  // this one.
  const wchar_t* mode = BCRYPT_CHAIN_MODE_ECB;
  // The property's size is in bytes and includes the terminating null: "ChainingModeECB" has 15
  // characters, so (15 + 1) * 2 = 32.
  if (!Succeeded(Bcrypt().SetProperty(alg, BCRYPT_CHAINING_MODE,
                                   reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                                   static_cast<ULONG>((wcslen(mode) + 1) * sizeof(wchar_t)), 0))) {
    Bcrypt().CloseAlgorithmProvider(alg, 0);
    return nullptr;
  }
  return alg;
}

// The HMAC flag belongs to the provider, not to a single hash. It lets CreateHash take a key, and
// PBKDF2 needs a provider opened this way as well.
BCRYPT_ALG_HANDLE OpenHmacSha1Provider() {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!Bcrypt().loaded) return nullptr;
  if (!Succeeded(Bcrypt().OpenAlgorithmProvider(&alg, BCRYPT_SHA1_ALGORITHM, nullptr,
                                             BCRYPT_ALG_HANDLE_HMAC_FLAG)))
    return nullptr;
  return alg;
}

// Serves algorithms that need neither a flag nor a property set after opening.
BCRYPT_ALG_HANDLE OpenProvider(const wchar_t* algorithm) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!Bcrypt().loaded || !Succeeded(Bcrypt().OpenAlgorithmProvider(&alg, algorithm, nullptr, 0))) return nullptr;
  return alg;
}

BCRYPT_ALG_HANDLE Sha256Provider() {
  static const BCRYPT_ALG_HANDLE alg = OpenProvider(BCRYPT_SHA256_ALGORITHM);
  return alg;
}

BCRYPT_ALG_HANDLE EcdsaP256Provider() {
  static const BCRYPT_ALG_HANDLE alg = OpenProvider(BCRYPT_ECDSA_P256_ALGORITHM);
  return alg;
}

// Like the other getters, keeps whatever the first open gave, null included, so a failure lasts
// for the life of the process.
BCRYPT_ALG_HANDLE AesEcbProvider() {
  static const BCRYPT_ALG_HANDLE alg = OpenAesEcbProvider();
  return alg;
}

BCRYPT_ALG_HANDLE HmacSha1Provider() {
  static const BCRYPT_ALG_HANDLE alg = OpenHmacSha1Provider();
  return alg;
}

// BCrypt dislikes null buffers even when their length is 0 (an empty
// password is a legal HMAC key); hand it this instead.
UCHAR kEmptyBuffer[1] = {0};

// The const_cast is there because BCrypt declares its input buffers non-const. With length 0 the
// data pointer is ignored, so callers may pass null.
PUCHAR Buffer(const uint8_t* data, size_t length) {
  return length > 0 ? const_cast<PUCHAR>(data) : kEmptyBuffer;
}

class BcryptAesEcb final : public AesEcb {
 public:
  // Takes over the key handle; the destructor destroys it.
  explicit BcryptAesEcb(BCRYPT_KEY_HANDLE key) : key_(key) {}
  ~BcryptAesEcb() override { Bcrypt().DestroyKey(key_); }

  void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t block_count) override {
    // ECB keeps no state between calls, so requests beyond ULONG are split.
    constexpr size_t kMaxChunk = (size_t{ULONG_MAX} / 16) * 16;
    size_t remaining = block_count * 16;
    while (remaining > 0) {
      // Each chunk must be whole blocks, as no padding is asked for. For 268435456 blocks,
      // remaining starts at 4294967296: the first pass takes 4294967280 bytes and the second the
      // last 16.
      const size_t chunk = remaining < kMaxChunk ? remaining : kMaxChunk;
      ULONG written = 0;
      Bcrypt().Encrypt(key_, const_cast<PUCHAR>(in), static_cast<ULONG>(chunk), nullptr, nullptr, 0, out,
                    static_cast<ULONG>(chunk), &written, 0);
      in += chunk;
      out += chunk;
      remaining -= chunk;
    }
  }

 private:
  BCRYPT_KEY_HANDLE key_;
};

class BcryptHmacSha1 final : public HmacSha1 {
 public:
  explicit BcryptHmacSha1(BCRYPT_HASH_HANDLE hash) : hash_(hash) {}
  ~BcryptHmacSha1() override { Bcrypt().DestroyHash(hash_); }

  void Update(const uint8_t* data, size_t length) override {
    while (length > 0) {
      // A hash carries its state from call to call, so the split may fall on any byte. A length of
      // 0 makes no call at all.
      const ULONG chunk = length < ULONG_MAX ? static_cast<ULONG>(length) : ULONG_MAX;
      Bcrypt().HashData(hash_, const_cast<PUCHAR>(data), chunk, 0);
      data += chunk;
      length -= chunk;
    }
  }

  void Final(uint8_t out[20]) override {
    if (!Succeeded(Bcrypt().FinishHash(hash_, out, 20, 0))) std::memset(out, 0, 20);
  }

 private:
  BCRYPT_HASH_HANDLE hash_;
};

class BcryptSha256 final : public Sha256 {
 public:
  explicit BcryptSha256(BCRYPT_HASH_HANDLE hash) : hash_(hash) {}
  ~BcryptSha256() override { Bcrypt().DestroyHash(hash_); }

  void Update(const uint8_t* data, size_t length) override {
    while (length > 0) {
      const ULONG chunk = length < ULONG_MAX ? static_cast<ULONG>(length) : ULONG_MAX;
      // A failure is remembered rather than reported here, since Update returns nothing; Final
      // then answers false even if finishing succeeds.
      if (!Succeeded(Bcrypt().HashData(hash_, const_cast<PUCHAR>(data), chunk, 0))) failed_ = true;
      data += chunk;
      length -= chunk;
    }
  }

  // Finishes the hash, so call it once and after the last Update. The contents of out count only
  // when it returns true.
  bool Final(uint8_t out[32]) override { return Succeeded(Bcrypt().FinishHash(hash_, out, 32, 0)) && !failed_; }

 private:
  BCRYPT_HASH_HANDLE hash_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Sha256> Sha256::Create() {
  BCRYPT_ALG_HANDLE alg = Sha256Provider();
  BCRYPT_HASH_HANDLE hash = nullptr;
  // With no object buffer given, BCrypt allocates the hash object itself, and DestroyHash frees
  // it.
  if (alg == nullptr || !Succeeded(Bcrypt().CreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) return nullptr;
  return std::make_unique<BcryptSha256>(hash);
}

bool VerifyEcdsaP256(const uint8_t public_key[64], const uint8_t digest[32], const uint8_t signature[64]) {
  BCRYPT_ALG_HANDLE alg = EcdsaP256Provider();
  if (alg == nullptr) return false;
  // The public key blob: its header, then X and Y.
  UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  // 32 is the size of one coordinate, so BCrypt expects 64 bytes after the header, X first, each
  // big-endian.
  BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob, &header, sizeof header);
  std::memcpy(blob + sizeof header, public_key, 64);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!Succeeded(Bcrypt().ImportKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob, sizeof blob, 0)))
    return false;
  // The signature is the raw pair r and s, 32 bytes each, not a DER structure. ECDSA has no
  // padding, hence the null padding info.
  const NTSTATUS status = Bcrypt().VerifySignature(key, nullptr, const_cast<PUCHAR>(digest), 32,
                                                   const_cast<PUCHAR>(signature), 64, 0);
  Bcrypt().DestroyKey(key);
  // Stricter than Succeeded: only plain success counts as a valid signature, not other
  // non-negative codes.
  return status == 0;
}

std::unique_ptr<AesEcb> AesEcb::Create(const uint8_t* key, size_t key_length) {
  // The key sizes of AES-128, AES-192 and AES-256; other lengths are refused before a provider is
  // opened.
  if (key_length != 16 && key_length != 24 && key_length != 32) return nullptr;
  BCRYPT_ALG_HANDLE alg = AesEcbProvider();
  if (alg == nullptr) return nullptr;
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!Succeeded(Bcrypt().GenerateSymmetricKey(alg, &handle, nullptr, 0, const_cast<PUCHAR>(key),
                                            static_cast<ULONG>(key_length), 0)))
    return nullptr;
  return std::make_unique<BcryptAesEcb>(handle);
}

std::unique_ptr<HmacSha1> HmacSha1::Create(const uint8_t* key, size_t key_length) {
  BCRYPT_ALG_HANDLE alg = HmacSha1Provider();
  // The length is checked before it is narrowed: where size_t has 64 bits, 4294967296 would
  // otherwise become 0 and pass for an empty key.
  if (alg == nullptr || key_length > ULONG_MAX) return nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!Succeeded(Bcrypt().CreateHash(alg, &hash, nullptr, 0, Buffer(key, key_length),
                                  static_cast<ULONG>(key_length), 0)))
    return nullptr;
  return std::make_unique<BcryptHmacSha1>(hash);
}

bool Pbkdf2HmacSha1(const uint8_t* password, size_t password_length, const uint8_t* salt,
                    size_t salt_length, uint32_t iterations, uint8_t* out, size_t out_length) {
  BCRYPT_ALG_HANDLE alg = HmacSha1Provider();
  // Zero iterations are refused here, as are lengths that would not fit ULONG. An empty password
  // or salt is allowed and goes through Buffer.
  if (alg == nullptr || password_length > ULONG_MAX || salt_length > ULONG_MAX ||
      out_length > ULONG_MAX || iterations == 0)
    return false;
  return Succeeded(Bcrypt().DeriveKeyPBKDF2(alg, Buffer(password, password_length),
                                         static_cast<ULONG>(password_length), Buffer(salt, salt_length),
                                         static_cast<ULONG>(salt_length), iterations, out,
                                         static_cast<ULONG>(out_length), 0));
}

}  // namespace crypto
}  // namespace platform
