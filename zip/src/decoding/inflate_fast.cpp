#include "decoding/inflate_fast.h"

#include <algorithm>
#include <cstring>

namespace zipcomp {
namespace inflate_detail {

namespace {

// A table entry: bits 0-4 the bits to drop (a length's or distance's code
// and extra bits together; a sub-table pointer's main bits), bit 5 zero so
// that a shift by the entry's low 6 bits drops them, bits 6-7 and 14-15 the
// kind, bits 8-11 the code's own length (for a sub-table pointer: the
// sub-table's index bits), bits 16-31 the value (literal byte, length or
// distance base, sub-table offset). Lengths and distances carry no kind bit.
constexpr uint32_t kLiteral = 0x40;
constexpr uint32_t kSubTable = 0x80;
constexpr uint32_t kEndOfBlock = 0x4000;
constexpr uint32_t kInvalid = 0x8000;
constexpr uint32_t kDrop = 63;

// The payloads below give a length's or distance's extra bits in bits 8-12;
// the table entry puts code and extra bits together.
inline uint32_t MakeEntry(uint32_t payload, unsigned codeLength) {
  if (payload & (kLiteral | kEndOfBlock | kInvalid)) return payload | codeLength;
  const uint32_t extra = (payload >> 8) & 31;
  return (payload & 0xFFFF0000u) | (codeLength + extra) | codeLength << 8;
}

constexpr unsigned kLitBits = 10;
constexpr unsigned kDistBits = 8;
constexpr unsigned kCodeBits = 7;
// Main table plus the largest sum of sub-tables a complete code can need:
// a sub-table 2^k wide holds at least k + 1 symbols, k <= 15 - main bits.
constexpr size_t kLitTableSize = (size_t{1} << kLitBits) + 1600;
constexpr size_t kDistTableSize = (size_t{1} << kDistBits) + 512;
constexpr size_t kCodeTableSize = size_t{1} << kCodeBits;

// Up to three literals per step; a match checks its own room (and copies
// byte by byte, or stops, when the output ends within 16 bytes of its end).
constexpr size_t kFastOutputRoom = 3;
// Three word loads of 8 bytes, each moving on by at most 7.
constexpr size_t kFastInputRoom = 32;
// Whole bytes a block header can take: 3 + 14 bits, 19 x 3 bits, and at most
// 7 bits for each of the 318 code lengths.
constexpr size_t kHeaderBytes = 320;
// The most bits one literal, or one length and distance pair, can take.
constexpr size_t kSymbolBits = 64;

struct TPayloads {
  uint32_t lit[2][288];
  uint32_t dist[2][32];
  uint32_t code[19];
  TPayloads() {
    static const uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const uint16_t distBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                          49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                          2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
    static const uint8_t distExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                          7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
    for (int v = 0; v < 2; ++v) {
      for (uint32_t s = 0; s < 256; ++s) lit[v][s] = kLiteral | s << 16;
      lit[v][256] = kEndOfBlock;
      for (uint32_t s = 257; s < 286; ++s)
        lit[v][s] = uint32_t{lengthBase[s - 257]} << 16 | uint32_t{lengthExtra[s - 257]} << 8;
      lit[v][286] = lit[v][287] = kInvalid;
      for (uint32_t s = 0; s < 32; ++s) dist[v][s] = uint32_t{distBase[s]} << 16 | uint32_t{distExtra[s]} << 8;
    }
    // Deflate has no distance codes 30 and 31; Deflate64's code 285 is a
    // length of 3 plus 16 extra bits rather than 258.
    dist[0][30] = dist[0][31] = kInvalid;
    lit[1][285] = uint32_t{3} << 16 | uint32_t{16} << 8;
    for (uint32_t s = 0; s < 19; ++s) code[s] = kLiteral | s << 16;
  }
};

const TPayloads& Payloads() {
  static const TPayloads payloads;
  return payloads;
}

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Builds the decoding table of a canonical code given by its code lengths.
// False for lengths zlib refuses: an over-subscribed code, or an incomplete
// one other than a single code of one bit (or, for the code-length code, any
// incomplete one). No lengths at all give a table of invalid entries; for the
// code-length code, as zlib does, one that reads every length as 0.
bool BuildTable(uint32_t* table, unsigned mainBits, size_t capacity, const uint8_t* lengths, unsigned n,
                const uint32_t* payload, bool codeLengthCode) {
  unsigned count[16] = {};
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  unsigned maxLength = 15;
  while (maxLength > 0 && count[maxLength] == 0) --maxLength;
  const size_t size = size_t{1} << mainBits;
  if (maxLength == 0) {
    std::fill(table, table + size, codeLengthCode ? (kLiteral | 1) : (kInvalid | 1));
    return true;
  }
  int left = 1;
  for (unsigned len = 1; len <= 15; ++len) {
    left = (left << 1) - static_cast<int>(count[len]);
    if (left < 0) return false;
  }
  if (left > 0 && (codeLengthCode || maxLength != 1)) return false;

  unsigned offset[16];
  offset[1] = 0;
  for (unsigned len = 1; len < 15; ++len) offset[len + 1] = offset[len] + count[len];
  const unsigned total = offset[15] + count[15];
  uint16_t sorted[288];
  for (unsigned s = 0; s < n; ++s)
    if (lengths[s] != 0) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  unsigned next[16];
  unsigned code = 0;
  next[0] = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  uint16_t codes[288];
  for (unsigned i = 0; i < total; ++i) codes[i] = static_cast<uint16_t>(next[lengths[sorted[i]]]++);

  // The unused half of a one-bit incomplete code stays invalid; a complete
  // code fills every entry.
  if (left > 0) std::fill(table, table + size, kInvalid | 1);
  size_t used = size;
  size_t prefix = size;  // none yet
  size_t subOffset = 0;
  unsigned subBits = 0;
  for (unsigned i = 0; i < total; ++i) {
    const unsigned sym = sorted[i];
    const unsigned len = lengths[sym];
    unsigned reversed = 0;
    for (unsigned b = 0, c = codes[i]; b < len; ++b, c >>= 1) reversed = (reversed << 1) | (c & 1);
    if (len <= mainBits) {
      const uint32_t entry = MakeEntry(payload[sym], len);
      for (size_t j = reversed; j < size; j += size_t{1} << len) table[j] = entry;
      continue;
    }
    if ((reversed & (size - 1)) != prefix) {
      // The codes that begin with the same main bits follow one another in
      // canonical order, the longest last.
      prefix = reversed & (size - 1);
      const unsigned top = codes[i] >> (len - mainBits);
      unsigned last = i;
      while (last + 1 < total) {
        const unsigned nextLen = lengths[sorted[last + 1]];
        if (static_cast<unsigned>(codes[last + 1]) >> (nextLen - mainBits) != top) break;
        ++last;
      }
      subBits = lengths[sorted[last]] - mainBits;
      subOffset = used;
      used += size_t{1} << subBits;
      if (used > capacity) return false;
      table[prefix] = kSubTable | mainBits | subBits << 8 | static_cast<uint32_t>(subOffset) << 16;
    }
    const uint32_t entry = MakeEntry(payload[sym], len - mainBits);
    for (size_t j = reversed >> mainBits; j < (size_t{1} << subBits); j += size_t{1} << (len - mainBits))
      table[subOffset + j] = entry;
  }
  return true;
}

}  // namespace

struct TCore {
  enum Mode : uint8_t { kHeader, kStored, kCodes, kEnd };
  uint64_t bits = 0;
  unsigned count = 0;  // below 8 between calls
  Mode mode = kHeader;
  bool last = false;
  bool deflate64 = false;
  bool fixedLoaded = false;
  uint32_t storedLeft = 0;
  uint32_t copyLeft = 0;  // a match cut by the end of the output
  uint32_t copyDistance = 0;
  uint32_t lit[kLitTableSize];
  uint32_t dist[kDistTableSize];

