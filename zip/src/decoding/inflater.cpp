// The Deflate and Deflate64 inflater: its decoding tables, the fast loop
// and the careful path near the ends of input and output.
#include "decoding/inflater.h"

#include <algorithm>
#include <cstring>

namespace zipcomp {
namespace inflate_detail {

namespace {

// A table entry: bits 0-4 the bits to drop (a length's or distance's code
// and extra bits together; a sub-table pointer's main bits), bits 5-7 zero,
// so that the whole entry can be taken from the fast loop's bit count and a
// shift by its low 6 bits drops them; bits 8-11 the code's own length (for a
// sub-table pointer: the sub-table's index bits), bits 12-15 the kind, bits
// 16-31 the value (literal byte, length or distance base, sub-table offset).
// Lengths and distances carry no kind bit, so bits 8-13 are their code's
// length.
constexpr uint32_t kSubTable = 0x1000;
constexpr uint32_t kLiteral = 0x2000;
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

// The fast loop stops this far from the end of the output: three literals,
// or a match's copy of up to 32 bytes beyond its length (a longer match
// than the room allows leaves the loop).
constexpr size_t kFastOutputRoom = 32;
// Up to five word loads of 8 bytes between two checks, each moving on by at
// most 7.
constexpr size_t kFastInputRoom = 48;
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

// The low `n` bits of `code`, last first: Deflate sends a code's first bit
// lowest.
inline unsigned Reverse(unsigned code, unsigned n) {
  static constexpr struct TReversed {
    uint8_t byte[256] = {};
    constexpr TReversed() {
      for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k)
          if (b & (1u << k)) byte[b] |= static_cast<uint8_t>(0x80u >> k);
    }
  } reversed;
  const unsigned r = unsigned{reversed.byte[code & 0xFF]} << 8 | reversed.byte[(code >> 8) & 0xFF];
  return r >> (16 - n);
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

  // The main table is filled by code length, shortest first, doubling the
  // filled part before each length: an entry of a code of `len` bits then
  // recurs every 2^len entries, as it must. What the doubling carries of the
  // prefixes of longer codes is written over when their turn comes; the
  // unused half of a one-bit incomplete code stays invalid.
  table[0] = table[1] = kInvalid | 1;
  size_t filled = 2;
  unsigned i = 0;
  const unsigned shortest = std::min(maxLength, mainBits);
  for (unsigned len = 1; len <= shortest; ++len) {
    if (len > 1) {
      std::memcpy(table + filled, table, filled * sizeof *table);
      filled <<= 1;
    }
    for (; i < total && lengths[sorted[i]] == len; ++i)
      table[Reverse(codes[i], len)] = MakeEntry(payload[sorted[i]], len);
  }
  for (; filled < size; filled <<= 1) std::memcpy(table + filled, table, filled * sizeof *table);

