/*
 * Turns plain bytes into raw Shrunk, Reduced or Imploded data. Reduce and Implode first run the
 * input through Tokens, which asks a Matcher for the longest earlier copy at each position and
 * yields literals and copies; Shrink grows a string table of its own instead. Reduce and Implode
 * then go over their intermediate form twice, once to count and once to write, because the
 * follower sets or trees built from the counts must precede the data. ImplodeTokens skips matching
 * and counting: its constructor writes fixed trees, and the caller picks each token. The bits all
 * pass through a BitWriter, whose last partial byte appears only at Finish.
 */
#include "legacy_writers.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <queue>
#include <stdexcept>
#include <unordered_map>

namespace ziptest {

// Appends the low bits of value above those still waiting; higher bits of value are masked off.
// bits must stay below 32, since a 32-bit shift of 1u is undefined. At most 7 bits wait between
// calls, so the 64-bit buffer cannot overflow.
void BitWriter::Put(uint32_t value, uint32_t bits) {
  buffer_ |= static_cast<uint64_t>(value & ((1u << bits) - 1)) << count_;
  count_ += bits;
  while (count_ >= 8) {
    out_.push_back(static_cast<uint8_t>(buffer_));
    buffer_ >>= 8;
    count_ -= 8;
  }
}

// Fills the last byte up with zero bits. The bytes stay in out_, so anything put afterwards would
// start at a new byte behind that padding.
Bytes BitWriter::Finish() {
  if (count_ > 0) out_.push_back(static_cast<uint8_t>(buffer_));
  buffer_ = 0;
  count_ = 0;
  return out_;
}

namespace {

// Earlier occurrences of 3-byte strings, for a greedy longest match.
class Matcher {
 public:
  // head_ holds the newest position for each hash and prev_ links each position to the one before
  // it with the same hash; -1 ends a chain. The data is held by reference and must outlive the
  // matcher.
  Matcher(const Bytes& data, uint32_t maxDistance, uint32_t minLength, uint32_t maxLength)
      : d_(data), maxDistance_(maxDistance), minLength_(minLength), maxLength_(maxLength),
        head_(1 << 15, -1), prev_(data.size(), -1) {}

  // Longest match at pos (length 0 when none reaches the minimum); then
  // enters positions pos to pos + advance - 1.
  void Find(size_t pos, uint32_t& distance, uint32_t& length) {
    distance = length = 0;
    // A hash needs three bytes, so the last two positions are never matched from; Enter leaves
    // them out by the same test.
    if (pos + 3 > d_.size()) return;
    int64_t cand = head_[Hash(pos)];
    for (int chain = 0; cand >= 0 && chain < 64; ++chain, cand = prev_[cand]) {
      const size_t dist = pos - static_cast<size_t>(cand);
      // Chains run from newest to oldest, so once one candidate is too far, the rest are too.
      if (dist > maxDistance_) break;
      // Comparing the bytes weeds out hash collisions. A match may run past pos into its own
      // output: in "aaaa", position 1 matches position 0 for 3 bytes at distance 1.
      uint32_t len = 0;
      while (len < maxLength_ && pos + len < d_.size() && d_[cand + len] == d_[pos + len]) ++len;
      // The strict comparison keeps the nearest candidate among equally long ones.
      if (len > length) length = len, distance = static_cast<uint32_t>(dist);
    }
    if (length < minLength_) length = 0;
  }
  // Find does not add positions itself, so each position passed over must be entered here, after
  // its own search; otherwise it would find itself at distance 0.
  void Enter(size_t pos) {
    if (pos + 3 > d_.size()) return;
    const uint32_t h = Hash(pos);
    prev_[pos] = head_[h];
    head_[h] = static_cast<int64_t>(pos);
  }

