/*
 * Checks the component's CRC-32 against a bitwise calculation, known values and zlib. The paths
 * listed by Paths share one contract: they take a raw register and return the updated one, while
 * the caller supplies the initial value and inverts the end result. That lets a buffer be cut
 * anywhere and the register handed from piece to piece.
 */
#include "../../../zip/src/decoding/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using zipcomp::Crc32Of;
using zipcomp::Crc32Update;
using zipcomp::kCrc32Initial;
namespace detail = zipcomp::crc32_detail;

// One bit at a time, straight from the definition of the reflected CRC.
uint32_t BitwiseRegister(uint32_t reg, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    reg ^= p[i];
    // The mask is all ones when the lowest bit is set and zero otherwise, so the polynomial is
    // applied only when a 1 is shifted out. A register of 2 becomes 1; a register of 1 becomes
    // 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
  }
  return reg;
}

// Starts from all ones and inverts at the end, so empty input gives 0.
uint32_t BitwiseCrc(const uint8_t* p, size_t n) { return ~BitwiseRegister(0xFFFFFFFFu, p, n); }

// Bytes that make every table entry and every bit of the folding matter.
std::vector<uint8_t> Noise(size_t n, uint32_t seed = 12345) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    // Takes bits 23 to 30, because the low bits of such a generator repeat after short periods.
    b = static_cast<uint8_t>(x >> 23);
  }
  return out;
}

// Every way the component can compute the register; the clmul path only
// where the processor has it.
struct Path {
  const char* name;
  uint32_t (*update)(uint32_t, const uint8_t*, size_t);
};

std::vector<Path> Paths() {
  // The lambda captures nothing, so it converts to the plain function pointer that Path holds.
  std::vector<Path> paths = {
      {"Dispatch", [](uint32_t r, const uint8_t* p, size_t n) { return Crc32Update(r, p, n); }},
      {"Tables", detail::UpdateTables},
  };
  if (detail::HaveClmul()) paths.push_back({"Clmul", detail::UpdateClmul});
  return paths;
}

TEST(Crc32, KnownValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Crc32Of(c.text, std::strlen(c.text)), c.crc);
  }
  // Runs of equal bytes (values from Python's zlib.crc32).
  const std::vector<uint8_t> zeros(32, 0), ones(32, 0xFF);
  EXPECT_EQ(Crc32Of(zeros.data(), zeros.size()), 0x190A55ADu);
  EXPECT_EQ(Crc32Of(ones.data(), ones.size()), 0xFF6CAB0Bu);
}

TEST(Crc32, TableStepMatchesTheBitwiseDefinition) {
  for (uint32_t reg : {0u, 0xFFFFFFFFu, 0x12345678u, 0x80000001u}) {
    for (int b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      ASSERT_EQ(zipcomp::Crc32Step(reg, byte), BitwiseRegister(reg, &byte, 1)) << reg << " " << b;
    }
  }
}

TEST(Crc32, EveryLengthAndAlignmentMatchesTheBitwiseReference) {
  // The 16 spare bytes leave room for the largest offset: 15 + 300 stays within 316.
  const std::vector<uint8_t> data = Noise(300 + 16);
  for (const Path& path : Paths()) {
    SCOPED_TRACE(path.name);
    for (size_t offset = 0; offset < 16; ++offset) {
      // Length 0 must return the register unchanged.
      for (size_t length = 0; length <= 300; ++length) {
        const uint8_t* p = data.data() + offset;
        // Starting from a register other than the initial one shows that the incoming value is
        // carried into the result properly.
        ASSERT_EQ(path.update(0x9E3779B9u, p, length), BitwiseRegister(0x9E3779B9u, p, length))
            << "offset " << offset << " length " << length;
      }
    }
  }
}

TEST(Crc32, EverySplitGivesTheSameResult) {
  const std::vector<uint8_t> data = Noise(1000);
  const uint32_t whole = BitwiseCrc(data.data(), data.size());
  for (const Path& path : Paths()) {
    SCOPED_TRACE(path.name);
    // Cuts at 0 and at 1000 leave one piece empty, which must not disturb the register.
    for (size_t cut = 0; cut <= data.size(); ++cut) {
      uint32_t reg = path.update(kCrc32Initial, data.data(), cut);
      reg = path.update(reg, data.data() + cut, data.size() - cut);
      ASSERT_EQ(~reg, whole) << "cut at " << cut;
    }
    // Three pieces whose borders fall on every residue of the 16- and
    // 64-byte strides.
    for (size_t a = 0; a < 70; ++a) {
      // The second cut reaches at most 69 + 138 = 207, so the third piece always holds data.
      for (size_t b = a; b < a + 140; b += 3) {
        uint32_t reg = path.update(kCrc32Initial, data.data(), a);
        reg = path.update(reg, data.data() + a, b - a);
        reg = path.update(reg, data.data() + b, data.size() - b);
        ASSERT_EQ(~reg, whole) << "cuts at " << a << " and " << b;
      }
    }
  }
}

TEST(Crc32, LargeBuffersAgreeWithZlib) {
  // zlib is used here as an independent check only.
  const std::vector<uint8_t> data = Noise(16 * 1024 * 1024 + 7, 777);
  // zlib's crc32 starts from 0 and does the inversions itself, so its value is compared with the
  // inverted register.
  uint32_t expected = 0;
  for (size_t done = 0; done < data.size();) {
    const size_t chunk = std::min<size_t>(data.size() - done, 1u << 20);
    expected = static_cast<uint32_t>(crc32(expected, data.data() + done, static_cast<uInt>(chunk)));
    done += chunk;
  }
  for (const Path& path : Paths()) {
    SCOPED_TRACE(path.name);
    EXPECT_EQ(~path.update(kCrc32Initial, data.data(), data.size()), expected);
    // In the decoder's 32 KB pieces.
    uint32_t reg = kCrc32Initial;
    for (size_t done = 0; done < data.size(); done += 32768)
      reg = path.update(reg, data.data() + done, std::min<size_t>(32768, data.size() - done));
    // One register runs through all the pieces and is inverted only here; inverting between pieces
    // would spoil the next start value.
    EXPECT_EQ(~reg, expected);
  }
}

}  // namespace
