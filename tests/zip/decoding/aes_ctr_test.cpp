/*
 * Checks TAesDecryptor against keys, keystream and authentication codes computed separately from
 * the platform's crypto primitives, and then against entries written by 7zz. The tests follow one
 * order of calls: SetUp with strength, password and salt, then the verifier check, then Decrypt or
 * DecryptCopy over the data in sequence, and Finish for the ten-byte code. Keystream position and
 * running code live in the object between calls, so most tests build a fresh decryptor for each
 * run.
 */
#include "../../../zip/src/decoding/aes_ctr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../../zip/src/decoding/crc32.h"
#include "fixture_support.h"
#include "platform/crypto.h"

namespace {

using decodingtest::Bytes;
using decodingtest::FromHex;
using decodingtest::InflateAll;
using zipcomp::TAesDecryptor;

Bytes Slice(const Bytes& b, size_t from, size_t length) { return Bytes(b.begin() + from, b.begin() + from + length); }

// The keys as the format derives them, computed here from the primitives
// directly so that the tests can check the counter mode block by block.
struct Keys {
  Bytes aes, mac, verifier;
};

// Cuts one PBKDF2 output of 1000 rounds into three parts. For strength 3 the key length is 8 * 3 +
// 8 = 32, so 66 bytes are derived: 0 to 31 are the AES key, 32 to 63 the HMAC key, and 64 and 65
// the verifier.
Keys Derive(int strength, const std::string& password, const Bytes& salt) {
  const size_t keyLength = 8 * strength + 8;
  Bytes derived(2 * keyLength + 2);
  EXPECT_TRUE(platform::crypto::Pbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                                               salt.data(), salt.size(), 1000, derived.data(), derived.size()));
  return {Slice(derived, 0, keyLength), Slice(derived, keyLength, keyLength), Slice(derived, 2 * keyLength, 2)};
}

// Encrypts a single block in ECB mode. Applied to a counter value, this gives the keystream block
// that counter mode should produce. The block is taken by value because it is overwritten in
// place.
Bytes AesBlock(const Bytes& key, Bytes block) {
  auto aes = platform::crypto::AesEcb::Create(key.data(), key.size());
  aes->EncryptBlocks(block.data(), block.data(), 1);
  return block;
}

// Returns the full 20 bytes of HMAC-SHA1; the format keeps the first 10, so callers cut the
// result.
Bytes Hmac(const Bytes& key, const Bytes& data) {
  auto hmac = platform::crypto::HmacSha1::Create(key.data(), key.size());
  hmac->Update(data.data(), data.size());
  Bytes out(20);
  hmac->Final(out.data());
  return out;
}

// Takes the low bytes first and fills the rest with zeros, so {0x00, 0x01} is the counter 256.
Bytes CounterBlock(std::initializer_list<uint8_t> low) {
  Bytes block(16, 0);
  std::copy(low.begin(), low.end(), block.begin());
  return block;
}

// Long enough for strength 3. Lower strengths read a prefix of it, so a direct derivation must be
// given the same prefix, 8 bytes for strength 1 and 12 for strength 2.
const Bytes kSalt16 = FromHex("000102030405060708090a0b0c0d0e0f");

TEST(AesDecryptor, EachStrengthHasItsKeySaltAndDerivedLengthsAndAnyOtherNone) {
  struct Case {
    int strength;
    size_t key, salt, derived;
  };
  // The salt is half the key length, and the derived length is two keys plus the 2 verifier bytes.
  // Strength 2 gives 24, 12 and 2 * 24 + 2 = 50.
  const Case cases[] = {{1, 16, 8, 34}, {2, 24, 12, 50}, {3, 32, 16, 66}, {0, 0, 0, 0}, {4, 0, 0, 0}, {-1, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strength);
    EXPECT_EQ(TAesDecryptor::KeyLength(c.strength), c.key);
    EXPECT_EQ(TAesDecryptor::SaltLength(c.strength), c.salt);
    EXPECT_EQ(TAesDecryptor::DerivedLength(c.strength), c.derived);
  }
}

