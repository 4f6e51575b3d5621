// A small, slow Deflate and Deflate64 decoder, bit by bit and symbol by
// symbol from the canonical code counts, written only to be obviously right:
// the reference the fast inflater is compared with where zlib cannot serve
// (Deflate64). It tells faults and cut-short streams apart as zlib does: a
// fault is only reported when the bits that show it were all there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reftest {

enum class RefVerdict { Ok, Damaged, Truncated, TooLarge };

struct RefResult {
  RefVerdict verdict;
  // Also filled after a fault: everything decoded up to that point.
  std::vector<uint8_t> out;
};

class RefInflater {
 public:
  RefInflater(const uint8_t* in, size_t size, bool deflate64, size_t limit)
      : in_(in), size_(size), d64_(deflate64), limit_(limit) {}

  // The block methods report trouble by throwing a verdict, which ends decoding from any depth and
  // is caught here. One object serves one run, since the output is moved out and the position is
  // not reset.
  RefResult Run() {
    RefResult r{RefVerdict::Ok, {}};
    try {
      bool last = false;
      while (!last) {
        last = Bits(1) != 0;
        const unsigned type = Bits(2);
        if (type == 0)
          Stored();
        else if (type == 1)
          Fixed();
        else if (type == 2)
          Dynamic();
        else
          throw RefVerdict::Damaged;
      }
    } catch (RefVerdict v) {
      r.verdict = v;
    }
    r.out = std::move(out_);
    return r;
  }

 private:
  struct Code {
    unsigned count[16] = {};
    // Ordered by code length, then by value, as Decode indexes them.
    std::vector<unsigned> symbols;
    unsigned maxLength = 0;
  };