  size_t used = size;
  size_t prefix = size;  // none yet
  size_t subOffset = 0;
  unsigned subBits = 0;
  for (; i < total; ++i) {
    const unsigned sym = sorted[i];
    const unsigned len = lengths[sym];
    const unsigned reversed = Reverse(codes[i], len);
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
  uint32_t tables[kLitTableSize + kDistTableSize];
  uint32_t* Lit() { return tables; }
  uint32_t* Dist() { return tables + kLitTableSize; }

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
  return BuildTable(s.Lit(), kLitBits, kLitTableSize, lengths, nlen, p.lit[v], false) &&
         BuildTable(s.Dist(), kDistBits, kDistTableSize, lengths + nlen, ndist, p.dist[v], false);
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
  BuildTable(s.Lit(), kLitBits, kLitTableSize, lengths, 288, p.lit[v], false);
  std::memset(lengths, 5, 32);
  BuildTable(s.Dist(), kDistBits, kDistTableSize, lengths, 32, p.dist[v], false);
  s.fixedLoaded = true;
}

// Copies a match of `length` bytes from `distance` back, with at least
// `length` + 32 bytes of room in the output. The first 32 bytes are copied
// whatever the length (most matches are shorter), so the common case takes no
// branch on the length; the bytes past the match are written over by what
// follows.
__attribute__((always_inline)) inline void CopyWithRoom(uint8_t*& out, size_t distance, size_t length) {
  const uint8_t* from = out - distance;
  uint8_t* const end = out + length;
  if (distance >= 16) {
    std::memcpy(out, from, 16);
    std::memcpy(out + 16, from + 16, 16);
    if (length > 32) {
      out += 32;
      from += 32;
      do {
        std::memcpy(out, from, 16);
        out += 16;
        from += 16;
      } while (out < end);
    }
  } else if (distance == 1) {
    const uint64_t v = uint64_t{*from} * 0x0101010101010101u;
    do {
      std::memcpy(out, &v, 8);
      std::memcpy(out + 8, &v, 8);
      out += 16;
    } while (out < end);
  } else {
    // A period shorter than 16: reading words the copy has just written
    // would stall on every word, so the first 16 bytes go one by one and
    // are then stored again and again, each time moving on by the largest
    // multiple of the period that fits in them.
    static constexpr uint8_t kStep[16] = {0, 16, 16, 15, 16, 15, 12, 14, 16, 9, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < 16; ++i) out[i] = from[i];
    if (length > 16) {
      uint8_t pattern[16];
      std::memcpy(pattern, out, 16);
      const size_t step = kStep[distance];
      for (uint8_t* p = out + step; p < end; p += step) std::memcpy(p, pattern, 16);
    }
  }
  out = end;
}

// Copies a match of `length` bytes from `distance` back, as far as the
// output allows; returns the bytes copied.
inline size_t CopyMatch(uint8_t*& out, uint8_t* outEnd, size_t distance, size_t length) {
  const size_t room = static_cast<size_t>(outEnd - out);
  if (length + 32 <= room) {
    CopyWithRoom(out, distance, length);
    return length;
  }
  const uint8_t* from = out - distance;
  const size_t n = std::min(length, room);
  for (size_t i = 0; i < n; ++i) out[i] = from[i];
  out += n;
  return n;
}

// The decoder, inlined into one function per instruction set below.
__attribute__((always_inline)) inline TInflateStatus RunBody(TCore& s, TIo& io) {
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

    const uint32_t* const lit = s.Lit();
    const uint32_t* const dist = s.Dist();
    constexpr uint32_t litMask = (1u << kLitBits) - 1;
    constexpr uint32_t distMask = (1u << kDistBits) - 1;
    for (;;) {
      // The fast loop: enough input for word loads and enough output for
      // three literals or a match's copy, so no step checks either (a match
      // longer than the room left is copied below). Each step looks up the next code before it finishes the
      // current one, so the table load overlaps the work in between.
      if (static_cast<size_t>(b.inEnd - b.in) >= kFastInputRoom && static_cast<size_t>(outEnd - out) >= kFastOutputRoom) {
        uint64_t bits = b.bits;
        unsigned count = b.count;
        const uint8_t* in = b.in;
        const uint8_t* const fastInEnd = b.inEnd - kFastInputRoom;
        uint8_t* const fastOutEnd = outEnd - kFastOutputRoom;
        TInflateStatus stop = TInflateStatus::Done;  // Done: left the loop for the careful path
        bool blockEnded = false;
// Here only the low 6 bits of `count` are the bit count: a drop takes a
// whole table entry from it, whose bits 8 and up fall on bits the loop
// never reads.
#define ZX_REFILL()                         \
  do {                                      \
    bits |= Load64(in) << (count & 63);     \
    in += 7 - ((count >> 3) & 7);           \
    count |= 56;                            \
  } while (0)
#define ZX_DROP(entry)         \
  do {                         \
    bits >>= (entry) & 63;     \
    count -= (entry);          \
  } while (0)
        ZX_REFILL();
        uint32_t e = lit[bits & litMask];
        for (;;) {
          // Here at least 56 bits are in hand and `e` is the entry for them.
          if (e & kLiteral) {
            // Three literals take at most 45 bits, leaving enough for the
            // look-up of the next code.
            ZX_DROP(e);
            *out++ = static_cast<uint8_t>(e >> 16);
            e = lit[bits & litMask];
            if (e & kLiteral) {
              ZX_DROP(e);
              *out++ = static_cast<uint8_t>(e >> 16);
              e = lit[bits & litMask];
              if (e & kLiteral) {
                ZX_DROP(e);
                *out++ = static_cast<uint8_t>(e >> 16);
                e = lit[bits & litMask];
                ZX_REFILL();
                if (in > fastInEnd || out > fastOutEnd) break;
                continue;
              }
            }
            ZX_REFILL();
          }
          // One test for the rare kinds keeps the way to a length short.
          if (e & (kSubTable | kEndOfBlock | kInvalid)) {
            if (e & kSubTable) {
              ZX_DROP(e);
              e = lit[(e >> 16) + (bits & ((1u << ((e >> 8) & 15)) - 1))];
              if (e & kLiteral) {
                ZX_DROP(e);
                *out++ = static_cast<uint8_t>(e >> 16);
                e = lit[bits & litMask];
                ZX_REFILL();
                if (in > fastInEnd || out > fastOutEnd) break;
                continue;
              }
            }
            if (e & (kEndOfBlock | kInvalid)) {
              ZX_DROP(e);
              if (e & kEndOfBlock)
                blockEnded = true;
              else
                stop = TInflateStatus::Damaged;
              break;
            }
          }
          // A length: its code and extra bits (up to 31 with Deflate64's)
          // go in one step. At least 25 bits remain, enough for the look-up
          // of the distance's code; the refill for its extra bits (up to 29
          // with the code) comes after, out of the look-up's way.
          const uint32_t length =
              (e >> 16) + static_cast<uint32_t>((bits & ((uint64_t{1} << (e & kDrop)) - 1)) >> ((e >> 8) & 63));
          ZX_DROP(e);
          uint32_t d = dist[bits & distMask];
          ZX_REFILL();
          if (d & kSubTable) {
            ZX_DROP(d);
            d = dist[(d >> 16) + (bits & ((1u << ((d >> 8) & 15)) - 1))];
          }
          if (d & kInvalid) {
            stop = TInflateStatus::Damaged;
            break;
          }
          const uint32_t distance =
              (d >> 16) + static_cast<uint32_t>((bits & ((uint64_t{1} << (d & kDrop)) - 1)) >> ((d >> 8) & 63));
          ZX_DROP(d);
          // At least 27 bits remain: the next look-up goes before the copy.
          e = lit[bits & litMask];
          if (distance > static_cast<size_t>(out - floor)) {
            stop = TInflateStatus::Damaged;
            break;
          }
          // Literals may have taken `out` past `fastOutEnd` in this step.
          if (length + kFastOutputRoom > static_cast<size_t>(outEnd - out)) {
            // Too long for the room left: the careful copy below.
            s.copyLeft = length;
            s.copyDistance = distance;
            break;
          }
          CopyWithRoom(out, distance, length);
          ZX_REFILL();
          if (in > fastInEnd || out > fastOutEnd) break;
        }
#undef ZX_REFILL
#undef ZX_DROP
        b.bits = bits;
        b.count = count & 63;
        b.in = in;
        if (stop != TInflateStatus::Done) return finish(stop);
        if (s.copyLeft != 0) {
          const size_t copied = CopyMatch(out, outEnd, s.copyDistance, s.copyLeft);
          s.copyLeft -= static_cast<uint32_t>(copied);
          if (s.copyLeft != 0) return finish(TInflateStatus::OutputFull);
        }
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


TInflateStatus RunPortable(TCore& s, TIo& io) { return RunBody(s, io); }

#if defined(__x86_64__) && defined(__GNUC__)
// With BMI2 the shifts by a variable count and the masks of the low bits
// take one instruction each, on the path every code goes through.
__attribute__((target("bmi2"))) TInflateStatus RunBmi2(TCore& s, TIo& io) { return RunBody(s, io); }

using TRun = TInflateStatus (*)(TCore&, TIo&);
TRun PickRun() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2") ? RunBmi2 : RunPortable;
}
const TRun g_run = PickRun();

inline TInflateStatus Run(TCore& s, TIo& io) { return g_run(s, io); }
#else
inline TInflateStatus Run(TCore& s, TIo& io) { return RunPortable(s, io); }
#endif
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