 private:
  // The mask keeps 15 bits, matching the 1 << 15 entries of head_.
  uint32_t Hash(size_t p) const { return ((d_[p] << 10) ^ (d_[p + 1] << 5) ^ d_[p + 2]) & 0x7FFF; }
  const Bytes& d_;
  uint32_t maxDistance_, minLength_, maxLength_;
  std::vector<int64_t> head_, prev_;
};

struct Token {
  uint32_t distance;  // 0: a literal
  uint32_t value;     // the literal, or the length
};

// Greedy: takes the longest match at once, or a literal when there is none or usable refuses it.
// "abcabc" gives three literals and then a copy with distance 3 and length 3.
std::vector<Token> Tokens(const Bytes& plain, uint32_t maxDistance, uint32_t minLength, uint32_t maxLength,
                          const std::function<bool(uint32_t, uint32_t)>& usable) {
  std::vector<Token> out;
  Matcher m(plain, maxDistance, minLength, maxLength);
  for (size_t pos = 0; pos < plain.size();) {
    uint32_t distance, length;
    m.Find(pos, distance, length);
    if (length == 0 || !usable(distance, length)) {
      out.push_back({0, plain[pos]});
      m.Enter(pos++);
      continue;
    }
    out.push_back({distance, length});
    // The positions inside the copy are entered too, so that later matches can start there.
    for (uint32_t i = 0; i < length; ++i) m.Enter(pos++);
  }
  return out;
}

// ------------------------------------------------------------ Shrunk

class ShrinkEncoder {
 public:
  explicit ShrinkEncoder(const ShrinkOptions& o) : options_(o) {
    std::fill(std::begin(prefix_), std::end(prefix_), -1);
  }

  // w is the code of the longest table string that ends at the current byte. When w plus the next
  // byte is unknown, w goes out and the longer string gets the next free code. "ababab" gives 97,
  // 98, 257, 257, where 257 stands for "ab".
  Bytes Run(const Bytes& plain) {
    if (plain.empty()) return {};
    uint32_t w = plain[0];
    for (size_t i = 1; i < plain.size(); ++i) {
      const uint32_t c = plain[i];
      const auto found = lookup_.find(Key(w, c));
      if (found != lookup_.end()) {
        w = found->second;
        continue;
      }
      Emit(w);
      ++codesSinceClear_;
      const bool due = options_.clearEvery != 0 ? codesSinceClear_ >= options_.clearEvery : free_ == kLimit;
      // A due clear is only postponed while w is a multi-byte string; the count goes on, so it
      // happens at the next emitted code below 256.
      if (!options_.neverClear && due && w < 256) {
        Control(2);
        PartialClear();
      }
      if (free_ < kLimit) {
        prefix_[free_] = static_cast<int32_t>(w);
        key_[free_] = Key(w, c);
        lookup_[Key(w, c)] = free_;
        NextFree();
      }
      w = c;
    }
    Emit(w);
    return bits_.Finish();
  }

 private:
  static constexpr uint32_t kLimit = 8192;
  // Codes stay below 8192, so prefix and byte share no bits and each pair has its own key.
  static uint32_t Key(uint32_t w, uint32_t c) { return (w << 8) | c; }

  void Emit(uint32_t code) {
    // The width must grow before the code is written, and the announcement still uses the old
    // width: code 600 at 9 bits sends 256 and 1 in 9 bits each, then 600 in 10. The width never
    // shrinks, not even after a clear.
    while (code >= (1u << size_)) {
      Control(1);
      ++size_;
    }
    bits_.Put(code, size_);
  }
  // 256 is the escape code, followed by 1 for a wider code or 2 for a partial clear. Table entries
  // start at 257 so that none collides with it.
  void Control(uint32_t what) {
    bits_.Put(256, size_);
    bits_.Put(what, size_);
  }
  void NextFree() {
    while (free_ < kLimit && prefix_[free_] != -1) ++free_;
  }
  // Frees the codes that no other code uses as its prefix. The marks are complete before anything
  // is freed, so a string whose extensions all go now still stays itself: with 257 = "ab" and 258
  // = "aba", only 258 is freed.
  void PartialClear() {
    std::vector<bool> isPrefix(kLimit, false);
    for (uint32_t c = 257; c < kLimit; ++c)
      if (prefix_[c] >= 257) isPrefix[prefix_[c]] = true;
    for (uint32_t c = 257; c < kLimit; ++c) {
      if (prefix_[c] != -1 && !isPrefix[c]) {
        // Otherwise a later lookup would still find the string and emit a code that has been
        // freed.
        lookup_.erase(key_[c]);
        prefix_[c] = -1;
      }
    }
    // The search restarts at the bottom and skips the survivors, so freed codes are reused in
    // ascending order.
    free_ = 257;
    NextFree();
    codesSinceClear_ = 0;
  }