  unsigned Bit() {
    if (pos_ >= size_ * 8) throw RefVerdict::Truncated;
    const unsigned b = (in_[pos_ >> 3] >> (pos_ & 7)) & 1;
    ++pos_;
    return b;
  }
  // The first bit read becomes the lowest. For n = 0 nothing is read and the result is 0.
  unsigned Bits(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i) v |= Bit() << i;
    return v;
  }
  void Put(uint8_t b) {
    // Output of exactly the limit is still Ok; only a further byte is too much.
    if (out_.size() >= limit_) throw RefVerdict::TooLarge;
    out_.push_back(b);
  }

  // zlib's rules: over-subscribed is refused; incomplete only as a single
  // one-bit code (never for the code-length code).
  static bool Make(Code& c, const uint8_t* lengths, unsigned n, bool codeLengthCode) {
    for (unsigned s = 0; s < n; ++s) ++c.count[lengths[s]];
    c.count[0] = 0;
    for (unsigned len = 1; len <= 15; ++len)
      if (c.count[len]) c.maxLength = len;
    // A set without any code passes here; Decode deals with it once a symbol is asked for.
    if (c.maxLength == 0) return true;
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
      // left is the number of codes still unassigned at this length. Two one-bit codes bring it to
      // 0; a third would make it -1.
      left = 2 * left - static_cast<int>(c.count[len]);
      if (left < 0) return false;
    }
    if (left > 0 && (codeLengthCode || c.maxLength != 1)) return false;
    for (unsigned len = 1; len <= 15; ++len)
      for (unsigned s = 0; s < n; ++s)
        if (lengths[s] == len) c.symbols.push_back(s);
    return true;
  }

  unsigned Decode(const Code& c, bool codeLengthCode = false) {
    if (c.maxLength == 0) {
      // No codes at all: zlib reads one bit, then (for the code-length code)
      // takes it as a length of 0, else as an invalid code.
      Bit();
      if (codeLengthCode) return 0;
      throw RefVerdict::Damaged;
    }
    // first is the lowest code of the current length and index the place of its symbol. For the
    // lengths 2, 2, 1 the symbols are ordered 2, 0, 1; reading 1 and 0 misses at length 1, then
    // gives code 2 with first 2 and index 1, which is symbol 0.
    unsigned code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= c.maxLength; ++len) {
      code |= Bit();
      const unsigned n = c.count[len];
      // The subtraction cannot wrap: a miss means that code is at least first + n, and both are
      // then doubled.
      if (code - first < n) return c.symbols[index + code - first];
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    // Reached only with an incomplete code, which Make allows as one single one-bit code: its
    // unused bit value ends here.
    throw RefVerdict::Damaged;
  }

  void Stored() {
    // Lengths start on a byte border, so the rest of the current byte is skipped unread: position
    // 3 becomes 8.
    pos_ = (pos_ + 7) & ~size_t{7};
    const unsigned length = Bits(16);
    const unsigned check = Bits(16);
    if (length != (~check & 0xFFFFu)) throw RefVerdict::Damaged;
    for (unsigned i = 0; i < length; ++i) Put(static_cast<uint8_t>(Bits(8)));
  }

  // All 288 and 32 symbols get lengths so that both codes are complete; the surplus ones are
  // refused in Codes when they turn up.
  void Fixed() {
    uint8_t lengths[288 + 32];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 32);
    Code lit, dist;
    Make(lit, lengths, 288, false);
    Make(dist, lengths + 288, 32, false);
    Codes(lit, dist);
  }

  void Dynamic() {
    // The declarators are evaluated from left to right, so the three fields are read in stream
    // order.
    const unsigned nlen = Bits(5) + 257, ndist = Bits(5) + 1, ncode = Bits(4) + 4;
    if (nlen > 286 || ndist > (d64_ ? 32u : 30u)) throw RefVerdict::Damaged;
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t cl[19] = {};
    for (unsigned i = 0; i < ncode; ++i) cl[order[i]] = static_cast<uint8_t>(Bits(3));
    Code clc;
    if (!Make(clc, cl, 19, true)) throw RefVerdict::Damaged;
    // Both sets of lengths share one array, because a repeat may run from the literal lengths into
    // the distance lengths. They need at most 286 + 32 = 318 places.
    uint8_t lengths[320] = {};
    unsigned n = 0;
    while (n < nlen + ndist) {
      const unsigned sym = Decode(clc, true);
      if (sym < 16) {
        lengths[n++] = static_cast<uint8_t>(sym);
        continue;
      }
      unsigned repeat, value = 0;
      if (sym == 16) {
        // The repeat bits are read before the check, so a stream that ends within them counts as
        // truncated, not damaged.
        repeat = 3 + Bits(2);
        if (n == 0) throw RefVerdict::Damaged;
        value = lengths[n - 1];
      } else if (sym == 17) {
        repeat = 3 + Bits(3);
      } else {
        repeat = 11 + Bits(7);
      }
      if (n + repeat > nlen + ndist) throw RefVerdict::Damaged;
      while (repeat--) lengths[n++] = static_cast<uint8_t>(value);
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0) throw RefVerdict::Damaged;
    Code lit, dist;
    if (!Make(lit, lengths, nlen, false) || !Make(dist, lengths + nlen, ndist, false)) throw RefVerdict::Damaged;
    Codes(lit, dist);
  }

  void Codes(const Code& lit, const Code& dist) {
    static const unsigned lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (;;) {
      const unsigned sym = Decode(lit);
      if (sym < 256) {
        Put(static_cast<uint8_t>(sym));
        continue;
      }
      if (sym == 256) return;
      // 286 and 287 exist only in the fixed code and have no entry in the tables.
      if (sym > 285) throw RefVerdict::Damaged;
      unsigned length;
      // Deflate64 gives symbol 285 sixteen extra bits, for lengths of 3 to 65538; in Deflate it
      // means 258.
      if (sym == 285 && d64_)
        length = 3 + Bits(16);
      else
        length = lbase[sym - 257] + Bits(lextra[sym - 257]);
      const unsigned dsym = Decode(dist);
      if (dsym >= (d64_ ? 32u : 30u)) throw RefVerdict::Damaged;
      // Bases: 1, 2, 3, 4, then each pair of codes doubles the span.
      unsigned base = 1, extra = 0;
      // For code 6 the base goes 2, 3, 4, 5, 7, 9 and extra ends at 2, so the distances are 9 to
      // 12.
      for (unsigned s = 0; s < dsym; ++s) {
        base += 1u << extra;
        if (s >= 2 && s % 2 == 1) ++extra;
      }
      const size_t distance = base + Bits(extra);
      if (distance > out_.size()) throw RefVerdict::Damaged;
      // One byte at a time, so a copy may overlap itself: distance 1 repeats the last byte. The
      // limit can stop it midway.
      for (unsigned i = 0; i < length; ++i) Put(out_[out_.size() - distance]);
    }
  }

  const uint8_t* in_;
  size_t size_;
  bool d64_;
  size_t limit_;
  size_t pos_ = 0;
  std::vector<uint8_t> out_;
};

inline RefResult RefInflate(const uint8_t* in, size_t size, bool deflate64, size_t limit) {
  return RefInflater(in, size, deflate64, limit).Run();
}

}  // namespace reftest