TEST(AesDecryptor, VerifierIsTheLastTwoDerivedBytes) {
  for (int strength = 1; strength <= 3; ++strength) {
    SCOPED_TRACE(strength);
    const Bytes salt = Slice(kSalt16, 0, TAesDecryptor::SaltLength(strength));
    TAesDecryptor aes;
    ASSERT_TRUE(aes.SetUp(strength, "pass", salt.data()));
    const Keys keys = Derive(strength, "pass", salt);
    EXPECT_EQ(Bytes(aes.ExpectedVerifier(), aes.ExpectedVerifier() + 2), keys.verifier);
    EXPECT_TRUE(aes.VerifierMatches(keys.verifier.data()));
    Bytes other = keys.verifier;
    // Changes only the second byte, so a comparison that stopped after the first would be caught.
    other[1] ^= 1;
    EXPECT_FALSE(aes.VerifierMatches(other.data()));
  }
}

TEST(AesDecryptor, RefusesLongPasswordsAndUnknownStrengths) {
  struct Case {
    const char* name;
    int strength;
    size_t passwordLength;
    bool accepted;
  };
  // The password limit lies between 128 and 129 bytes. An empty password is valid input and must
  // not be taken for a missing one.
  const Case cases[] = {
      {"Password128", 3, 128, true},   {"Password129", 3, 129, false}, {"Strength0", 0, 4, false},
      {"Strength4", 4, 4, false},      {"EmptyPassword", 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string password(c.passwordLength, 'p');
    TAesDecryptor aes;
    EXPECT_EQ(aes.SetUp(c.strength, password, kSalt16.data()), c.accepted);
    if (!c.accepted) {
      // Whatever the archive stores, the check cannot pass.
      for (int v = 0; v < 65536; ++v) {
        // Walks all 65536 possible two-byte verifiers, since a refused set-up must not leave even
        // zeros that could match.
        const uint8_t stored[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        ASSERT_FALSE(aes.VerifierMatches(stored));
      }
      uint8_t code[10];
      EXPECT_FALSE(aes.Finish(code));
    }
  }
}

TEST(AesDecryptor, RefusedSetUpForgetsThePreviousKeys) {
  TAesDecryptor aes;
  ASSERT_TRUE(aes.SetUp(3, "good", kSalt16.data()));
  // Copied out, because the pointer refers to the decryptor's own data, which the next SetUp may
  // change.
  const Bytes verifier(aes.ExpectedVerifier(), aes.ExpectedVerifier() + 2);
  ASSERT_FALSE(aes.SetUp(3, std::string(129, 'x'), kSalt16.data()));
  EXPECT_FALSE(aes.VerifierMatches(verifier.data()));
}

TEST(AesDecryptor, CounterStartsAtOneAndCarriesLittleEndian) {
  const Keys keys = Derive(3, "counter", kSalt16);
  TAesDecryptor aes;
  ASSERT_TRUE(aes.SetUp(3, "counter", kSalt16.data()));
  // Zero data decrypts to the keystream itself.
  Bytes data(300 * 16, 0);
  aes.Decrypt(data.data(), data.size());
  struct Case {
    const char* name;
    size_t block;
    Bytes counter;
  };
  // The block at index n uses counter n + 1, so index 254 has 0xFF and index 255 is the first to
  // carry, giving 0x00, 0x01. A big-endian counter would already differ at index 0.
  const Case cases[] = {
      {"FirstBlockUsesCounterOne", 0, CounterBlock({1})},
      {"SecondBlock", 1, CounterBlock({2})},
      {"Block255", 254, CounterBlock({0xFF})},
      {"Block256CarriesIntoTheSecondByte", 255, CounterBlock({0x00, 0x01})},
      {"Block257", 256, CounterBlock({0x01, 0x01})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Slice(data, 16 * c.block, 16), AesBlock(keys.aes, c.counter));
  }
}

TEST(AesDecryptor, CodeCoversExactlyTheDataPassedIn) {
  const Keys keys = Derive(1, "mac", Slice(kSalt16, 0, 8));
  Bytes cipher(1000);
  for (size_t i = 0; i < cipher.size(); ++i) cipher[i] = static_cast<uint8_t>(i * 31 + 7);
  TAesDecryptor aes;
  ASSERT_TRUE(aes.SetUp(1, "mac", kSalt16.data()));
  // Decrypt overwrites its buffer, so the encrypted bytes are kept aside for the HMAC below.
  Bytes data = cipher;
  aes.Decrypt(data.data(), data.size());
  uint8_t code[10];
  ASSERT_TRUE(aes.Finish(code));
  // Over the encrypted bytes, not the decrypted ones.
  EXPECT_EQ(Bytes(code, code + 10), Slice(Hmac(keys.mac, cipher), 0, 10));
}

TEST(AesDecryptor, EmptyDataHasTheCodeOfNothing) {
  const Keys keys = Derive(2, "empty", Slice(kSalt16, 0, 12));
  TAesDecryptor aes;
  ASSERT_TRUE(aes.SetUp(2, "empty", kSalt16.data()));
  // An entry without data may come with a null pointer and length 0. The code is then the HMAC of
  // an empty message, not an error.
  aes.Decrypt(nullptr, 0);
  uint8_t code[10];
  ASSERT_TRUE(aes.Finish(code));
  EXPECT_EQ(Bytes(code, code + 10), Slice(Hmac(keys.mac, {}), 0, 10));
}

TEST(AesDecryptor, RunsInAnyPiecesMatchOneRun) {
  Bytes cipher(100000);
  for (size_t i = 0; i < cipher.size(); ++i) cipher[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  // Decrypts a fresh copy, cycling through the piece sizes and cutting the last one to what
  // remains. A size of 0 alone would never advance the loop.
  auto decryptInPieces = [&](const std::vector<size_t>& pieces, uint8_t code[10]) {
    TAesDecryptor aes;
    EXPECT_TRUE(aes.SetUp(3, "pieces", kSalt16.data()));
    Bytes data = cipher;
    size_t at = 0, i = 0;
    while (at < data.size()) {
      const size_t n = std::min(pieces[i++ % pieces.size()], data.size() - at);
      aes.Decrypt(data.data() + at, n);
      at += n;
    }
    aes.Finish(code);
    return data;
  };
  uint8_t wholeCode[10];
  const Bytes whole = decryptInPieces({cipher.size()}, wholeCode);
  struct Case {
    const char* name;
    std::vector<size_t> pieces;
  };
  // Pieces of 1, 15 or 17 bytes end inside a 16-byte block, so the unused part of the keystream
  // block has to carry over to the next call. The larger sizes do the same around bigger buffers:
  // 70001 splits the data into 70001 and 29999 bytes.
  const Case cases[] = {
      {"Bytes", {1}},
      {"LessThanABlock", {15}},
      {"MoreThanABlock", {17}},
      {"Mixed", {1, 16, 3, 4095, 32768, 32769, 7}},
      {"DecoderRefills", {32768}},
      {"LargerThanTheKeystreamBuffer", {70001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t code[10];
    EXPECT_EQ(decryptInPieces(c.pieces, code), whole);
    EXPECT_EQ(Bytes(code, code + 10), Bytes(wholeCode, wholeCode + 10));
  }
}

// Decrypting into another buffer, as the inflater's refill does, in pieces
// of odd sizes: the same bytes and the same code as in place in one run,
// and the encrypted bytes left as they were.
TEST(AesDecryptor, CopyingInOddPiecesMatchesOneRunInPlace) {
  Bytes cipher(100000);
  for (size_t i = 0; i < cipher.size(); ++i) cipher[i] = static_cast<uint8_t>((i * 2246822519u) >> 9);
  Bytes whole = cipher;
  uint8_t wholeCode[10];
  {
    TAesDecryptor aes;
    ASSERT_TRUE(aes.SetUp(3, "copy", kSalt16.data()));
    aes.Decrypt(whole.data(), whole.size());
    aes.Finish(wholeCode);
  }
  // Sizes just below and above 4096 and just above 32768 put the call boundaries out of step with
  // power-of-two buffers as well as with the AES block.
  const std::vector<size_t> cases[] = {{1}, {4095}, {4097}, {1, 16, 3, 4096, 32768, 32769, 7}, {32769}, {70001}};
  for (const auto& pieces : cases) {
    SCOPED_TRACE(pieces.size() == 1 ? std::to_string(pieces[0]) : "mixed");
    TAesDecryptor aes;
    ASSERT_TRUE(aes.SetUp(3, "copy", kSalt16.data()));
    // A separate copy, so that comparing it with cipher afterwards shows whether the source was
    // written to.
    const Bytes in = cipher;
    Bytes out(cipher.size(), 0);
    for (size_t at = 0, i = 0; at < in.size(); ++i) {
      const size_t n = std::min(pieces[i % pieces.size()], in.size() - at);
      aes.DecryptCopy(in.data() + at, out.data() + at, n);
      at += n;
    }
    uint8_t code[10];
    aes.Finish(code);
    EXPECT_EQ(out, whole);
    EXPECT_EQ(in, cipher);
    EXPECT_EQ(Bytes(code, code + 10), Bytes(wholeCode, wholeCode + 10));
  }
}

TEST(AesDecryptor, CodesEqualSeesEveryByte) {
  const uint8_t a[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_TRUE(TAesDecryptor::CodesEqual(a, a));
  // Flips one bit at one position at a time, so a comparison that skipped any of the ten bytes
  // would fail at that index.
  for (int i = 0; i < 10; ++i) {
    uint8_t b[10];
    std::memcpy(b, a, 10);
    b[i] ^= 0x80;
    EXPECT_FALSE(TAesDecryptor::CodesEqual(a, b)) << i;
  }
}

// One short entry as 7zz stored it with -mem=AES256 and -mem=AES128, method
// Stored, password "secret": salt, verifier, encrypted text, code.
struct RealEntry {
  const char* name;
  int strength;
  Bytes stored;
};

std::vector<RealEntry> RealEntries() {
  return {
      {"Aes256", 3,
       FromHex("43a2b51272b6d884335115bde1d84148" "26c3" "3eb612c238053e7543bb816d76af08803a3e345a5ea984942c8a"
               "d8600c559206edede417cc2c2a29b212dd02" "e8ccc2fd3bace03c1a")},
      {"Aes128", 1,
       FromHex("1e63f1fef8d3f035" "60fc" "524567deaaffe64caa890efac9d23fab89c4347eb66b70d494b25728dc28de19a94bdf99"
               "bee2c5db66cd5e" "c2401bc4610d1a4aaeb7")},
  };
}

const std::string kText = "Tolvane OCR payload test text, 0123456789.\n";

TEST(AesDecryptor, DecryptsEntriesMadeBy7zz) {
  for (const RealEntry& e : RealEntries()) {
    SCOPED_TRACE(e.name);
    const size_t saltLength = TAesDecryptor::SaltLength(e.strength);
    TAesDecryptor aes;
    ASSERT_TRUE(aes.SetUp(e.strength, "secret", e.stored.data()));
    ASSERT_TRUE(aes.VerifierMatches(e.stored.data() + saltLength));
    // The encrypted text lies between the salt with its 2 verifier bytes in front and the 10 code
    // bytes at the end.
    Bytes data(e.stored.begin() + saltLength + 2, e.stored.end() - 10);
    aes.Decrypt(data.data(), data.size());
    EXPECT_EQ(std::string(data.begin(), data.end()), kText);
    uint8_t code[10];
    ASSERT_TRUE(aes.Finish(code));
    EXPECT_TRUE(TAesDecryptor::CodesEqual(code, e.stored.data() + e.stored.size() - 10));
  }
}

TEST(AesDecryptor, WrongPasswordFailsTheVerifier) {
  for (const RealEntry& e : RealEntries()) {
    SCOPED_TRACE(e.name);
    // A two-byte verifier lets roughly one wrong password in 65536 through. These three are fixed,
    // as are the salts, so the result is the same on every run.
    for (const char* wrong : {"", "Secret", "secret "}) {
      TAesDecryptor aes;
      ASSERT_TRUE(aes.SetUp(e.strength, wrong, e.stored.data()));
      EXPECT_FALSE(aes.VerifierMatches(e.stored.data() + TAesDecryptor::SaltLength(e.strength))) << wrong;
    }
  }
}

TEST(AesDecryptor, AlteredStoredCodeIsDetected) {
  // AE-2 stores no CRC, so the code alone tells a damaged entry.
  const RealEntry e = RealEntries()[0];
  Bytes stored = e.stored;
  ASSERT_EQ(stored.size(), 16u + 2 + kText.size() + 10);
  // Only the stored code is altered. The text still decrypts correctly, because the code plays no
  // part in the keystream, and the mismatch shows up only in the final comparison.
  stored[stored.size() - 1] ^= 0x01;
  TAesDecryptor aes;
  ASSERT_TRUE(aes.SetUp(e.strength, "secret", stored.data()));
  // 18 is the 16-byte salt of strength 3 plus the 2 verifier bytes.
  Bytes data(stored.begin() + 18, stored.end() - 10);
  aes.Decrypt(data.data(), data.size());
  EXPECT_EQ(std::string(data.begin(), data.end()), kText);
  uint8_t code[10];
  ASSERT_TRUE(aes.Finish(code));
  EXPECT_FALSE(TAesDecryptor::CodesEqual(code, stored.data() + stored.size() - 10));
}

// ---------------------------------------------------------------- archives made at test time

TEST(AesDecryptor, DecryptsArchivesMadeBy7zz) {
  const std::string dir = decodingtest::FixtureDir();
  const Bytes plain = decodingtest::ReadWholeFile(dir + "plain.txt");
  // The archives are built outside this test, so a missing or empty plain.txt skips the test
  // instead of failing it.
  if (plain.empty()) GTEST_SKIP() << "fixtures not built in " << dir;
  struct Case {
    const char* file;
    int strength;
    uint16_t method;
  };
  const Case cases[] = {
      {"aes128-stored.zip", 1, 0},   {"aes192-stored.zip", 2, 0},   {"aes256-stored.zip", 3, 0},
      {"aes128-deflated.zip", 1, 8}, {"aes192-deflated.zip", 2, 8}, {"aes256-deflated.zip", 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const decodingtest::FirstEntry e = decodingtest::ReadFirstEntry(dir + c.file);
    ASSERT_TRUE(e.found);
    // Method 99 only marks the entry as AES-encrypted; the real compression method, 0 for stored
    // or 8 for deflated, is recorded separately.
    ASSERT_EQ(e.method, 99);
    ASSERT_EQ(e.aesStrength, c.strength);
    ASSERT_EQ(e.actualMethod, c.method);
    const size_t saltLength = TAesDecryptor::SaltLength(e.aesStrength);
    TAesDecryptor aes;
    ASSERT_TRUE(aes.SetUp(e.aesStrength, decodingtest::FixturePassword(), e.stored.data()));
    ASSERT_TRUE(aes.VerifierMatches(e.stored.data() + saltLength));
    Bytes data(e.stored.begin() + saltLength + 2, e.stored.end() - 10);
    // Feeds 32768 bytes at a time and a shorter last piece, relying on the decryptor to continue
    // where the previous call stopped.
    for (size_t at = 0; at < data.size(); at += 32768) aes.Decrypt(data.data() + at, std::min<size_t>(32768, data.size() - at));
    uint8_t code[10];
    ASSERT_TRUE(aes.Finish(code));
    EXPECT_TRUE(TAesDecryptor::CodesEqual(code, e.stored.data() + e.stored.size() - 10));
    // Compression came before encryption, so inflating has to wait until the data is decrypted.
    // The code above covers the encrypted bytes and does not depend on this step.
    if (e.actualMethod == 8) data = InflateAll(data);
    EXPECT_EQ(data, plain);
    // AE-1 keeps the CRC, AE-2 stores 0.
    if (e.aesVersion == 1) {
      // The CRC is that of the uncompressed content, so it can be checked only after inflating.
      EXPECT_EQ(zipcomp::Crc32Of(data.data(), data.size()), e.crc32);
    }
  }
}

}  // namespace
