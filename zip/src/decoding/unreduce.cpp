// Reduced (methods 2 to 5): bytes coded against follower sets (the likely
// successors of the previous byte), then expanded: DLE (144) introduces
// either a literal DLE or a copy of 3 or more bytes from the last 16 KB.
//
// Expansion states:
//   0  plain: a byte other than DLE is output; DLE goes to state 1
//   1  after DLE: 0 outputs DLE itself; otherwise the byte holds the copy
//      length's low bits and the distance's high bits; a length field that
//      is all ones continues in state 2, else state 3
//   2  length escape: the byte is added to the length
//   3  the byte is the distance's low 8 bits: copy, back to state 0
#include "decoding/legacy.h"
#include "decoding/legacy_io.h"

namespace zipcomp {

namespace {

constexpr uint32_t kHistorySize = 16384;
constexpr uint32_t kFollowerMax = 64;
constexpr uint8_t kDle = 144;

// Bits of a follower-set index for a set of n (1 to 64) members.
uint32_t IndexBits(uint32_t n) {
  uint32_t bits = 1;
  while ((1u << bits) < n) ++bits;
  return bits;
}

}  // namespace

void Unreduce(TDecodePipeline& pipeline, int factor) {
  // Nothing to produce: whatever the data holds, not even the sets are read.
  if (pipeline.UncompressedLeft() <= 0) return;
  const uint32_t lengthMask = 0xFFu >> factor;  // 127, 63, 31, 15
  const uint32_t distanceShift = 8 - factor;    // 7, 6, 5, 4

  uint8_t* const window = pipeline.Window();
  uint8_t* const followers = window + kHistorySize;  // 256 sets of 64
  static_assert(kHistorySize + 256 * kFollowerMax <= kWindowBufferSize, "sets and history in the window buffer");
  uint8_t setSize[256];
  uint8_t indexBits[256];

  TLegacyBits bits(pipeline);
  for (int c = 255; c >= 0; --c) {
    const uint32_t n = bits.Read(6);
    setSize[c] = static_cast<uint8_t>(n);
    indexBits[c] = static_cast<uint8_t>(IndexBits(n));
    for (uint32_t i = 0; i < n; ++i) followers[c * kFollowerMax + i] = static_cast<uint8_t>(bits.Read(8));
  }
  if (bits.Overrun() > kOverrunSlackBits) throw ELegacyDataError();

  THistoryWindow<kHistorySize> history(pipeline, window);
  uint32_t last = 0;
  int state = 0;
  uint32_t length = 0;
  uint32_t high = 0;
  while (history.Left() > 0) {
    uint32_t byte;
    const uint32_t n = setSize[last];
    if (n == 0 || bits.Read(1) == 1) {
      byte = bits.Read(8);
    } else {
      const uint32_t index = bits.Read(indexBits[last]);
      // A sound writer never points past the end of a set.
      if (index >= n) throw ELegacyDataError();
      byte = followers[last * kFollowerMax + index];
    }
    if (bits.Overrun() > kOverrunSlackBits) throw ELegacyDataError();

    switch (state) {
      case 0:
        if (byte == kDle)
          state = 1;
        else
          history.Literal(static_cast<uint8_t>(byte));
        break;
      case 1:
        if (byte == 0) {
          history.Literal(kDle);
          state = 0;
        } else {
          length = byte & lengthMask;
          high = byte >> distanceShift;
          state = length == lengthMask ? 2 : 3;
        }
        break;
      case 2:
        length += byte;
        state = 3;
        break;
      default:
        history.Copy((high << 8) + byte + 1, length + 3);
        state = 0;
        break;
    }
    last = byte;
  }
  history.Finish();
}

}  // namespace zipcomp
