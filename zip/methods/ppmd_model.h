// PPMd variant I, revision 1: the context model and its range decoder, as
// the ZIP format's method 98 uses them. No library: the model is written
// here, and needs nothing but memory.
//
// The model predicts each byte from the bytes before it, in contexts of up
// to `order` bytes; its memory (1 to 256 MB, the entry says how much) holds
// the contexts, their symbol statistics and the text seen so far. When the
// memory is used up the model starts again from nothing (the restart
// method) or cuts its contexts back (the cut-off method). The third method
// of the variant, freezing the model, is not decoded (Restorable tells).
#pragma once

#include <cstdint>
#include <algorithm>
#include <memory>
#include <vector>

namespace zipmethods {

// The range decoder of the variant: carry-less, bytes most significant
// first. `Source` gives the next compressed byte (0 past the end).
class TPpmdRange {
 public:
  template <class Source>
  bool Init(Source& next) {
    low_ = 0;
    range_ = 0xFFFFFFFFu;
    code_ = 0;
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | next();
    return code_ < 0xFFFFFFFFu;
  }
  uint32_t Threshold(uint32_t total) {
    range_ /= total;
    return code_ / range_;
  }
  template <class Source>
  void Take(uint32_t start, uint32_t size, Source& next) {
    start *= range_;
    low_ += start;
    code_ -= start;
    range_ *= size;
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0u - low_) & (kBottom - 1);
      }
      code_ = code_ << 8 | next();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

 private:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;
  uint32_t low_ = 0, range_ = 0, code_ = 0;
};

class TPpmdModel {
 public:
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 64;
  static constexpr unsigned kRestart = 0;
  static constexpr unsigned kCutOff = 1;

  // The model's memory; false when it cannot be had.
  bool Allocate(uint32_t bytes);
  void Start(unsigned order, unsigned restoreMethod);
  static bool Restorable(unsigned restoreMethod) { return restoreMethod <= kCutOff; }

  // The next byte (0 to 255), -1 at the data's end mark, -2 for data that
  // cannot be decoded.
  template <class Source>
  int Decode(TPpmdRange& rc, Source& next);

 private:
  struct TSee {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
    unsigned Mean() {
      const unsigned r = summ >> shift;
      summ = static_cast<uint16_t>(summ - r);
      return r + (r == 0);
    }
    void Update() {
      if (shift < kPeriodBits && --count == 0) {
        summ = static_cast<uint16_t>(summ * 2);
        count = static_cast<uint8_t>(3 << shift++);
      }
    }
  };
  static constexpr unsigned kPeriodBits = 7;
  static constexpr unsigned kIntBits = 7;
  static constexpr uint32_t kBinScale = 1u << 14;
  static constexpr unsigned kMaxFreq = 124;
  static constexpr uint32_t kUnit = 12;
  static constexpr unsigned kIndexes = 38;
  static constexpr uint32_t kEmptyNode = 0xFFFFFFFFu;

  // ---- the memory: offsets into mem_, 0 for none
  uint8_t& B(uint32_t at) { return mem_[at]; }
  uint16_t U16(uint32_t at) const { return static_cast<uint16_t>(mem_[at] | mem_[at + 1] << 8); }
  void SetU16(uint32_t at, unsigned v) {
    mem_[at] = static_cast<uint8_t>(v);
    mem_[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  uint32_t U32(uint32_t at) const {
    return mem_[at] | mem_[at + 1] << 8 | mem_[at + 2] << 16 | static_cast<uint32_t>(mem_[at + 3]) << 24;
  }
  void SetU32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) mem_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // A context (one unit): symbols - 1, flags, total frequency, statistics,
  // suffix. With one symbol its state sits in place of the last three but
  // one, from byte 2.
  uint8_t& NumStats(uint32_t c) { return mem_[c]; }
  uint8_t& Flags(uint32_t c) { return mem_[c + 1]; }
  unsigned SummFreq(uint32_t c) const { return U16(c + 2); }
  void SetSummFreq(uint32_t c, unsigned v) { SetU16(c + 2, v); }
  uint32_t Stats(uint32_t c) const { return U32(c + 4); }
  void SetStats(uint32_t c, uint32_t s) { SetU32(c + 4, s); }
  uint32_t Suffix(uint32_t c) const { return U32(c + 8); }
  static uint32_t OneState(uint32_t c) { return c + 2; }
  // A state (six bytes): symbol, frequency, successor.
  static constexpr uint32_t kState = 6;
  uint8_t& Symbol(uint32_t s) { return mem_[s]; }
  uint8_t& Freq(uint32_t s) { return mem_[s + 1]; }
  uint32_t Successor(uint32_t s) const { return U32(s + 2); }
  void SetSuccessor(uint32_t s, uint32_t v) { SetU32(s + 2, v); }
  void CopyState(uint32_t to, uint32_t from);
  void SwapStates(uint32_t a, uint32_t b);

  // ---- the allocator of units
  uint32_t I2U(unsigned i) const { return indexToUnits_[i]; }
  unsigned U2I(uint32_t units) const { return unitsToIndex_[units - 1]; }
  void InsertNode(uint32_t node, unsigned index);
  uint32_t RemoveNode(unsigned index);
  void SplitBlock(uint32_t block, unsigned oldIndex, unsigned newIndex);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(unsigned index);
  uint32_t AllocUnits(unsigned index);
  uint32_t AllocContext();
  uint32_t ExpandUnits(uint32_t block, uint32_t oldUnits);
  uint32_t ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits);

