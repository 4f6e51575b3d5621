// The platform's cryptographic primitives against the published vectors of
// their standards. The same tests run on OpenSSL (Linux) and BCrypt (Windows).
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using platform::crypto::AesEcb;
using platform::crypto::HmacSha1;
using platform::crypto::Pbkdf2HmacSha1;

// Takes two digits at a time, so "0c60" gives 0x0c and 0x60. An odd last digit is dropped by the
// loop condition, and a pair that starts with no hex digit makes std::stoul throw, which fails the
// test that asked for it.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Repeat(uint8_t value, size_t count) { return Bytes(count, value); }

// The cast wraps the value modulo 256. Counting(16) is 00 to 0f, and Counting(25, 1) is 01 to 19,
// the key of HMAC case 4.
Bytes Counting(size_t count, uint8_t first = 0) {
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

// ------------------------------------------------------------------ AES

struct AesCase {
  // Passed to SCOPED_TRACE, so a failure inside the loop tells which row it came from.
  const char* name;
  Bytes key;
  Bytes cipher;
};

// FIPS-197 appendix C: plaintext 00112233...ff under the keys 000102...
std::vector<AesCase> Fips197Cases() {
  // Only the key length changes between the rows (16, 24 and 32 bytes); the plaintext is the same,
  // so each length has to lead to its own ciphertext.
  return {
      {"Aes128", Counting(16), FromHex("69c4e0d86a7b0430d8cdb78070b4c55a")},
      {"Aes192", Counting(24), FromHex("dda97ca4864cdfe06eaf70a0ec0d7191")},
      {"Aes256", Counting(32), FromHex("8ea2b7ca516745bfeafc49904b496089")},
  };
}

const Bytes kFipsPlain = FromHex("00112233445566778899aabbccddeeff");

TEST(AesEcb, EncryptsTheFips197Vectors) {
  for (const AesCase& c : Fips197Cases()) {
    SCOPED_TRACE(c.name);
    // The length is in bytes, not bits. Create answers an unsupported length with null, so the
    // assertion has to stand before the first use of the pointer.
    auto aes = AesEcb::Create(c.key.data(), c.key.size());
    ASSERT_NE(aes, nullptr);
    Bytes out(16);
    // The last argument counts blocks of 16 bytes, not bytes; the output buffer holds exactly one.
    aes->EncryptBlocks(kFipsPlain.data(), out.data(), 1);
    EXPECT_EQ(out, c.cipher);
  }
}

TEST(AesEcb, ManyBlocksInPlaceMatchOneBlockAtATime) {
  // The counter mode hands thousands of blocks to one call and encrypts them
  // where they lie; every block must come out as if encrypted alone.
  for (const AesCase& c : Fips197Cases()) {
    SCOPED_TRACE(c.name);
    auto aes = AesEcb::Create(c.key.data(), c.key.size());
    ASSERT_NE(aes, nullptr);
    Bytes blocks;
    // 2051 is 2048 + 3, so code that takes 2, 4 or 8 blocks at a time is left with a remainder
    // that it must also encrypt correctly.
    for (int i = 0; i < 2051; ++i) {
      Bytes block = kFipsPlain;
      // The index goes into the first two bytes, low byte first, so no two blocks are equal: block
      // 2050 (0x0802) starts 02 08. With equal blocks, a swapped or repeated one would go
      // unnoticed.
      block[0] = static_cast<uint8_t>(i);
      block[1] = static_cast<uint8_t>(i >> 8);
      blocks.insert(blocks.end(), block.begin(), block.end());
    }
    Bytes expected(blocks.size());
    // The single-block results must be computed before the next call, which overwrites the
    // plaintext in blocks.
    for (size_t i = 0; i < blocks.size(); i += 16) aes->EncryptBlocks(&blocks[i], &expected[i], 1);
    // Input and output are the same pointer here, which is the case under test, and all 2051
    // blocks go in one call.
    aes->EncryptBlocks(blocks.data(), blocks.data(), blocks.size() / 16);
    EXPECT_EQ(blocks, expected);
  }
}

TEST(AesEcb, RefusesKeyLengthsOtherThan128192And256Bits) {
  // As long as the longest length tried below, so that even a Create that reads the whole key
  // stays inside the buffer.
  const Bytes key = Counting(33);
  // 15, 17, 31 and 33 sit right beside accepted lengths, 20 lies between two of them, and 0 is the
  // empty key.
  for (size_t length : {0u, 8u, 15u, 17u, 20u, 31u, 33u}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(AesEcb::Create(key.data(), length), nullptr);
  }
}

// ------------------------------------------------------------------ HMAC

struct HmacCase {
  const char* name;
  Bytes key;
  Bytes data;
  // The full 20-byte code. Case 5 is compared in full as well, although its text speaks of
  // truncation.
  Bytes mac;
};

// RFC 2202, section 3.
std::vector<HmacCase> Rfc2202Cases() {
  // HMAC-SHA1 works on 64-byte blocks. The 80-byte keys of cases 6 and 7 are therefore hashed down
  // first, and the 73 bytes of data in case 7 also cross a block border.
  return {
      {"Case1", Repeat(0x0b, 20), FromText("Hi There"), FromHex("b617318655057264e28bc0b6fb378c8ef146be00")},
      {"Case2ShortKey", FromText("Jefe"), FromText("what do ya want for nothing?"),
       FromHex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79")},
      {"Case3", Repeat(0xaa, 20), Repeat(0xdd, 50), FromHex("125d7342b9ac11cd91a39af48aa17b4f63f175d3")},
      {"Case4", Counting(25, 1), Repeat(0xcd, 50), FromHex("4c9007f4026250c6bc8414f9bf50c86c2d7235da")},
      {"Case5", Repeat(0x0c, 20), FromText("Test With Truncation"),
       FromHex("4c1a03424b55e07fe7f27be1d58bb9324a9a5a04")},
      {"Case6KeyLongerThanBlock", Repeat(0xaa, 80), FromText("Test Using Larger Than Block-Size Key - Hash Key First"),
       FromHex("aa4ae5e15272d00e95705637ce8a3b55ed402112")},
      {"Case7KeyAndDataLongerThanBlock", Repeat(0xaa, 80),
       FromText("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       FromHex("e8e99d0f45237d786d6bbaa7965c7808bbff1a91")},
  };
}

// Feeds the data in pieces that end at the given offsets, then whatever is left. The cuts must
// ascend and stay within the data, because cut - from is unsigned. For 8 bytes and the cut 3, the
// updates are 3 and 5 bytes long; with no cuts there is a single update.
Bytes Mac(const Bytes& key, const Bytes& data, const std::vector<size_t>& cuts) {
  auto hmac = HmacSha1::Create(key.data(), key.size());
  // An empty result cannot equal a 20-byte code, so a failed Create shows up as a failed
  // comparison and not as a crash.
  if (!hmac) return {};
  size_t from = 0;
  for (size_t cut : cuts) {
    hmac->Update(data.data() + from, cut - from);
    from = cut;
  }
  // Runs even when nothing is left, so a cut at the very end also tests an update of length 0.
  hmac->Update(data.data() + from, data.size() - from);
  Bytes out(20);
  hmac->Final(out.data());
  return out;
}

TEST(HmacSha1, ComputesTheRfc2202Vectors) {
  for (const HmacCase& c : Rfc2202Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Mac(c.key, c.data, {}), c.mac);
  }
}

TEST(HmacSha1, AnySplitOfTheDataGivesTheSameCode) {
  for (const HmacCase& c : Rfc2202Cases()) {
    SCOPED_TRACE(c.name);
    // Both ends are included: cut 0 begins with an empty update, and a cut at the size finishes
    // with one.
    for (size_t cut = 0; cut <= c.data.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(Mac(c.key, c.data, {cut}), c.mac);
    }
    std::vector<size_t> everyByte;
    // Starts at 1 so that each piece is one byte long. "Hi There" gets the cuts 1 to 7, and its
    // eighth byte goes out with the closing update in Mac.
    for (size_t i = 1; i < c.data.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(Mac(c.key, c.data, everyByte), c.mac);
  }
}

TEST(HmacSha1, EmptyKeyAndEmptyData) {
  // HMAC-SHA1 with an empty key over an empty message (checked with
  // `openssl dgst -sha1 -hmac ''`).
  EXPECT_EQ(Mac({}, {}, {}), FromHex("fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"));
}

// ------------------------------------------------------------------ PBKDF2

struct Pbkdf2Case {
  const char* name;
  Bytes password;
  Bytes salt;
  uint32_t iterations;
  // Its size is also the output length that the tests request.
  Bytes derived;
};

// RFC 6070, without the case of 16,777,216 iterations.
std::vector<Pbkdf2Case> Rfc6070Cases() {
  // The 25-byte result needs a second 20-byte block, of which only 5 bytes are used. The last row
  // is built from character lists because a plain string literal would end at its zero byte when
  // converted to std::string.
  return {
      {"OneIteration", FromText("password"), FromText("salt"), 1, FromHex("0c0420aeb2698345cf5eac70bf2d83c965ad8ee6")},
      {"TwoIterations", FromText("password"), FromText("salt"), 2, FromHex("ea600e44311f192490414fa62d3027f05da0c066")},
      {"Iterations4096", FromText("password"), FromText("salt"), 4096,
       FromHex("4b007901b765489abead49d926f721d065a429c1")},
      {"TwoBlocksLongInputs", FromText("passwordPASSWORDpassword"), FromText("saltSALTsaltSALTsaltSALTsaltSALTsalt"),
       4096, FromHex("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038")},
      {"EmbeddedZeroBytes", Bytes{'p', 'a', 's', 's', 0, 'w', 'o', 'r', 'd'}, Bytes{'s', 'a', 0, 'l', 't'}, 4096,
       FromHex("56fa6aa75548099dcc37d7f03425e0c3")},
  };
}

TEST(Pbkdf2HmacSha1, DerivesTheRfc6070Vectors) {
  for (const Pbkdf2Case& c : Rfc6070Cases()) {
    SCOPED_TRACE(c.name);
    Bytes out(c.derived.size());
    ASSERT_TRUE(Pbkdf2HmacSha1(c.password.data(), c.password.size(), c.salt.data(), c.salt.size(), c.iterations,
                               out.data(), out.size()));
    EXPECT_EQ(out, c.derived);
  }
}

// The passwords of 64 and 65 bytes lie on either side of the hashing border. Among the outputs, 66
// bytes are three full blocks and 6 bytes more, 100 bytes are exactly five blocks, and 1 byte is
// the smallest.
TEST(Pbkdf2HmacSha1, KeyAndOutputLengthsAroundTheirBorders) {
  // Values from Python's hashlib.pbkdf2_hmac. A password longer than the
  // 64-byte block is hashed first; outputs not a multiple of 20 bytes end in
  // a partial block; the archive lengths 34, 50 and 66 all appear.
  const std::vector<Pbkdf2Case> cases = {
      {"PasswordOfTheBlockSize", Repeat('A', 64), FromText("salt"), 2, FromHex("f7d6d435e9477875bd9fda3540901ca6d05497a3")},
      {"PasswordLongerThanTheBlock", Repeat('B', 65), FromText("salt"), 3,
       FromHex("65957dfaf9c2172ad82510a88f1af4bfeef4a028")},
      {"Password129BytesAes256Length", Repeat('C', 129), FromText("0123456789abcdef"), 1000,
       FromHex("24b8fee4fff390faf32eaac840d480e040e242134a07b001b8b37694be500a37dcee284a575042997d445a6a4a694819532bf8"
               "58daad906dbb75c7a749fc1fa944e8")},
      {"EmptySalt", FromText("password"), {}, 5, FromHex("b6b6ebbd1005308724e0e4b6b2051eb6b7777ab0")},
      {"OneByteOut", FromText("password"), FromText("salt"), 1000, FromHex("6e")},
      {"Aes128Length", FromText("secret"), FromText("12345678"), 1000,
       FromHex("d2878255bae63bb2e0116a37f3024c4d81089709d4d3d45da6f82314d037c6636fab")},
      {"Aes192Length", FromText("secret"), FromText("123456789012"), 1000,
       FromHex("6db609948960ba9eeb931fe6c2a3e2704f77b2a142030abef7e9ee6664b9de0d0626fce4ca26e46a3709d6f8e1be9a4d29e8")},
      {"FiveBlocks", FromText("password"), FromText("saltsalt"), 7,
       FromHex("2ebf30375a9e1623405a644ddc12e4edf13d5db8cb62c91be1658d0898b92633f18f4adeaa1fb4229f9e65cde0f2a9521c8c25b1"
               "267bac8522c6914a2d8dfe662629eba23ae599102a8d82e2e59245cf3a7b3fb5b606d5bccec20cfdcc98523072a36025")},
  };
  for (const Pbkdf2Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.derived.size());
    ASSERT_TRUE(Pbkdf2HmacSha1(c.password.data(), c.password.size(), c.salt.data(), c.salt.size(), c.iterations,
                               out.data(), out.size()));
    EXPECT_EQ(out, c.derived);
  }
}

TEST(Pbkdf2HmacSha1, AcceptsAnEmptyPassword) {
  // An archive password may be empty; the derivation must still run (value
  // from Python's hashlib.pbkdf2_hmac).
  const Bytes salt = FromText("salt");
  Bytes out(20);
  // The password is a null pointer with length 0, so the call must succeed without needing an
  // address for the empty password.
  ASSERT_TRUE(Pbkdf2HmacSha1(nullptr, 0, salt.data(), salt.size(), 1000, out.data(), out.size()));
  EXPECT_EQ(out, FromHex("ea0add357d61a71039c093d7841509873e2a5285"));
}

}  // namespace
