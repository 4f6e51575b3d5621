// Imploded (method 6): literals and copies from a 4 KB or 8 KB sliding
// dictionary, the lengths and distances (and, with three trees, the
// literals) coded with prefix trees stored at the start of the data.
//
// A tree is stored as a count byte c and c + 1 bytes, each giving a bit
// length (low 4 bits + 1) for the next (high 4 bits + 1) symbols. The codes
// are the canonical ones of those lengths (shorter first, symbols in order
// within a length), sent first bit first with every bit inverted.
#include <algorithm>

#include "decoding/legacy.h"
#include "decoding/legacy_io.h"

namespace zipcomp {

namespace {

constexpr uint32_t kHistorySize = 32768;
constexpr uint32_t kMaxCodeLength = 16;

// A decoding tree: a table of the first kTableBits bits for the common short
// codes, the canonical walk for longer ones.
class TPrefixTree {
 public:
  static constexpr uint32_t kTableBits = 9;

  // Reads the tree of `symbols` codes; false when its bytes describe more
  // or fewer codes than that, or lengths that are not a complete code.
  bool Read(TLegacyBits& bits, uint32_t symbols);

  uint32_t Decode(TLegacyBits& bits) const {
    const uint32_t peek = ~bits.Peek(kMaxCodeLength) & 0xFFFFu;
    const uint16_t e = table_[peek & ((1u << kTableBits) - 1)];
    if (e != 0) {
      bits.Drop(e >> 9);
      return e & 0x1FF;
    }
    // Longer than the table: walk the lengths.
    uint32_t code = 0, first = 0, index = 0, rest = peek;
    for (uint32_t len = 1; len <= kMaxCodeLength; ++len) {
      code |= rest & 1;
      rest >>= 1;
      if (code - first < count_[len]) {
        bits.Drop(len);
        return sorted_[index + code - first];
      }
      index += count_[len];
      first = (first + count_[len]) << 1;
      code <<= 1;
    }
    return 0;  // not reached: the code is complete
  }

 private:
  uint16_t count_[kMaxCodeLength + 1] = {};
  uint16_t sorted_[256] = {};
  // Symbol in the low 9 bits, code length above; 0: longer than the table.
  uint16_t table_[1u << kTableBits] = {};
};

bool TPrefixTree::Read(TLegacyBits& bits, uint32_t symbols) {
  uint8_t length[256];
  const uint32_t groups = bits.Read(8) + 1;
  uint32_t n = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t b = bits.Read(8);
    const uint32_t repeat = (b >> 4) + 1;
    if (repeat > symbols - n) return false;
    std::fill(length + n, length + n + repeat, static_cast<uint8_t>((b & 15) + 1));
    n += repeat;
  }
  if (n != symbols || bits.Overrun() > 0) return false;

  for (uint32_t s = 0; s < symbols; ++s) ++count_[length[s]];
  int32_t room = 1;
  for (uint32_t len = 1; len <= kMaxCodeLength; ++len) {
    room = room * 2 - count_[len];
    if (room < 0) return false;  // over-subscribed
  }
  if (room != 0) return false;  // incomplete

  uint32_t offset[kMaxCodeLength + 2] = {};
  for (uint32_t len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + count_[len];
  uint32_t next[kMaxCodeLength + 1] = {};
  uint32_t code = 0;
  for (uint32_t len = 1; len <= kMaxCodeLength; ++len) {
    code = (code + count_[len - 1]) << 1;
    next[len] = code;
  }
  for (uint32_t s = 0; s < symbols; ++s) {
    const uint32_t len = length[s];
    sorted_[offset[len]++] = static_cast<uint16_t>(s);
    const uint32_t c = next[len]++;
    if (len > kTableBits) continue;
    uint32_t reversed = 0;
    for (uint32_t i = 0; i < len; ++i) reversed |= ((c >> i) & 1) << (len - 1 - i);
    for (uint32_t i = reversed; i < (1u << kTableBits); i += 1u << len)
      table_[i] = static_cast<uint16_t>((len << 9) | s);
  }
  return true;
}

}  // namespace

void Explode(TDecodePipeline& pipeline, uint16_t bitFlags) {
  // Nothing to produce: whatever the data holds, not even the trees are read.
  if (pipeline.UncompressedLeft() <= 0) return;
  const bool bigDictionary = (bitFlags & 2) != 0;
  const bool literalTree = (bitFlags & 4) != 0;
  const uint32_t lowBits = bigDictionary ? 7 : 6;
  const uint32_t minLength = literalTree ? 3 : 2;

  TLegacyBits bits(pipeline);
  TPrefixTree literals, lengths, distances;
  if ((literalTree && !literals.Read(bits, 256)) || !lengths.Read(bits, 64) || !distances.Read(bits, 64))
    throw ELegacyDataError();

  THistoryWindow<kHistorySize> history(pipeline, pipeline.Window());
  while (history.Left() > 0) {
    if (bits.Read(1) == 1) {
      const uint32_t literal = literalTree ? literals.Decode(bits) : bits.Read(8);
      history.Literal(static_cast<uint8_t>(literal));
    } else {
      const uint32_t low = bits.Read(lowBits);
      const uint32_t distance = (distances.Decode(bits) << lowBits) + low + 1;
      uint32_t length = lengths.Decode(bits);
      if (length == 63) length += bits.Read(8);
      history.Copy(distance, length + minLength);
    }
    if (bits.Overrun() > kOverrunSlackBits) throw ELegacyDataError();
  }
  history.Finish();
}

}  // namespace zipcomp