  // ---- the model
  void Restart();
  void Rescale();
  uint32_t CreateSuccessors(bool skip, uint32_t s1, uint32_t c);
  void UpdateModel();
  void RestoreModel(uint32_t failedAt);
  uint32_t ReduceOrder(uint32_t s1, uint32_t c);
  void Refresh(uint32_t c, uint32_t oldUnits, unsigned scale);
  uint32_t CutOff(uint32_t c, unsigned order);
  void SpecialFreeUnit(uint32_t block);
  uint32_t MoveUnitsUp(uint32_t block, uint32_t units);
  void ExpandTextArea();
  uint32_t UsedMemory() const;
  void NextContext();
  void Update1(uint32_t s);
  void Update1First();
  void Update2();
  void UpdateBin();
  TSee* EscapeSee(unsigned masked, uint32_t& escFreq);

  std::unique_ptr<uint8_t[]> mem_;
  std::vector<uint32_t> glued_;
  uint32_t size_ = 0;
  uint32_t textStart_ = 0, text_ = 0, unitsStart_ = 0, loUnit_ = 0, hiUnit_ = 0;
  uint32_t freeList_[kIndexes] = {};
  uint32_t freeCount_[kIndexes] = {};  // the blocks in each list
  uint32_t glueCount_ = 0;
  uint8_t indexToUnits_[kIndexes] = {};
  uint8_t unitsToIndex_[128] = {};
  uint8_t ns2Index_[260] = {};
  uint8_t ns2BinIndex_[256] = {};
  uint16_t binSumm_[25][64] = {};
  TSee see_[24][32] = {};
  TSee dummySee_ = {};

  uint32_t minContext_ = 0, maxContext_ = 0, foundState_ = 0;
  unsigned order_ = 0, restoreMethod_ = 0;
  unsigned orderFall_ = 0, initEsc_ = 0, prevSuccess_ = 0;
  int32_t runLength_ = 0, initRL_ = 0;
  // Set when the model's state cannot come from any data.
  bool stuck_ = false;
};

template <class Source>
int TPpmdModel::Decode(TPpmdRange& rc, Source& next) {
  if (stuck_) return -2;
  uint8_t masked[256];
  if (NumStats(minContext_) != 0) {
    uint32_t s = Stats(minContext_);
    const unsigned total = SummFreq(minContext_);
    if (total == 0) return -2;
    const uint32_t count = rc.Threshold(total);
    uint32_t hiCnt = Freq(s);
    if (count < hiCnt) {
      rc.Take(0, hiCnt, next);
      foundState_ = s;
      const int symbol = Symbol(s);
      Update1First();
      return symbol;
    }
    prevSuccess_ = 0;
    for (unsigned i = NumStats(minContext_); i > 0; --i) {
      s += kState;
      if ((hiCnt += Freq(s)) > count) {
        rc.Take(hiCnt - Freq(s), Freq(s), next);
        foundState_ = s;
        const int symbol = Symbol(s);
        Update1(s);
        return symbol;
      }
    }
    if (count >= total) return -2;
    rc.Take(hiCnt, total - hiCnt, next);
    std::fill(masked, masked + 256, uint8_t{0xFF});
    for (uint32_t t = Stats(minContext_), i = 0; i <= NumStats(minContext_); ++i, t += kState) masked[Symbol(t)] = 0;
  } else {
    const uint32_t s = OneState(minContext_);
    uint16_t& prob = binSumm_[ns2Index_[Freq(s) - 1]]
                             [prevSuccess_ + ns2BinIndex_[NumStats(Suffix(minContext_))] + Flags(minContext_) +
                              ((runLength_ >> 26) & 0x20)];
    if (rc.Threshold(kBinScale) < prob) {
      rc.Take(0, prob, next);
      prob = static_cast<uint16_t>(prob + (1 << kIntBits) - ((prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
      foundState_ = s;
      const int symbol = Symbol(s);
      UpdateBin();
      return symbol;
    }
    rc.Take(prob, kBinScale - prob, next);
    prob = static_cast<uint16_t>(prob - ((prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
    static const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
    initEsc_ = kExpEscape[prob >> 10];
    std::fill(masked, masked + 256, uint8_t{0xFF});
    masked[Symbol(s)] = 0;
    prevSuccess_ = 0;
  }
  for (;;) {
    uint32_t candidates[256];
    const unsigned numMasked = NumStats(minContext_);
    do {
      ++orderFall_;
      const uint32_t suffix = Suffix(minContext_);
      if (suffix == 0) return -1;
      minContext_ = suffix;
    } while (NumStats(minContext_) == numMasked);
    uint32_t hiCnt = 0;
    unsigned n = 0;
    const unsigned want = NumStats(minContext_) - numMasked;
    for (uint32_t s = Stats(minContext_), i = 0; i <= NumStats(minContext_) && n < want; ++i, s += kState) {
      if (masked[Symbol(s)] == 0) continue;
      hiCnt += Freq(s);
      candidates[n++] = s;
    }
    if (n != want) return -2;
    uint32_t escFreq;
    TSee* see = EscapeSee(numMasked, escFreq);
    const uint32_t total = escFreq + hiCnt;
    const uint32_t count = rc.Threshold(total);
    if (count < hiCnt) {
      uint32_t acc = 0;
      unsigned k = 0;
      while ((acc += Freq(candidates[k])) <= count) ++k;
      const uint32_t s = candidates[k];
      rc.Take(acc - Freq(s), Freq(s), next);
      see->Update();
      foundState_ = s;
      const int symbol = Symbol(s);
      Update2();
      return symbol;
    }
    if (count >= total) return -2;
    rc.Take(hiCnt, total - hiCnt, next);
    see->summ = static_cast<uint16_t>(see->summ + total);
    for (unsigned k = 0; k < n; ++k) masked[Symbol(candidates[k])] = 0;
  }
}

}  // namespace zipmethods