  ShrinkOptions options_;
  BitWriter bits_;
  int32_t prefix_[kLimit];
  uint32_t key_[kLimit] = {};
  std::unordered_map<uint32_t, uint32_t> lookup_;
  uint32_t size_ = 9;
  uint32_t free_ = 257;
  uint32_t codesSinceClear_ = 0;
};

// ------------------------------------------------------------ prefix codes

// Code lengths of a complete prefix code for the frequencies (each at least
// 1), at most maxLength bits long.
std::vector<uint32_t> CodeLengths(std::vector<uint64_t> freq, uint32_t maxLength) {
  // Merges the two lightest nodes until one is left; a symbol's length is its depth below that
  // root. The frequencies 1, 1, 2 give the lengths 2, 2, 1. If a length exceeds the limit, the
  // frequencies are flattened and the tree is built again.
  const size_t n = freq.size();
  for (;;) {
    using Node = std::pair<uint64_t, size_t>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
    std::vector<size_t> parent(2 * n, 0);
    for (size_t i = 0; i < n; ++i) q.push({freq[i], i});
    size_t next = n;
    while (q.size() > 1) {
      const Node a = q.top();
      q.pop();
      const Node b = q.top();
      q.pop();
      parent[a.second] = parent[b.second] = next;
      q.push({a.first + b.first, next++});
    }
    const size_t root = next - 1;
    std::vector<uint32_t> length(n);
    uint32_t longest = 0;
    for (size_t i = 0; i < n; ++i) {
      uint32_t depth = 0;
      for (size_t x = i; x != root; x = parent[x]) ++depth;
      length[i] = depth;
      longest = std::max(longest, depth);
    }
    if (longest <= maxLength) return length;
    // Pulls the frequencies together without letting any reach 0: 1000 and 1 become 501 and 1. The
    // tree gets more even with each round.
    for (auto& f : freq) f = f / 2 + 1;
  }
}

// Canonical codes: shorter first, symbols in order within a length.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint32_t>& length) {
  uint32_t count[18] = {}, next[18] = {};
  for (uint32_t l : length) ++count[l];
  // Length 0 means no code, so those symbols must not push the first code upwards.
  count[0] = 0;
  uint32_t code = 0;
  // The first code of a length follows the last one of the length before, with a zero bit
  // appended. The lengths 2, 2, 1 give the codes 10, 11 and 0 in binary.
  for (uint32_t l = 1; l <= 17; ++l) next[l] = code = (code + count[l - 1]) << 1;
  std::vector<uint32_t> codes(length.size());
  for (size_t s = 0; s < length.size(); ++s) codes[s] = next[length[s]]++;
  return codes;
}

// A tree as Imploded data stores it: runs of equal lengths, 16 at most.
void PutTree(BitWriter& bits, const std::vector<uint32_t>& length) {
  Bytes groups;
  for (size_t s = 0; s < length.size();) {
    size_t run = 1;
    while (run < 16 && s + run < length.size() && length[s + run] == length[s]) ++run;
    // The high half holds the run minus 1 and the low half the length minus 1, so lengths must be
    // 1 to 16. Sixty-four lengths of 6 become four bytes of 0xF5, after a leading 3 for the count.
    groups.push_back(static_cast<uint8_t>(((run - 1) << 4) | (length[s] - 1)));
    s += run;
  }
  bits.Put(static_cast<uint32_t>(groups.size() - 1), 8);
  for (uint8_t g : groups) bits.Put(g, 8);
}

// A code sent first bit first, every bit inverted.
void PutCode(BitWriter& bits, uint32_t code, uint32_t length) {
  // Put sends low bits first, so the code has to go bit by bit from its top. Code 10 of length 2
  // leaves as 0, then 1.
  for (uint32_t i = length; i-- > 0;) bits.Put(~(code >> i) & 1u, 1);
}

struct ImplodeShape {
  explicit ImplodeShape(uint16_t flags)
      : lowBits((flags & 2) ? 7 : 6), minLength((flags & 4) ? 3 : 2), literalTree((flags & 4) != 0) {}
  uint32_t lowBits, minLength;
  bool literalTree;
};

}  // namespace

