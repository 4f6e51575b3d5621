// Writers of the older PKWARE methods, for tests and fuzz seeds: no tool at
// hand still makes Shrunk, Reduced or Imploded data. Each writes the raw
// compressed bytes of one entry (what follows the local header). They aim at
// coverage of the formats, not at good compression.
#pragma once

#include <cstdint>
#include <vector>

namespace ziptest {

using Bytes = std::vector<uint8_t>;

// Bits least-significant first, as all three methods pack them.
class BitWriter {
 public:
  void Put(uint32_t value, uint32_t bits);
  Bytes Finish();

 private:
  Bytes out_;
  uint64_t buffer_ = 0;
  uint32_t count_ = 0;
};

// ---- Shrunk (method 1)
struct ShrinkOptions {
  // Emit a partial clear after this many codes (0: only when the table is
  // full). The clear waits for a moment when the next string to be entered
  // hangs off a single byte, so that it never hangs off a cleared code.
  uint32_t clearEvery = 0;
  // Never clear: a full table simply stops growing.
  bool neverClear = false;
};
Bytes Shrink(const Bytes& plain, const ShrinkOptions& options = {});

// ---- Reduced (methods 2 to 5, factor 1 to 4)
// maxFollowers: size limit of every follower set (0: no sets, every byte
// goes out in 8 bits).
Bytes Reduce(const Bytes& plain, int factor, uint32_t maxFollowers = 32);

// ---- Imploded (method 6)
// bitFlags bit 1: 8 KB dictionary; bit 2: literal tree.
Bytes Implode(const Bytes& plain, uint16_t bitFlags);

// Imploded data token by token, for streams no matcher would write. The
// trees are fixed: every literal 8 bits, every length and distance code 6.
class ImplodeTokens {
 public:
  explicit ImplodeTokens(uint16_t bitFlags);
  ImplodeTokens& Literal(uint8_t b);
  // distance 1 to 8192 (4 KB: 4096); length from the minimum (2, or 3
  // with the literal tree) up to the minimum + 318.
  ImplodeTokens& Match(uint32_t distance, uint32_t length);
  Bytes Finish();

 private:
  uint16_t flags_;
  BitWriter bits_;
};

}  // namespace ziptest
