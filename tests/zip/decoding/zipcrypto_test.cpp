/*
 * Checks the traditional ZIP cipher against entries stored by other tools, against a
 * byte-at-a-time reference and by encrypting and decrypting again. DecryptHeader sets up the keys
 * from the password, runs through the 12-byte header and returns its last plain byte, which is
 * compared with CheckByte. Decrypt then continues from the keys the header left, so the data has
 * to follow in order, though it may be cut anywhere. The last test reads archives from the fixture
 * folder and is skipped when they are absent.
 */
#include "../../../zip/src/decoding/zipcrypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../zip/src/decoding/crc32.h"
#include "fixture_support.h"

namespace {

using decodingtest::Bytes;
using decodingtest::FromHex;
using decodingtest::InflateAll;
using zipcomp::TTraditionalCipher;

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The cipher run forwards: the keystream byte is the same, the key update
// takes the plain byte in both directions.
Bytes Encrypt(const std::string& password, const Bytes& plain) {
  // No header is added here; a caller that wants one puts its 12 plain bytes at the front of
  // `plain`.
  TTraditionalCipher c;
  c.InitKeys(password);
  Bytes out(plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    out[i] = static_cast<uint8_t>(plain[i] ^ c.DecryptByte());
    c.UpdateKeys(plain[i]);
  }
  return out;
}

// One short entry as two real tools stored it (the password "secret", the
// text below; extracted from the archives and checked with unzip).
const std::string kText = "Tolvane OCR payload test text, 0123456789.\n";
constexpr uint32_t kTextCrc = 0xB46716A1u;
// The DOS date is (40 << 9) | (1 << 5) | 2 = 20514, with years counted from 1980, and the time is
// (3 << 11) | (4 << 5) | 3 = 6275, with seconds halved. The high byte of the time, 0x18, is the
// check byte of the entry with a data descriptor.
constexpr uint32_t kDateTime = (20514u << 16) | 6275u;  // 2020-01-02 03:04:06

struct RealEntry {
  const char* name;
  bool dataDescriptor;
  Bytes stored;  // 12-byte header, then the encrypted text
};

// The two entries cover both sources of the check byte: the CRC's top byte, 0xB4, for the first
// and the time for the second.
std::vector<RealEntry> RealEntries() {
  return {
      {"SevenZipCrcCheckByte", false,
       FromHex("b36321418d327a81de28af0f960e0007e95110a9fda1c331be6d6dc964165b58b7660f724217ee643ddc04ba730888c4"
               "5529bb5f47142e")},
      {"InfoZipTimeCheckByte", true,
       FromHex("203dde6f8b9fc949e960ffa173887abb36f783de072739218e6c178526011812e37b771e9dd080ed20207f45d7afd7c6"
               "93eaee783a4dec")},
  };
}

// With a data descriptor the CRC is not yet known when the header is written, so the time stands
// in for it. From 0x51A4B3C2 the check byte is 0xB3, the high byte of the lower half; the date in
// the upper half plays no part.
TEST(TraditionalCipher, CheckByteComesFromTheTimeOnlyWithADataDescriptor) {
  struct Case {
    const char* name;
    bool dataDescriptor;
    uint32_t dateTime;
    uint32_t crc;
    uint8_t expected;
  };
  const Case cases[] = {
      {"CrcTopByte", false, 0x12345678u, 0x5A000001u, 0x5A},
      {"CrcTopByteIgnoresTime", false, 0x0000FF00u, 0x01FFFFFFu, 0x01},
      {"TimeHighByte", true, 0x51A4B3C2u, 0x5A000001u, 0xB3},
      {"TimeNotDate", true, 0xFFFF00FFu, 0xFFFFFFFFu, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TTraditionalCipher::CheckByte(c.dataDescriptor, c.dateTime, c.crc), c.expected);
  }
}

TEST(TraditionalCipher, DecryptsEntriesMadeByRealTools) {
  for (const RealEntry& e : RealEntries()) {
    SCOPED_TRACE(e.name);
    TTraditionalCipher c;
    const uint8_t check = TTraditionalCipher::CheckByte(e.dataDescriptor, kDateTime, kTextCrc);
    // An ASSERT, because after a failed header check the keys are wrong and comparing the text
    // would say nothing more.
    ASSERT_EQ(c.DecryptHeader("secret", e.stored.data()), check);
    Bytes data(e.stored.begin() + 12, e.stored.end());
    c.Decrypt(data.data(), data.size());
    EXPECT_EQ(data, FromText(kText));
  }
}

TEST(TraditionalCipher, WrongPasswordsFailTheHeaderCheck) {
  // These particular wrong passwords do not hit the 1-in-256 chance of a
  // matching check byte for either entry.
  for (const RealEntry& e : RealEntries()) {
    SCOPED_TRACE(e.name);
    const uint8_t check = TTraditionalCipher::CheckByte(e.dataDescriptor, kDateTime, kTextCrc);
    // Differences in case, a trailing space and a missing last letter all have to count: the
    // password is used byte for byte, without trimming.
    for (const char* wrong : {"", "Secret", "secret ", "secre"}) {
      TTraditionalCipher c;
      EXPECT_NE(c.DecryptHeader(wrong, e.stored.data()), check) << '"' << wrong << '"';
    }
  }
}

TEST(TraditionalCipher, HeaderCheckStartsFromFreshKeys) {
  // A second attempt on the same cipher object (a new password from the
  // user) must not depend on the first.
  const RealEntry e = RealEntries()[0];
  TTraditionalCipher c;
  c.DecryptHeader("wrong", e.stored.data());
  Bytes junk(100, 0x55);
  // Moves the keys on well past the failed header, so a DecryptHeader that continued from them
  // would not return the expected byte.
  c.Decrypt(junk.data(), junk.size());
  EXPECT_EQ(c.DecryptHeader("secret", e.stored.data()), kTextCrc >> 24);
  Bytes data(e.stored.begin() + 12, e.stored.end());
  c.Decrypt(data.data(), data.size());
  EXPECT_EQ(data, FromText(kText));
}

TEST(TraditionalCipher, RunsInAnyPiecesMatchOneRun) {
  const RealEntry e = RealEntries()[1];
  Bytes whole(e.stored.begin() + 12, e.stored.end());
  {
    TTraditionalCipher c;
    c.DecryptHeader("secret", e.stored.data());
    c.Decrypt(whole.data(), whole.size());
  }
  // Covers each piece length from single bytes to the whole 43-byte text. A length of 20, for
  // instance, gives calls of 20, 20 and 3 bytes, with the keys carried from one to the next.
  for (size_t piece = 1; piece <= whole.size(); ++piece) {
    SCOPED_TRACE(piece);
    TTraditionalCipher c;
    c.DecryptHeader("secret", e.stored.data());
    Bytes data(e.stored.begin() + 12, e.stored.end());
    for (size_t at = 0; at < data.size(); at += piece) c.Decrypt(data.data() + at, std::min(piece, data.size() - at));
    EXPECT_EQ(data, whole);
  }
}

// The decryption loop computes the keys in a rearranged form; the reference
// is the byte-at-a-time form of the format (keystream byte, key update), over
// long runs, from several key states, in pieces of many sizes and both in
// place and into another buffer.
TEST(TraditionalCipher, DecryptionMatchesTheByteAtATimeCipherInEveryPiece) {
  Bytes cipher(20000);
  // Any bytes will do as ciphertext, since decryption accepts every input; only agreement with the
  // reference counts.
  for (size_t i = 0; i < cipher.size(); ++i) cipher[i] = static_cast<uint8_t>((i * 2654435761u) >> 11);
  struct Case {
    const char* name;
    std::vector<size_t> pieces;
  };
  // The sizes are used in rotation until the data runs out. "Pages" gives 4095, 4096, 4097, 4095
  // and a last piece of 3617, clipped to the 20000 bytes.
  const Case cases[] = {
      {"Bytes", {1}},
      {"Odd", {3}},
      {"Mixed", {1, 2, 7, 8, 9, 15, 16, 17, 31, 33}},
      {"Pages", {4095, 4096, 4097}},
      {"DecoderRefills", {32768}},
  };
  for (const std::string& password : std::vector<std::string>{"", "pw", "secret", std::string("\xff\x00\x80", 3)}) {
    TTraditionalCipher reference;
    reference.InitKeys(password);
    Bytes plain(cipher.size());
    for (size_t i = 0; i < cipher.size(); ++i) {
      plain[i] = static_cast<uint8_t>(cipher[i] ^ reference.DecryptByte());
      reference.UpdateKeys(plain[i]);
    }
    for (const Case& c : cases) {
      for (bool inPlace : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (inPlace ? ", in place" : ", copied") + ", password " + password);
        TTraditionalCipher cut;
        cut.InitKeys(password);
        Bytes data = cipher;
        // A position that DecryptCopy skipped would keep the filler 0xA5 instead of its decrypted
        // byte.
        Bytes copy(cipher.size(), 0xA5);
        for (size_t at = 0, i = 0; at < data.size(); ++i) {
          const size_t n = std::min(c.pieces[i % c.pieces.size()], data.size() - at);
          if (inPlace)
            cut.Decrypt(data.data() + at, n);
          else
            cut.DecryptCopy(data.data() + at, copy.data() + at, n);
          at += n;
        }
        EXPECT_EQ(inPlace ? data : copy, plain);
        if (!inPlace) {
          // DecryptCopy has to leave its source untouched.
          EXPECT_EQ(data, cipher);
        }
        // Equal output does not prove equal keys after the last byte, and a wrong final state
        // would spoil only the next call.
        EXPECT_EQ(cut.Key0(), reference.Key0());
        EXPECT_EQ(cut.Key1(), reference.Key1());
        EXPECT_EQ(cut.Key2(), reference.Key2());
      }
    }
  }
}