  void Reset(bool d64) {
    bits = 0;
    count = 0;
    mode = kHeader;
    last = false;
    if (d64 != deflate64) fixedLoaded = false;
    deflate64 = d64;
    storedLeft = copyLeft = copyDistance = 0;
  }
};

struct TIo {
  const uint8_t* in;
  const uint8_t* inEnd;
  bool final;  // no input after inEnd
  uint8_t* out;
  uint8_t* outEnd;
  const uint8_t* floor;  // the oldest byte a match may copy
};

namespace {

// The bit reader of the careful path. Past the end of the input it reads
// zero bytes, counted in `phantom`: once a step has used any of their bits
// the stream was cut short, whatever else the step found.
struct TBits {
  uint64_t bits;
  unsigned count;
  unsigned phantom;
  const uint8_t* in;
  const uint8_t* inEnd;

  void Fill() {
    if (inEnd - in >= 8) {
      bits |= Load64(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
      return;
    }
    while (count <= 56) {
      if (in < inEnd)
        bits |= uint64_t{*in++} << count;
      else
        ++phantom;
      count += 8;
    }
  }
  uint32_t Take(unsigned n) {
    const uint32_t v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
    bits >>= n;
    count -= n;
    return v;
  }
  bool Cut() const { return count < 8 * phantom; }
  // Real bits still to be read, with no phantom bits used.
  size_t Available() const { return count - 8 * phantom + 8 * static_cast<size_t>(inEnd - in); }
  TInflateStatus Fault() const { return Cut() ? TInflateStatus::Truncated : TInflateStatus::Damaged; }
};

bool ReadDynamicHeader(TCore& s, TBits& b) {
  const TPayloads& p = Payloads();
  b.Fill();
  const unsigned nlen = b.Take(5) + 257;
  const unsigned ndist = b.Take(5) + 1;
  const unsigned ncode = b.Take(4) + 4;
  if (nlen > 286 || ndist > (s.deflate64 ? 32u : 30u)) return false;
  static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint8_t codeLengths[19] = {};
  for (unsigned i = 0; i < ncode; ++i) {
    b.Fill();
    codeLengths[order[i]] = static_cast<uint8_t>(b.Take(3));
  }
  uint32_t codeTable[kCodeTableSize];
  if (!BuildTable(codeTable, kCodeBits, kCodeTableSize, codeLengths, 19, p.code, true)) return false;
  uint8_t lengths[286 + 32];
  const unsigned total = nlen + ndist;
  unsigned n = 0;
  while (n < total) {
    b.Fill();
    const uint32_t e = codeTable[b.bits & (kCodeTableSize - 1)];
    b.Take(e & kDrop);
    const unsigned sym = e >> 16;
    if (sym < 16) {
      lengths[n++] = static_cast<uint8_t>(sym);
      continue;
    }
    unsigned repeat;
    uint8_t value = 0;
    if (sym == 16) {
      repeat = 3 + b.Take(2);
      if (n == 0) return false;
      value = lengths[n - 1];
    } else if (sym == 17) {
      repeat = 3 + b.Take(3);
    } else {
      repeat = 11 + b.Take(7);
    }
    if (n + repeat > total) return false;
    std::memset(lengths + n, value, repeat);
    n += repeat;
  }
  if (lengths[256] == 0) return false;
  s.fixedLoaded = false;
  const int v = s.deflate64 ? 1 : 0;
  return BuildTable(s.lit, kLitBits, kLitTableSize, lengths, nlen, p.lit[v], false) &&
         BuildTable(s.dist, kDistBits, kDistTableSize, lengths + nlen, ndist, p.dist[v], false);
}

void LoadFixed(TCore& s) {
  if (s.fixedLoaded) return;
  const TPayloads& p = Payloads();
  const int v = s.deflate64 ? 1 : 0;
  uint8_t lengths[288];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  BuildTable(s.lit, kLitBits, kLitTableSize, lengths, 288, p.lit[v], false);
  std::memset(lengths, 5, 32);
  BuildTable(s.dist, kDistBits, kDistTableSize, lengths, 32, p.dist[v], false);
  s.fixedLoaded = true;
}

// Copies a match of `length` bytes from `distance` back, as far as the
// output allows; returns the bytes copied.
__attribute__((always_inline)) inline size_t CopyMatch(uint8_t*& out, uint8_t* outEnd, size_t distance, size_t length) {
  const size_t room = static_cast<size_t>(outEnd - out);
  const uint8_t* from = out - distance;
  if (length + 16 <= room) {
    uint8_t* const end = out + length;
    if (distance >= 16) {
      // Two words at a time; the last may run up to 15 bytes past the
      // match, within the output.
      do {
        std::memcpy(out, from, 16);
        out += 16;
        from += 16;
      } while (out < end);
    } else if (distance >= 8) {
      // Whole words; the last may run up to 7 bytes past the match, within
      // the output.
      do {
        std::memcpy(out, from, 8);
        out += 8;
        from += 8;
      } while (out < end);
    } else if (distance == 1) {
      std::memset(out, *from, length);
    } else {
      // A short period: a few bytes one by one until the pattern repeats at
      // a distance of at least 8, then words.
      size_t period = distance;
      while (period < 8) period += distance;
      const size_t head = std::min(length, period);
      for (size_t i = 0; i < head; ++i) out[i] = from[i];
      out += head;
      from = out - period;
      while (out < end) {
        std::memcpy(out, from, 8);
        out += 8;
        from += 8;
      }
    }
    out = end;
    return length;
  }
  const size_t n = std::min(length, room);
  for (size_t i = 0; i < n; ++i) out[i] = from[i];
  out += n;
  return n;
}

TInflateStatus Run(TCore& s, TIo& io) {
  TBits b{s.bits, s.count, 0, io.in, io.inEnd};
  uint8_t* out = io.out;
  uint8_t* const outEnd = io.outEnd;
  const uint8_t* const floor = io.floor;
  const bool final = io.final;

  auto finish = [&](TInflateStatus status) {
    if (status == TInflateStatus::Done || status == TInflateStatus::NeedInput ||
        status == TInflateStatus::OutputFull) {
      // Whole bytes read ahead go back to the input.
      b.in -= (b.count >> 3) - b.phantom;
      b.count &= 7;
      b.bits &= (uint64_t{1} << b.count) - 1;
    }
    s.bits = b.bits;
    s.count = b.count;
    io.in = b.in;
    io.out = out;
    return status;
  };

  for (;;) {
    if (s.copyLeft != 0) {
      const size_t n = CopyMatch(out, outEnd, s.copyDistance, s.copyLeft);
      s.copyLeft -= static_cast<uint32_t>(n);
      if (s.copyLeft != 0) return finish(TInflateStatus::OutputFull);
    }
    switch (s.mode) {
      case TCore::kEnd:
        return finish(TInflateStatus::Done);

      case TCore::kHeader: {
        if (s.last) {
          s.mode = TCore::kEnd;
          return finish(TInflateStatus::Done);
        }
        if (!final && b.Available() < 8 * kHeaderBytes) return finish(TInflateStatus::NeedInput);
        b.Fill();
        s.last = b.Take(1) != 0;
        const unsigned type = b.Take(2);
        if (type == 0) {
          b.Take(b.count & 7);
          b.Fill();
          const uint32_t length = b.Take(16);
          const uint32_t check = b.Take(16);
          if (b.Cut()) return finish(TInflateStatus::Truncated);
          if (length != (~check & 0xFFFF)) return finish(TInflateStatus::Damaged);
          b.in -= (b.count >> 3) - b.phantom;
          b.bits = 0;
          b.count = 0;
          b.phantom = 0;
          s.storedLeft = length;
          s.mode = TCore::kStored;
        } else if (type == 1) {
          if (b.Cut()) return finish(TInflateStatus::Truncated);
          LoadFixed(s);
          s.mode = TCore::kCodes;
        } else if (type == 2) {
          if (!ReadDynamicHeader(s, b)) return finish(b.Fault());
          if (b.Cut()) return finish(TInflateStatus::Truncated);
          s.mode = TCore::kCodes;
        } else {
          return finish(b.Fault());
        }
        continue;
      }

      case TCore::kStored: {
        while (s.storedLeft != 0) {
          const size_t available = static_cast<size_t>(b.inEnd - b.in);
          if (available == 0) return finish(final ? TInflateStatus::Truncated : TInflateStatus::NeedInput);
          const size_t room = static_cast<size_t>(outEnd - out);
          if (room == 0) return finish(TInflateStatus::OutputFull);
          const size_t n = std::min({size_t{s.storedLeft}, available, room});
          std::memcpy(out, b.in, n);
          out += n;
          b.in += n;
          s.storedLeft -= static_cast<uint32_t>(n);
        }
        s.mode = TCore::kHeader;
        continue;
      }

      case TCore::kCodes:
        break;
    }

    const uint32_t* const lit = s.lit;
    const uint32_t* const dist = s.dist;
    constexpr uint32_t litMask = (1u << kLitBits) - 1;
    constexpr uint32_t distMask = (1u << kDistBits) - 1;
    for (;;) {
      // The fast loop: enough input for word loads and enough output for
      // a whole match, so no step checks either.
      if (static_cast<size_t>(b.inEnd - b.in) >= kFastInputRoom && static_cast<size_t>(outEnd - out) >= kFastOutputRoom) {
        uint64_t bits = b.bits;
        unsigned count = b.count;
        const uint8_t* in = b.in;
        const uint8_t* const fastInEnd = b.inEnd - kFastInputRoom;
        uint8_t* const fastOutEnd = outEnd - kFastOutputRoom;
        TInflateStatus stop = TInflateStatus::Done;  // Done: left the loop for the careful path
        bool blockEnded = false;
        do {
          bits |= Load64(in) << count;
          in += (63 - count) >> 3;
          count |= 56;
          uint32_t e = lit[bits & litMask];
          if (e & kLiteral) {
            bits >>= e & kDrop;
            count -= e & kDrop;
            *out++ = static_cast<uint8_t>(e >> 16);
            e = lit[bits & litMask];
            if (e & kLiteral) {
              bits >>= e & kDrop;
              count -= e & kDrop;
              *out++ = static_cast<uint8_t>(e >> 16);
              e = lit[bits & litMask];
              if (e & kLiteral) {
                bits >>= e & kDrop;
                count -= e & kDrop;
                *out++ = static_cast<uint8_t>(e >> 16);
                continue;
              }
            }
          }
          if (e & kSubTable) {
            bits >>= e & kDrop;
            count -= e & kDrop;
            e = lit[(e >> 16) + (bits & ((1u << ((e >> 8) & 15)) - 1))];
            if (e & kLiteral) {
              bits >>= e & kDrop;
              count -= e & kDrop;
              *out++ = static_cast<uint8_t>(e >> 16);
              continue;
            }
          }
          if (e & (kEndOfBlock | kInvalid)) {
            bits >>= e & kDrop;
            count -= e & kDrop;
            if (e & kEndOfBlock)
              blockEnded = true;
            else
              stop = TInflateStatus::Damaged;
            break;
          }
          // The length's code and extra bits (up to 31 with Deflate64's)
          // go in one step; a refill first keeps enough bits for them.
          bits |= Load64(in) << count;
          in += (63 - count) >> 3;
          count |= 56;
          const uint32_t length =
              (e >> 16) + static_cast<uint32_t>((bits & ((uint64_t{1} << (e & kDrop)) - 1)) >> ((e >> 8) & 15));
          bits >>= e & kDrop;
          count -= e & kDrop;
          if (count < 32) {
            bits |= Load64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
          }
          uint32_t d = dist[bits & distMask];
          if (d & kSubTable) {
            bits >>= d & kDrop;
            count -= d & kDrop;
            d = dist[(d >> 16) + (bits & ((1u << ((d >> 8) & 15)) - 1))];
          }
          if (d & kInvalid) {
            stop = TInflateStatus::Damaged;
            break;
          }
          const uint32_t distance =
              (d >> 16) + static_cast<uint32_t>((bits & ((uint64_t{1} << (d & kDrop)) - 1)) >> ((d >> 8) & 15));
          bits >>= d & kDrop;
          count -= d & kDrop;
          if (distance > static_cast<size_t>(out - floor)) {
            stop = TInflateStatus::Damaged;
            break;
          }
          const size_t copied = CopyMatch(out, outEnd, distance, length);
          if (copied < length) {
            s.copyLeft = length - static_cast<uint32_t>(copied);
            s.copyDistance = distance;
            stop = TInflateStatus::OutputFull;
            break;
          }
        } while (in <= fastInEnd && out <= fastOutEnd);
        b.bits = bits;
        b.count = count;
        b.in = in;
        if (stop != TInflateStatus::Done) return finish(stop);
        if (blockEnded) {
          s.mode = TCore::kHeader;
          break;
        }
      }

      // One step with every check.
      if (!final && b.Available() < kSymbolBits) return finish(TInflateStatus::NeedInput);
      b.Fill();
      uint32_t e = lit[b.bits & litMask];
      unsigned skip = 0;
      if (e & kSubTable) {
        skip = e & kDrop;
        e = lit[(e >> 16) + ((b.bits >> skip) & ((1u << ((e >> 8) & 15)) - 1))];
      }
      if (e & kLiteral) {
        if (out == outEnd) return finish(TInflateStatus::OutputFull);
        b.Take(skip + (e & kDrop));
        if (b.Cut()) return finish(TInflateStatus::Truncated);
        *out++ = static_cast<uint8_t>(e >> 16);
        continue;
      }
      if (e & (kInvalid | kEndOfBlock)) {
        b.Take(skip + (e & kDrop));
        if (e & kInvalid) return finish(b.Fault());
        if (b.Cut()) return finish(TInflateStatus::Truncated);
        s.mode = TCore::kHeader;
        break;
      }
      b.Take(skip);
      const uint32_t length = (e >> 16) + (b.Take(e & kDrop) >> ((e >> 8) & 15));
      b.Fill();
      uint32_t d = dist[b.bits & distMask];
      if (d & kSubTable) {
        b.Take(d & kDrop);
        d = dist[(d >> 16) + (b.bits & ((1u << ((d >> 8) & 15)) - 1))];
      }
      if (d & kInvalid) {
        b.Take(d & kDrop);
        return finish(b.Fault());
      }
      const uint32_t distance = (d >> 16) + (b.Take(d & kDrop) >> ((d >> 8) & 15));
      if (b.Cut()) return finish(TInflateStatus::Truncated);
      if (distance > static_cast<size_t>(out - floor)) return finish(TInflateStatus::Damaged);
      const size_t copied = CopyMatch(out, outEnd, distance, length);
      if (copied < length) {
        s.copyLeft = length - static_cast<uint32_t>(copied);
        s.copyDistance = distance;
        return finish(TInflateStatus::OutputFull);
      }
    }
  }
}

}  // namespace
}  // namespace inflate_detail

using inflate_detail::TCore;
using inflate_detail::TIo;

TInflateResult InflateBuffer(const uint8_t* in, size_t inLength, uint8_t* out, size_t outCapacity, bool deflate64) {
  TCore core;
  core.Reset(deflate64);
  TIo io{in, in + inLength, true, out, out + outCapacity, out};
  const TInflateStatus status = inflate_detail::Run(core, io);
  return {status, static_cast<size_t>(io.in - in), static_cast<size_t>(io.out - out)};
}

namespace {
constexpr size_t kHistory = 64 * 1024;
constexpr size_t kWindowSize = kHistory + 128 * 1024;
constexpr size_t kInputSize = 64 * 1024;
}  // namespace

TInflater::TInflater() = default;
TInflater::~TInflater() = default;

void TInflater::Begin(bool deflate64, TInflateInputFilter* filter) {
  filter_ = filter;
  if (!core_) core_ = std::make_unique<TCore>();
  if (!input_) input_.reset(new uint8_t[kInputSize]);
  if (!window_) window_.reset(new uint8_t[kWindowSize]);
  core_->Reset(deflate64);
  inBegin_ = inEnd_ = 0;
  decoded_ = delivered_ = history_ = 0;
  in_ = nullptr;
  inLeft_ = 0;
  out_ = nullptr;
  outLeft_ = 0;
  inputEnd_ = false;
  finished_ = false;
  end_ = TInflateStatus::Done;
}

void TInflater::Release() {
  core_.reset();
  input_.reset();
  window_.reset();
}

void TInflater::SetInput(const uint8_t* data, size_t length) {
  in_ = data;
  inLeft_ = length;
}

void TInflater::SetOutput(uint8_t* data, size_t length) {
  out_ = data;
  outLeft_ = length;
}

bool TInflater::Deliver() {
  const size_t n = std::min(decoded_ - delivered_, outLeft_);
  if (n != 0) {
    std::memcpy(out_, window_.get() + delivered_, n);
    out_ += n;
    outLeft_ -= n;
    delivered_ += n;
  }
  return delivered_ == decoded_;
}

TInflateStatus TInflater::Inflate() {
  for (;;) {
    if (!Deliver()) return TInflateStatus::OutputFull;
    if (finished_) return end_;
    if (decoded_ == kWindowSize) {
      // Keep the last 64 KB as history for the matches to come.
      const size_t shift = decoded_ - kHistory;
      std::memmove(window_.get(), window_.get() + shift, kHistory);
      decoded_ -= shift;
      delivered_ -= shift;
      history_ = history_ > shift ? history_ - shift : 0;
    }
    if (inLeft_ != 0) {
      if (kInputSize - inEnd_ < inLeft_ && inBegin_ != 0) {
        std::memmove(input_.get(), input_.get() + inBegin_, inEnd_ - inBegin_);
        inEnd_ -= inBegin_;
        inBegin_ = 0;
      }
      const size_t take = std::min(inLeft_, kInputSize - inEnd_);
      if (filter_ != nullptr)
        filter_->Take(in_, input_.get() + inEnd_, take);
      else
        std::memcpy(input_.get() + inEnd_, in_, take);
      inEnd_ += take;
      in_ += take;
      inLeft_ -= take;
    }
    TIo io{input_.get() + inBegin_, input_.get() + inEnd_, inputEnd_ && inLeft_ == 0,
           window_.get() + decoded_, window_.get() + kWindowSize, window_.get() + history_};
    const TInflateStatus status = inflate_detail::Run(*core_, io);
    inBegin_ = static_cast<size_t>(io.in - input_.get());
    decoded_ = static_cast<size_t>(io.out - window_.get());
    switch (status) {
      case TInflateStatus::OutputFull:
        break;  // the window is full: hand it out and slide it
      case TInflateStatus::NeedInput:
        if (inLeft_ != 0) break;
        return Deliver() ? TInflateStatus::NeedInput : TInflateStatus::OutputFull;
      default:
        finished_ = true;
        end_ = status;
        if (status == TInflateStatus::Damaged) return status;
        break;
    }
  }
}

}  // namespace zipcomp
