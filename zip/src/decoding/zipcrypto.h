// The traditional PKWARE stream cipher of ZIP entries.
//
// Use for one entry:
//   TTraditionalCipher cipher;
//   if (cipher.DecryptHeader(password, header12) != TTraditionalCipher::CheckByte(...)) -> bad password
//   then cipher.Decrypt(run, n) over the entry's data runs, in archive order.
// DecryptHeader starts from fresh keys each time, so a new password attempt
// needs no other reset. The cipher is its own inverse given the keystream,
// except that the key update always takes the plain byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zipcomp {

class TTraditionalCipher {
 public:
  // Length of the encryption header in front of an entry's data.
  static constexpr size_t kHeaderLength = 12;

  // The value the 12th decrypted header byte must have. With a data
  // descriptor (bit 3 of the flags) the CRC was not known when the header was
  // written, so the high byte of the 16-bit DOS time (the low half of
  // modifiedDateTime) stands in for it; otherwise the CRC's top byte.
  static uint8_t CheckByte(bool hasDataDescriptor, uint32_t modifiedDateTime, uint32_t crc32);

  // Keys from the password bytes, used as they are (no terminator, no
  // code-page conversion).
  void InitKeys(const uint8_t* password, size_t length);
  void InitKeys(const std::string& password) {
    InitKeys(reinterpret_cast<const uint8_t*>(password.data()), password.size());
  }

  // Advances the keys by one plain byte.
  void UpdateKeys(uint8_t plain);

  // The keystream byte for the next position (does not advance).
  uint8_t DecryptByte() const;

  // Decrypts `length` bytes in place and leaves the keys after them.
  void Decrypt(uint8_t* data, size_t length) { DecryptCopy(data, data, length); }
  // The same from `in` into `out` (the same run or apart, never partly
  // overlapping): the copy a reader makes anyway decrypts on the way.
  void DecryptCopy(const uint8_t* in, uint8_t* out, size_t length);

  // InitKeys with the password, then decrypts a copy of the 12 header bytes;
  // returns the 12th plain byte. The keys are then ready for the entry's data.
  uint8_t DecryptHeader(const std::string& password, const uint8_t header[kHeaderLength]);

  uint32_t Key0() const { return key0_; }
  uint32_t Key1() const { return key1_; }
  uint32_t Key2() const { return key2_; }

 private:
  uint32_t key0_ = 0;
  uint32_t key1_ = 0;
  uint32_t key2_ = 0;
};

}  // namespace zipcomp