TEST(TraditionalCipher, RoundTripsWithAnyPasswordBytes) {
  struct Case {
    const char* name;
    std::string password;
  };
  // The explicit length 5 keeps the bytes after the embedded zero, which a plain C string would
  // drop.
  const Case cases[] = {
      {"Empty", ""},
      {"Ascii", "p@ss word"},
      // Passwords are bytes in the ANSI code page, high bit set and all.
      {"AnsiCodePage936", "\xB2\xE2\xCA\xD4\xC3\xDC\xC2\xEB"},
      {"EmbeddedZero", std::string("ab\0cd", 5)},
      {"Long", std::string(300, 'x')},
  };
  Bytes plain(70000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>((i * 7919u) >> 5);
  Bytes header = FromHex("0102030405060708090a0b");
  header.push_back(0xB4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes message = header;
    message.insert(message.end(), plain.begin(), plain.end());
    const Bytes encrypted = Encrypt(c.password, message);
    ASSERT_NE(encrypted, message);

    TTraditionalCipher cipher;
    EXPECT_EQ(cipher.DecryptHeader(c.password, encrypted.data()), 0xB4);
    Bytes data(encrypted.begin() + 12, encrypted.end());
    // The 70000 bytes go in as 32768 and 37232, so the keys have to survive between the calls.
    cipher.Decrypt(data.data(), 32768);
    cipher.Decrypt(data.data() + 32768, data.size() - 32768);
    EXPECT_EQ(data, plain);
  }
}

// ---------------------------------------------------------------- archives made at test time

TEST(TraditionalCipher, DecryptsArchivesMadeByZipAnd7zz) {
  const std::string dir = decodingtest::FixtureDir();
  const Bytes plain = decodingtest::ReadWholeFile(dir + "plain.txt");
  // An empty or unreadable plain.txt is taken to mean that the fixtures are absent, and the test
  // is skipped rather than failed.
  if (plain.empty()) GTEST_SKIP() << "fixtures not built in " << dir;
  const char* names[] = {"zipcrypto-dd-stored.zip", "zipcrypto-dd-deflated.zip", "zipcrypto-stored.zip",
                         "zipcrypto-deflated.zip"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const decodingtest::FirstEntry e = decodingtest::ReadFirstEntry(dir + name);
    ASSERT_TRUE(e.found);
    ASSERT_TRUE(e.flags & 1);
    TTraditionalCipher c;
    // Bit 3 of the flags marks a data descriptor and so selects the source of the check byte; bit
    // 0, asserted above, marks encryption.
    const bool dataDescriptor = (e.flags & 8) != 0;
    ASSERT_EQ(c.DecryptHeader(decodingtest::FixturePassword(), e.stored.data()),
              TTraditionalCipher::CheckByte(dataDescriptor, e.modifiedDateTime, e.crc32));
    Bytes data(e.stored.begin() + 12, e.stored.end());
    // In the decoder's 32 KB input refills.
    for (size_t at = 0; at < data.size(); at += 32768) c.Decrypt(data.data() + at, std::min<size_t>(32768, data.size() - at));
    // ZIP compresses first and encrypts afterwards, so the data is inflated only once all of it
    // has been decrypted. The CRC below is over the plain text.
    if (e.method == 8) data = InflateAll(data);
    EXPECT_EQ(data, plain);
    EXPECT_EQ(zipcomp::Crc32Of(data.data(), data.size()), e.crc32);
  }
}

}  // namespace
