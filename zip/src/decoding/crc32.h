// CRC-32 of the ZIP format: reflected polynomial 0xEDB88320.
//
// The functions work on the raw register, the way the decoder keeps it: the
// caller starts an entry with kCrc32Initial and complements the register once
// the entry has ended (Crc32Final). Crc32Of does all three for one buffer.
//
// Long runs go through carry-less multiplication when the processor has it
// (checked once at run time), everything else through slicing-by-16 tables.
// Both give identical results for any split of the data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipcomp {

constexpr uint32_t kCrc32Initial = 0xFFFFFFFFu;

namespace crc32_detail {
struct ByteTable {
  uint32_t entry[256];
};

constexpr ByteTable MakeByteTable() {
  ByteTable table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = i;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    table.entry[i] = reg;
  }
  return table;
}
}  // namespace crc32_detail

// The byte-wise table: entry i is the register after shifting the byte i
// through an empty register. Kept in the header so that the cipher's key
// update compiles to a single indexed load.
inline constexpr crc32_detail::ByteTable kCrc32Table = crc32_detail::MakeByteTable();

// One table step: the register after one more byte. The traditional cipher's
// key update uses exactly this step, without initial value or complement.
inline uint32_t Crc32Step(uint32_t reg, uint8_t byte) {
  return kCrc32Table.entry[(reg ^ byte) & 0xFFu] ^ (reg >> 8);
}

// The register after `length` more bytes.
uint32_t Crc32Update(uint32_t reg, const void* data, size_t length);

inline uint32_t Crc32Final(uint32_t reg) { return ~reg; }

// The finished CRC-32 of one buffer.
inline uint32_t Crc32Of(const void* data, size_t length) {
  return Crc32Final(Crc32Update(kCrc32Initial, data, length));
}

// Internals, exposed so that tests and benchmarks can compare the two paths.
namespace crc32_detail {
uint32_t UpdateTables(uint32_t reg, const uint8_t* data, size_t length);
// False when the processor lacks carry-less multiplication (or the build is
// not for x86), in which case UpdateClmul must not be called.
bool HaveClmul();
uint32_t UpdateClmul(uint32_t reg, const uint8_t* data, size_t length);
}  // namespace crc32_detail

}  // namespace zipcomp