Bytes Shrink(const Bytes& plain, const ShrinkOptions& options) {
  // The encoder's two tables take 64 KB, so it lives on the heap.
  auto encoder = std::make_unique<ShrinkEncoder>(options);
  return encoder->Run(plain);
}

// ------------------------------------------------------------ Reduced

Bytes Reduce(const Bytes& plain, int factor, uint32_t maxFollowers) {
  if (factor < 1 || factor > 4) throw std::invalid_argument("factor");
  // The byte after the marker 144 is shared: the top factor bits hold the high part of the
  // distance and the rest the length. Factor 1 leaves 127 for the length and reaches back 512
  // bytes; factor 4 leaves 15 and reaches 4096.
  const uint32_t lengthField = 0xFFu >> factor;
  const uint32_t maxDistance = 256u << factor;
  // A copy of length 3 from distance 256 or less would start with the byte
  // pair DLE 0, which stands for a literal DLE.
  const auto usable = [](uint32_t distance, uint32_t length) { return !(length == 3 && distance <= 256); };
  Bytes raw;
  for (const Token& t : Tokens(plain, maxDistance, 3, lengthField + 255 + 3, usable)) {
    if (t.distance == 0) {
      raw.push_back(static_cast<uint8_t>(t.value));
      if (t.value == 144) raw.push_back(0);
      continue;
    }
    const uint32_t len = t.value - 3, d = t.distance - 1;
    raw.push_back(144);
    // With factor 2, distance 300 and length 10 give d = 299 and len = 7, so the bytes are 144, 71
    // (1 << 6 | 7) and 43.
    raw.push_back(static_cast<uint8_t>(((d >> 8) << (8 - factor)) | std::min(len, lengthField)));
    // A full field always announces another byte, even when that byte is 0; without it the
    // distance byte would be read in its place.
    if (len >= lengthField) raw.push_back(static_cast<uint8_t>(len - lengthField));
    raw.push_back(static_cast<uint8_t>(d));
  }

  // Follower sets: the most frequent successors of each byte.
  std::vector<std::vector<uint64_t>> pairs(256, std::vector<uint64_t>(256, 0));
  // The first byte counts as following a 0. The writing pass below must start from the same value
  // to use the same sets.
  uint32_t last = 0;
  for (uint8_t b : raw) ++pairs[last][b], last = b;
  std::vector<Bytes> sets(256);
  for (uint32_t c = 0; c < 256; ++c) {
    Bytes order;
    for (uint32_t b = 0; b < 256; ++b)
      if (pairs[c][b] > 0) order.push_back(static_cast<uint8_t>(b));
    // Ties stay in byte order.
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) { return pairs[c][a] > pairs[c][b]; });
    // The size is written in 6 bits, so 63 is the most a set can hold.
    if (order.size() > std::min<uint32_t>(maxFollowers, 63)) order.resize(std::min<uint32_t>(maxFollowers, 63));
    sets[c] = order;
  }

  BitWriter bits;
  for (int c = 255; c >= 0; --c) {
    bits.Put(static_cast<uint32_t>(sets[c].size()), 6);
    for (uint8_t b : sets[c]) bits.Put(b, 8);
  }
  last = 0;
  for (uint8_t b : raw) {
    const Bytes& set = sets[last];
    // After a byte with an empty set there is no flag bit, just the 8 bits.
    if (set.empty()) {
      bits.Put(b, 8);
    } else {
      const auto at = std::find(set.begin(), set.end(), b);
      if (at == set.end()) {
        bits.Put(1, 1);
        bits.Put(b, 8);
      } else {
        // The smallest width that can number the whole set, but at least 1: five followers need 3
        // bits, a single one still takes 1.
        uint32_t width = 1;
        while ((1u << width) < set.size()) ++width;
        bits.Put(0, 1);
        bits.Put(static_cast<uint32_t>(at - set.begin()), width);
      }
    }
    last = b;
  }
  return bits.Finish();
}

