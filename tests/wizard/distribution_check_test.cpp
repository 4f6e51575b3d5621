// The distribution's signature check: a distribution signed as
// tools/sign-distribution.sh signs it, then changed in each way an attacker
// with write access to the distribution folder could change it. The
// signatures are made here with the system's library (OpenSSL, BCrypt
// under Windows) and checked by the setup's code on the same system.
#include "wizard/distribution_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/crypto.h"
#include "temp_dir.h"
#include "texts_in_language.h"
#include "zip_writer.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#endif

namespace {

using platform::ByteString;
using platform::WideString;
using wizard::TDistributionVerdict;
using wizard::TSignedFile;

// A fresh ECDSA P-256 key pair that signs digests as r || s.
class TestSigner {
 public:
  // Makes a new key pair for each object, so two signers in one test stand for two different keys.
  TestSigner();
  ~TestSigner();
  const uint8_t* PublicKey() const { return public_; }
  // Takes the finished SHA-256 digest, not the message, and writes r and s as 32 bytes each. Both
  // systems' versions must give this same form, because the signature file holds it as plain hex.
  void Sign(const uint8_t digest[32], uint8_t signature[64]) const;

 private:
  // The point's x and then its y, 32 bytes each, big-endian, with no leading format byte.
  uint8_t public_[64] = {};
#ifdef _WIN32
  BCRYPT_ALG_HANDLE alg_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
#else
  EVP_PKEY* key_ = nullptr;
#endif
};

#ifdef _WIN32
TestSigner::TestSigner() {
  BCryptOpenAlgorithmProvider(&alg_, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
  BCryptGenerateKeyPair(alg_, &key_, 256, 0);
  // BCrypt does not let a generated key be used until it is finalized, so this has to come before
  // the export.
  BCryptFinalizeKeyPair(key_, 0);
  // The exported blob is a header followed by x and y, 32 bytes each; the copy below skips the
  // header.
  UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  ULONG length = 0;
  BCryptExportKey(key_, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob, sizeof blob, &length, 0);
  memcpy(public_, blob + sizeof(BCRYPT_ECCKEY_BLOB), 64);
}
// The key goes first, then the provider it was made with.
TestSigner::~TestSigner() {
  BCryptDestroyKey(key_);
  BCryptCloseAlgorithmProvider(alg_, 0);
}
void TestSigner::Sign(const uint8_t digest[32], uint8_t signature[64]) const {
  ULONG length = 0;
  // BCrypt already answers with r || s in 64 bytes, so nothing needs converting here. The cast is
  // there because the function takes its input through a non-const pointer.
  BCryptSignHash(key_, nullptr, const_cast<PUCHAR>(digest), 32, signature, 64, &length, 0);
}
#else
TestSigner::TestSigner() {
  key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  // An uncompressed P-256 point: one format byte, then 32 bytes of x and 32 of y. The copy starts
  // at point + 1 to drop the format byte.
  uint8_t point[65];
  size_t length = 0;
  EVP_PKEY_get_octet_string_param(key_, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length);
  memcpy(public_, point + 1, 64);
}
TestSigner::~TestSigner() { EVP_PKEY_free(key_); }
// OpenSSL returns the signature as DER, whose length varies, so it is parsed and written out again
// as two numbers of fixed width.
void TestSigner::Sign(const uint8_t digest[32], uint8_t signature[64]) const {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
  EVP_PKEY_sign_init(ctx);
  // Names the hash that made the digest; EVP_PKEY_sign itself does not hash its input.
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  // A P-256 signature in DER takes at most 72 bytes: two integers of up to 33 bytes with 2 bytes
  // of header each, and 2 bytes for the sequence around them.
  unsigned char der[80];
  size_t length = sizeof der;
  EVP_PKEY_sign(ctx, der, &length, digest, 32);
  EVP_PKEY_CTX_free(ctx);
  // d2i_ECDSA_SIG moves the pointer it is given past what it has read, so it gets a separate one.
  const unsigned char* at = der;
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(length));
  // Padded to 32 bytes on the left: a number that begins with zero bytes would otherwise come out
  // shorter and no longer fill its half.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), signature, 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), signature + 32, 32);
  // Frees r and s too; the get0 calls above only lent them.
  ECDSA_SIG_free(sig);
}
#endif

// Lower-case hex, two digits a byte with leading zeros kept, so 64 bytes give 128 digits.
ByteString Hex(const uint8_t* bytes, size_t length) {
  ByteString out;
  char two[3];
  for (size_t i = 0; i < length; ++i) {
    snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// The name does not enter the hash. It travels with the digest because the statement lists a file
// by name, and the same bytes under another name must be refused.
TSignedFile Digest(const ByteString& bytes, const ByteString& name) { return *wizard::DigestBytes(bytes, name); }

// The signature file the tool writes for these files.
ByteString SignatureFile(const TestSigner& signer, const TSignedFile& payload,
                         const std::optional<TSignedFile>& settings) {
  const ByteString statement = wizard::DistributionStatement(payload, settings);
  uint8_t signature[64];
  // What gets signed is the SHA-256 of the statement text, not of the files; the files are bound
  // through the digests listed in it. The signature line is added afterwards and is not covered by
  // itself.
  signer.Sign(Digest(statement, "").sha256, signature);
  return statement + "ecdsa-p256-sha256 " + Hex(signature, 64) + "\n";
}

ByteString Text(const ziptest::Bytes& bytes) { return ByteString(bytes.begin(), bytes.end()); }

// The same comment gives the same bytes, since the entries carry a fixed default date; the row
// that digests the payload again relies on that. Another comment changes just the end of the
// archive and leaves the entries as they were, yet the digest differs.
ByteString Payload(const std::string& comment = "") {
  ziptest::ZipBuilder zip;
  zip.Add(ziptest::Stored("Update.exe", "the product"));
  zip.Add(ziptest::Deflated("Dict/words.dat", ziptest::ToBytes(std::string(5000, 'w'))));
  zip.EndRecord().comment = comment;
  return Text(zip.Build());
}

const ByteString kSettings = "[System]\r\nEdition=1\r\nRegister=1\r\n";

// Each row starts from a correctly signed set and changes one thing, then names the verdict and
// the file to be blamed. A changed file is blamed itself; a missing, unreadable or wrong signature
// is blamed on distribution.sig.
TEST(DistributionCheck, RefusesEveryChangeAfterSigning) {
  const TestSigner signer, stranger;
  const TSignedFile payload = Digest(Payload(), "936.dat");
  const TSignedFile settings = Digest(kSettings, "ocr.ini");
  const ByteString signedWithSettings = SignatureFile(signer, payload, settings);
  const ByteString signedWithout = SignatureFile(signer, payload, std::nullopt);
  // Statement lines rewritten for another payload, the old signature kept.
  const TSignedFile swapped = Digest(Payload() + "", "936.dat");
  ByteString rewritten = SignatureFile(signer, payload, settings);
  const ByteString other = Payload("planted");
  const TSignedFile otherPayload = Digest(other, "936.dat");
  // Swaps the statement at the front and leaves the signature line alone. The statement now agrees
  // with the other payload, so comparing digests finds nothing and just the signature can give it
  // away.
  rewritten.replace(0, wizard::DistributionStatement(payload, settings).size(),
                    wizard::DistributionStatement(otherPayload, settings));
  ByteString crlf = signedWithSettings;
  // The insertion pushes the line feed one place on, so the step of 2 passes both characters; a
  // shorter step would find the same line feed again without end.
  for (size_t at = 0; (at = crlf.find('\n', at)) != ByteString::npos; at += 2) crlf.insert(at, 1, '\r');
  ByteString flipped = signedWithSettings;
  // The file ends in a line break, so this is the last digit but one. It is replaced by another
  // valid digit, which keeps the file readable and makes the verdict kBadSignature and not
  // kUnreadable.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == '0' ? '1' : '0';

  struct Case {
    const char* name;
    // No value means that there is no signature file; an empty string is a file with nothing in
    // it. The two get different verdicts, kNoSignature and kUnreadable.
    std::optional<ByteString> signature;
    TSignedFile payload;
    std::optional<TSignedFile> settings;
    // Tells settings that are there but cannot be read from settings that are absent; both come
    // without a digest.
    bool settingsUnreadable;
    TDistributionVerdict verdict;
    const char* file;
  } cases[] = {
      {"as signed", signedWithSettings, payload, settings, false, TDistributionVerdict::kGood, ""},
      {"as signed, without ocr.ini", signedWithout, payload, std::nullopt, false, TDistributionVerdict::kGood, ""},
      {"the same bytes digested again", signedWithSettings, swapped, settings, false, TDistributionVerdict::kGood, ""},
      {"another payload", signedWithSettings, otherPayload, settings, false, TDistributionVerdict::kPayloadChanged,
       "936.dat"},
      {"a comment added to the payload", signedWithSettings, Digest(Payload("a comment"), "936.dat"), settings, false,
       TDistributionVerdict::kPayloadChanged, "936.dat"},
      {"a byte appended to the payload", signedWithSettings, Digest(Payload() + "x", "936.dat"), settings, false,
       TDistributionVerdict::kPayloadChanged, "936.dat"},
      {"the payload under the other region's name", signedWithSettings, Digest(Payload(), "950.dat"), settings, false,
       TDistributionVerdict::kPayloadChanged, "950.dat"},
      {"ocr.ini changed", signedWithSettings, payload, Digest("[System]\r\nEdition=2\r\nRegister=1\r\n", "ocr.ini"),
       false, TDistributionVerdict::kSettingsChanged, "ocr.ini"},
      {"ocr.ini removed", signedWithSettings, payload, std::nullopt, false, TDistributionVerdict::kSettingsRemoved,
       "ocr.ini"},
      {"ocr.ini added", signedWithout, payload, settings, false, TDistributionVerdict::kSettingsAdded, "ocr.ini"},
      {"ocr.ini unreadable", signedWithSettings, payload, std::nullopt, true,
       TDistributionVerdict::kSettingsUnreadable, "ocr.ini"},
      {"no signature file", std::nullopt, payload, settings, false, TDistributionVerdict::kNoSignature,
       "distribution.sig"},
      {"an empty signature file", ByteString(), payload, settings, false, TDistributionVerdict::kUnreadable,
       "distribution.sig"},
      {"line ends changed", crlf, payload, settings, false, TDistributionVerdict::kUnreadable, "distribution.sig"},
      {"signature cut short", signedWithSettings.substr(0, signedWithSettings.size() - 5), payload, settings, false,
       TDistributionVerdict::kUnreadable, "distribution.sig"},
      {"statement rewritten for another payload", rewritten, otherPayload, settings, false,
       TDistributionVerdict::kBadSignature, "distribution.sig"},
      {"one digit of the signature changed", flipped, payload, settings, false, TDistributionVerdict::kBadSignature,
       "distribution.sig"},
      {"signed with another key", SignatureFile(stranger, payload, settings), payload, settings, false,
       TDistributionVerdict::kBadSignature, "distribution.sig"},
  };
  for (const Case& c : cases) {
    const wizard::TDistributionCheck check =
        wizard::CheckDistribution(c.signature, c.payload, c.settings, c.settingsUnreadable, signer.PublicKey());
    // Compared as numbers so that a failure prints them, with the check's own reason beside them.
    EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(c.verdict)) << c.name << ": " << check.reason;
    EXPECT_EQ(check.file, c.file) << c.name;
    EXPECT_EQ(check.Good(), c.verdict == TDistributionVerdict::kGood) << c.name;
  }
}

TEST(DistributionCheck, DigestsAFileFromItsStart) {
  ziptest::TempDir dir;
  const ByteString bytes = Payload() + std::string(3 << 20, 'z');  // several reads
  dir.Write("936.dat", ziptest::Bytes(bytes.begin(), bytes.end()));
  const std::unique_ptr<platform::File> file =
      platform::File::Open(ziptest::ComponentPath(dir / "936.dat"), platform::kModeReadShareRead);
  // Leaves the file position in the middle, so the digest is right just when DigestFile goes back
  // to the start by itself.
  file->Seek(100, platform::SeekOrigin::Begin);
  const std::optional<TSignedFile> read = wizard::DigestFile(*file, "936.dat");
  ASSERT_TRUE(read);
  const TSignedFile expected = Digest(bytes, "936.dat");
  EXPECT_EQ(read->size, bytes.size());
  EXPECT_EQ(Hex(read->sha256, 32), Hex(expected.sha256, 32));
  // The SHA-256 of "abc" (FIPS 180-2).
  EXPECT_EQ(Hex(Digest("abc", "").sha256, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Pins the statement's exact text, because the signature covers each byte of it: a title line,
  // then name, size and hash of the payload, then the settings, with "absent" written out when
  // there are none. A change to this format makes signatures made before it fail.
  EXPECT_EQ(wizard::DistributionStatement(Digest("abc", "936.dat"), std::nullopt),
            "Tolvane OCR distribution\n936.dat 3 sha256 "
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\nocr.ini absent\n");
}

// Reads length bytes from twice as many hex digits, in either letter case; the text must be at
// least that long. It stops with false at the first pair that is not hex, leaving the bytes before
// it written.
bool FromHex(const char* text, uint8_t* out, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned value = 0;
    if (sscanf(text + 2 * i, "%2x", &value) != 1) return false;
    out[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// RFC 6979, A.2.5: the key of P-256 and the signature of "sample" with
// SHA-256, on both systems' libraries.
TEST(DistributionCheck, VerifiesTheStandardVector) {
  // The key is x and then y, the signature r and then s, the same layout that TestSigner gives.
  uint8_t key[64], signature[64];
  ASSERT_TRUE(FromHex("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
                      "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299",
                      key, 64));
  ASSERT_TRUE(FromHex("EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
                      "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8",
                      signature, 64));
  const TSignedFile sample = Digest("sample", "");
  EXPECT_TRUE(platform::crypto::VerifyEcdsaP256(key, sample.sha256, signature));
  EXPECT_FALSE(platform::crypto::VerifyEcdsaP256(key, Digest("samplf", "").sha256, signature));
  // Flips the lowest bit of s. The same operation further down restores it, so that the last check
  // fails because of the key alone.
  signature[63] ^= 1;
  EXPECT_FALSE(platform::crypto::VerifyEcdsaP256(key, sample.sha256, signature));
  // A point that is not on the curve is no key.
  key[63] ^= 1;
  signature[63] ^= 1;
  EXPECT_FALSE(platform::crypto::VerifyEcdsaP256(key, sample.sha256, signature));
}

TEST(DistributionCheck, TheBoxNamesTheFileInEachLanguage) {
  const WideString path = u"D:\\Dist\\936.dat";
  for (int language = 1; language <= 3; ++language) {
    const WideString text = wizard::DistributionChangedText(wizardtest::InLanguage(language), path);
    EXPECT_NE(text.find(path), WideString::npos) << language;
    // Asks for more than 20 characters besides the path, so a text that shows the path with no
    // sentence around it fails.
    EXPECT_GT(text.size(), path.size() + 20) << language;
  }
}

// Section and key match in any letter case and with blanks around them, and a pair of single or
// double quotes around a value is dropped. Edition is 2: the 7 stands in another section, and the
// 9 comes later in a second section of the same name. An empty value and a missing key both read
// as empty.
TEST(IniValue, ReadsAsTheProfileReaderDoes) {
  const ByteString ini =
      "; settings\r\n[Other]\r\nEdition=7\r\n[ system ]\r\n  edition =  2 \r\nRegister=\"1\"\r\n"
      "Version='3.1'\r\nEmpty=\r\n[System]\r\nEdition=9\r\nLong=" +
      std::string(300, 'x') + "\r\n";
  struct Case {
    const char16_t* key;
    const char16_t* value;
  } cases[] = {{u"Edition", u"2"}, {u"REGISTER", u"1"}, {u"Version", u"3.1"}, {u"Empty", u""}, {u"Missing", u""}};
  for (const Case& c : cases) EXPECT_TRUE(wizard::IniValue(ini, u"System", c.key) == c.value) << c.value;
  // Long stands just in the second [System], so a key that the first one lacks is still found
  // there. Its 300 characters are cut to 255.
  EXPECT_EQ(wizard::IniValue(ini, u"System", u"Long").size(), 255u);
  EXPECT_TRUE(wizard::IniValue("Edition=1\n", u"System", u"Edition").empty());  // no section
  EXPECT_TRUE(wizard::IniValue("[System]\nEdition=1", u"System", u"Edition") == u"1");  // no final break
  // UTF-16 with its byte-order mark.
  const std::u16string wide = u"\uFEFF[System]\r\nVersion=2.0\r\n";
  ByteString utf16;
  // Low byte first, so the mark U+FEFF becomes FF FE, the sign of little-endian UTF-16.
  for (char16_t c : wide) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  EXPECT_TRUE(wizard::IniValue(utf16, u"System", u"Version") == u"2.0");
  // The same with the UTF-8 mark: it has to be skipped, or the first line would not begin with the
  // bracket of its section.
  EXPECT_TRUE(wizard::IniValue("\xEF\xBB\xBF[System]\nVersion=2.1\n", u"System", u"Version") == u"2.1");
}

}  // namespace