// ------------------------------------------------------------ Imploded

Bytes Implode(const Bytes& plain, uint16_t bitFlags) {
  const ImplodeShape shape(bitFlags);
  const uint32_t maxDistance = 64u << shape.lowBits;
  const std::vector<Token> tokens = Tokens(plain, maxDistance, shape.minLength, shape.minLength + 63 + 255,
                                           [](uint32_t, uint32_t) { return true; });
  // Starting from 1 gives even unused symbols a code, as CodeLengths requires.
  std::vector<uint64_t> litFreq(256, 1), lenFreq(64, 1), distFreq(64, 1);
  for (const Token& t : tokens) {
    if (t.distance == 0) {
      ++litFreq[t.value];
    } else {
      ++lenFreq[std::min<uint32_t>(t.value - shape.minLength, 63)];
      ++distFreq[(t.distance - 1) >> shape.lowBits];
    }
  }
  // 16 is the longest length that PutTree can store in its four bits.
  const auto litLen = CodeLengths(litFreq, 16), lenLen = CodeLengths(lenFreq, 16), distLen = CodeLengths(distFreq, 16);
  const auto litCode = CanonicalCodes(litLen), lenCode = CanonicalCodes(lenLen), distCode = CanonicalCodes(distLen);

  BitWriter bits;
  if (shape.literalTree) PutTree(bits, litLen);
  PutTree(bits, lenLen);
  PutTree(bits, distLen);
  for (const Token& t : tokens) {
    if (t.distance == 0) {
      bits.Put(1, 1);
      if (shape.literalTree)
        PutCode(bits, litCode[t.value], litLen[t.value]);
      else
        bits.Put(t.value, 8);
      continue;
    }
    // With 6 low bits, distance 200 gives d = 199 = 3 * 64 + 7: the 7 goes out plainly and the 3
    // as a distance code. Length excesses of 63 and more share code 63 and add a byte for the
    // rest, which is 0 for exactly 63.
    const uint32_t d = t.distance - 1, l = t.value - shape.minLength, lc = std::min<uint32_t>(l, 63);
    bits.Put(0, 1);
    bits.Put(d, shape.lowBits);
    PutCode(bits, distCode[d >> shape.lowBits], distLen[d >> shape.lowBits]);
    PutCode(bits, lenCode[lc], lenLen[lc]);
    if (lc == 63) bits.Put(l - 63, 8);
  }
  return bits.Finish();
}

// With all lengths in a tree equal, each canonical code is the symbol itself, so Literal and Match
// can hand their values straight to PutCode.
ImplodeTokens::ImplodeTokens(uint16_t bitFlags) : flags_(bitFlags) {
  const ImplodeShape shape(flags_);
  if (shape.literalTree) PutTree(bits_, std::vector<uint32_t>(256, 8));
  PutTree(bits_, std::vector<uint32_t>(64, 6));
  PutTree(bits_, std::vector<uint32_t>(64, 6));
}

ImplodeTokens& ImplodeTokens::Literal(uint8_t b) {
  bits_.Put(1, 1);
  if (ImplodeShape(flags_).literalTree)
    PutCode(bits_, b, 8);
  else
    bits_.Put(b, 8);
  return *this;
}

// The distance is not compared with what has been written so far, so a match can also point before
// the start of the output.
ImplodeTokens& ImplodeTokens::Match(uint32_t distance, uint32_t length) {
  const ImplodeShape shape(flags_);
  const uint32_t d = distance - 1, l = length - shape.minLength, lc = std::min<uint32_t>(l, 63);
  bits_.Put(0, 1);
  bits_.Put(d, shape.lowBits);
  PutCode(bits_, d >> shape.lowBits, 6);
  PutCode(bits_, lc, 6);
  if (lc == 63) bits_.Put(l - 63, 8);
  return *this;
}

Bytes ImplodeTokens::Finish() { return bits_.Finish(); }

}  // namespace ziptest
