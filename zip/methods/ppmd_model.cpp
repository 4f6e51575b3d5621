// The PPMd variant I context model and its range decoder, written here
// with no library.
#include "ppmd_model.h"

#include <cstring>
#include <new>

namespace zipmethods {

namespace {

// Keeps the decoder's contexts in one memory block and grows, rescales or cuts them back after a
// symbol. Offsets take the place of pointers: the text of seen symbols grows up from the bottom,
// and above unitsStart_ lie contexts and state arrays, with a gap between loUnit_ and hiUnit_. A
// successor below unitsStart_ is a place in the text, one at or above it a context. Allocate comes
// first, then Start; each of the four symbol updates ends in NextContext or UpdateModel. When
// memory runs out, RestoreModel starts the model again or cuts it back.
const uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

// Gets the memory and fills the index tables that Restart reads. A buffer of the same size is
// kept; otherwise the old one is released before the new one is asked for, so the two are not held
// together. After a failure size_ is 0 and a later call tries again.
bool TPpmdModel::Allocate(uint32_t bytes) {
  // Offset 0 stands for "none": the text starts a few bytes in.
  constexpr uint32_t kLead = 4;
  if (size_ != bytes || !mem_) {
    mem_.reset();
    size_ = 0;
    mem_.reset(new (std::nothrow) uint8_t[bytes + kLead + kUnit]);
    if (!mem_) return false;
    size_ = bytes;
  }
  textStart_ = kLead;
  // The tables of unit counts: four sizes a unit apart, four two apart,
  // four three apart, then four apart up to 128 units.
  unsigned k = 0;
  // The sizes come out as 1 to 4, then 6, 8, 10, 12, then 15, 18, 21, 24, then 28 and on. A size
  // in between rounds up: 5 units get index 4, a block of 6.
  for (unsigned i = 0; i < kIndexes; ++i) {
    const unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    for (unsigned j = 0; j < step; ++j) unitsToIndex_[k++] = static_cast<uint8_t>(i);
    indexToUnits_[i] = static_cast<uint8_t>(k);
  }
  ns2BinIndex_[0] = 0;
  ns2BinIndex_[1] = 2;
  for (unsigned i = 2; i < 11; ++i) ns2BinIndex_[i] = 4;
  for (unsigned i = 11; i < 256; ++i) ns2BinIndex_[i] = 6;
  unsigned i = 0;
  for (; i < 5; ++i) ns2Index_[i] = static_cast<uint8_t>(i);
  // Each group is one longer than the last: 5 stands alone, 6 and 7 share 6, 8 to 10 share 7, 11
  // to 14 share 8. Restart and EscapeSee both choose table rows by these numbers, so they must
  // agree.
  for (unsigned m = i, left = 1; i < 260; ++i) {
    ns2Index_[i] = static_cast<uint8_t>(m);
    if (--left == 0) left = ++m - 4;
  }
  return true;
}

// Needs a successful Allocate. The order is stored before Restart, which derives orderFall_ and
// the run length from it.
void TPpmdModel::Start(unsigned order, unsigned restoreMethod) {
  order_ = order;
  restoreMethod_ = restoreMethod;
  stuck_ = false;
  Restart();
  dummySee_.shift = kPeriodBits;
  dummySee_.summ = 0;
  dummySee_.count = 64;
}

void TPpmdModel::CopyState(uint32_t to, uint32_t from) { std::memmove(mem_.get() + to, mem_.get() + from, kState); }

void TPpmdModel::SwapStates(uint32_t a, uint32_t b) {
  uint8_t t[kState];
  std::memcpy(t, mem_.get() + a, kState);
  std::memcpy(mem_.get() + a, mem_.get() + b, kState);
  std::memcpy(mem_.get() + b, t, kState);
}

// ------------------------------------------------------------ units

// A free block: a stamp, its units, the next block of its list.
void TPpmdModel::InsertNode(uint32_t node, unsigned index) {
  SetU32(node, kEmptyNode);
  SetU32(node + 4, I2U(index));
  SetU32(node + 8, freeList_[index]);
  freeList_[index] = node;
  // UsedMemory reckons the free units from these counts, so a list and its count must change
  // together.
  ++freeCount_[index];
}

// The list must not be empty. Callers look at its head first; MoveUnitsUp does so by comparing
// offsets, as the 0 of an empty list is below any block.
uint32_t TPpmdModel::RemoveNode(unsigned index) {
  const uint32_t node = freeList_[index];
  freeList_[index] = U32(node + 8);
  --freeCount_[index];
  return node;
}

// Keeps the low part of a block and frees the rest. The rest may fit no list: 128 units cut to 1
// leave 127, which become a piece of 124 and one of 3.
void TPpmdModel::SplitBlock(uint32_t block, unsigned oldIndex, unsigned newIndex) {
  const uint32_t rest = I2U(oldIndex) - I2U(newIndex);
  const uint32_t high = block + I2U(newIndex) * kUnit;
  unsigned i = U2I(rest);
  if (I2U(i) != rest) {
    const uint32_t k = I2U(--i);
    // Sizes are at most four apart, so this last piece has 1 to 3 units, and for those the index
    // is the size less one.
    InsertNode(high + k * kUnit, rest - k - 1);
  }
  InsertNode(high, i);
}

void TPpmdModel::GlueFreeBlocks() {
  // AllocUnitsRare counts this down each time it falls back on the text area, so 8192 fallbacks
  // pass before the next gluing.
  glueCount_ = 1 << 13;
  // The unit at the low end of the gap stops a run of free blocks.
  if (loUnit_ != hiUnit_) SetU32(loUnit_, 0);
  // Every free block, list by list, each joined with the free blocks right
  // after it; a block joined to another has its count set to 0 and drops
  // out.
  glued_.clear();
  for (unsigned i = 0; i < kIndexes; ++i) {
    // A block joined to another keeps its link, so the walk can go on through it to the rest of
    // the list.
    for (uint32_t node = freeList_[i]; node != 0; node = U32(node + 8)) {
      uint32_t units = U32(node + 4);
      if (units == 0) continue;
      glued_.push_back(node);
      for (;;) {
        const uint32_t after = node + units * kUnit;
        if (U32(after) != kEmptyNode || units + U32(after + 4) >= 0x10000) break;
        units += U32(after + 4);
        SetU32(after + 4, 0);
        SetU32(node + 4, units);
      }
    }
    freeList_[i] = 0;
    freeCount_[i] = 0;
  }
  // Back into the lists, in pieces of the sizes the lists hold.
  for (uint32_t node : glued_) {
    uint32_t units = U32(node + 4);
    // A listed block that was joined later stands in glued_ before the block that took it in. It
    // is therefore passed over here before that block's pieces can write a new count in its place.
    if (units == 0) continue;
    // A run of 300 units becomes blocks of 128, 128 and 44.
    for (; units > 128; units -= 128, node += 128 * kUnit) InsertNode(node, kIndexes - 1);
    unsigned i = U2I(units);
    if (I2U(i) != units) {
      const uint32_t k = I2U(--i);
      InsertNode(node + k * kUnit, units - k - 1);
    }
    InsertNode(node, i);
  }
}

// The slow way, for when neither the list nor the gap can serve. It glues if that is due, then
// splits the next larger free block, and last takes units from the text area; 0 means the memory
// is full.
uint32_t TPpmdModel::AllocUnitsRare(unsigned index) {
  if (glueCount_ == 0) {
    GlueFreeBlocks();
    if (freeList_[index] != 0) return RemoveNode(index);
  }
  unsigned i = index;
  do {
    if (++i == kIndexes) {
      // Units from the top of the text area.
      const uint32_t bytes = I2U(index) * kUnit;
      --glueCount_;
      // The strict comparison keeps text_ below unitsStart_ after the units are taken.
      if (unitsStart_ - text_ > bytes) {
        unitsStart_ -= bytes;
        return unitsStart_;
      }
      return 0;
    }
  } while (freeList_[i] == 0);
  const uint32_t block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

uint32_t TPpmdModel::AllocUnits(unsigned index) {
  if (freeList_[index] != 0) return RemoveNode(index);
  const uint32_t bytes = I2U(index) * kUnit;
  if (hiUnit_ - loUnit_ >= bytes) {
    const uint32_t block = loUnit_;
    loUnit_ += bytes;
    return block;
  }
  return AllocUnitsRare(index);
}

// Contexts come from the top of the gap, state arrays from its bottom. Both ends move by whole
// units, so a gap that is not empty has room for one context.
uint32_t TPpmdModel::AllocContext() {
  if (hiUnit_ != loUnit_) return hiUnit_ -= kUnit;
  if (freeList_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

// Makes room for one unit more. Growing from 5 to 6 units moves nothing, as the block already has
// 6; from 6 to 7 the data goes to a block of 8. On 0 the old block is untouched and still in use.
uint32_t TPpmdModel::ExpandUnits(uint32_t block, uint32_t oldUnits) {
  const unsigned i0 = U2I(oldUnits), i1 = U2I(oldUnits + 1);
  if (i0 == i1) return block;
  const uint32_t moved = AllocUnits(i1);
  if (moved != 0) {
    std::memmove(mem_.get() + moved, mem_.get() + block, oldUnits * kUnit);
    InsertNode(block, i0);
  }
  return moved;
}

// Copies into a free block of the smaller size when there is one, and otherwise splits in place.
// The block may move, so the caller must store the answer.
uint32_t TPpmdModel::ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
  const unsigned i0 = U2I(oldUnits), i1 = U2I(newUnits);
  if (i0 == i1) return block;
  if (freeList_[i1] != 0) {
    const uint32_t moved = RemoveNode(i1);
    std::memmove(mem_.get() + moved, mem_.get() + block, newUnits * kUnit);
    InsertNode(block, i0);
    return moved;
  }
  SplitBlock(block, i0, i1);
  return block;
}

// ------------------------------------------------------------ the model

void TPpmdModel::Restart() {
  std::fill(freeList_, freeList_ + kIndexes, 0u);
  std::fill(freeCount_, freeCount_ + kIndexes, 0u);
  text_ = textStart_;
  hiUnit_ = text_ + size_;
  // About seven eighths of the memory, in whole units, go to contexts and states, the rest to the
  // text.
  loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kUnit * 7 * kUnit;
  glueCount_ = 0;
  orderFall_ = order_;
  // Order 8 gives -9; from order 12 on the value stays at -13.
  runLength_ = initRL_ = -static_cast<int32_t>(order_ < 12 ? order_ : 12) - 1;
  prevSuccess_ = 0;
  hiUnit_ -= kUnit;
  minContext_ = maxContext_ = hiUnit_;
  SetU32(minContext_ + 8, 0);
  // NumStats is the number of states less one, so 255 is the full alphabet. A 0 stands for a
  // single state, kept inside the context itself (OneState).
  NumStats(minContext_) = 255;
  Flags(minContext_) = 0;
  // 256 states of frequency 1, and 1 more for the escape.
  SetSummFreq(minContext_, 256 + 1);
  foundState_ = loUnit_;
  SetStats(minContext_, loUnit_);
  for (unsigned i = 0; i < 256; ++i) {
    const uint32_t s = loUnit_ + i * kState;
    Symbol(s) = static_cast<uint8_t>(i);
    Freq(s) = 1;
    SetSuccessor(s, 0);
  }
  loUnit_ += 256 / 2 * kUnit;
  for (unsigned i = 0, m = 0; m < 25; ++m) {
    while (ns2Index_[i] == m) ++i;
    // Here i is the first count past group m. For m = 0 it is 1, so half of each table value is
    // taken from kBinScale.
    for (unsigned k = 0; k < 8; ++k) binSumm_[m][k] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 1));
    for (unsigned k = 8; k < 64; k += 8) std::memcpy(binSumm_[m] + k, binSumm_[m], 8 * sizeof(uint16_t));
  }
  for (unsigned i = 0, m = 0; m < 24; ++m) {
    while (ns2Index_[i + 3] == m + 3) ++i;
    for (unsigned k = 0; k < 32; ++k) {
      see_[m][k].shift = kPeriodBits - 4;
      // The start value falls in with the group's counts: row 0 has i = 1 and begins with 2 * 1 +
      // 5 = 7 before the shift.
      see_[m][k].summ = static_cast<uint16_t>((2 * i + 5) << see_[m][k].shift);
      see_[m][k].count = 7;
    }
  }
}

// Halves the frequencies of minContext_, keeps its states in falling order and drops those that
// reach 0. States move on the way, so foundState_ is set anew on both ways out.
void TPpmdModel::Rescale() {
  const uint32_t stats = Stats(minContext_);
  uint32_t s = foundState_;
  // The found state goes first.
  for (; s != stats; s -= kState) SwapStates(s, s - kState);
  const unsigned oldNumStats = NumStats(minContext_);
  Freq(stats) = static_cast<uint8_t>(Freq(stats) + 4);
  SetSummFreq(minContext_, SummFreq(minContext_) + 4);
  unsigned escFreq = SummFreq(minContext_) - Freq(stats);
  // Away from full order the halving rounds up and a frequency of 1 stays 1. At full order 1
  // becomes 0, and the state is dropped below.
  const unsigned adder = orderFall_ != 0;
  Freq(stats) = static_cast<uint8_t>((Freq(stats) + adder) >> 1);
  unsigned sumFreq = Freq(stats);
  s = stats;
  for (unsigned i = oldNumStats; i > 0; --i) {
    s += kState;
    escFreq -= Freq(s);
    Freq(s) = static_cast<uint8_t>((Freq(s) + adder) >> 1);
    sumFreq += Freq(s);
    if (Freq(s) > Freq(s - kState)) {
      // Insertion into the order of frequencies.
      uint8_t moving[kState];
      std::memcpy(moving, mem_.get() + s, kState);
      uint32_t t = s;
      do {
        CopyState(t, t - kState);
        t -= kState;
      } while (t != stats && moving[1] > Freq(t - kState));
      std::memcpy(mem_.get() + t, moving, kState);
    }
  }
  // The states are in falling order, so those at 0 stand together at the end. Each had a frequency
  // of 1, and that 1 goes back to the escapes.
  if (Freq(s) == 0) {
    unsigned zeros = 0;
    do {
      ++zeros;
      s -= kState;
    } while (Freq(s) == 0);
    escFreq += zeros;
    NumStats(minContext_) = static_cast<uint8_t>(oldNumStats - zeros);
    if (NumStats(minContext_) == 0) {
      uint8_t one[kState];
      std::memcpy(one, mem_.get() + stats, kState);
      // One state is left, and its frequency is now weighed against the escapes, rounded up: 64
      // with 10 escapes gives (128 + 9) / 10 = 13. The dropped states are counted in escFreq, so
      // it is not 0.
      unsigned f = (2 * one[1] + escFreq - 1) / escFreq;
      if (f > kMaxFreq / 3) f = kMaxFreq / 3;
      one[1] = static_cast<uint8_t>(f);
      // Freeing writes a list node over the start of the states, which is why the survivor was
      // copied out first.
      InsertNode(stats, U2I((oldNumStats + 2) >> 1));
      Flags(minContext_) = static_cast<uint8_t>((Flags(minContext_) & 0x10) + (one[0] >= 0x40 ? 0x08 : 0));
      foundState_ = OneState(minContext_);
      std::memcpy(mem_.get() + foundState_, one, kState);
      return;
    }
    const uint32_t shrunk = ShrinkUnits(stats, (oldNumStats + 2) >> 1, (NumStats(minContext_) + 2u) >> 1);
    SetStats(minContext_, shrunk);
    uint8_t flags = Flags(minContext_) & ~0x08;
    for (uint32_t t = shrunk, i = 0; i <= NumStats(minContext_); ++i, t += kState)
      if (Symbol(t) >= 0x40) flags |= 0x08;
    Flags(minContext_) = flags;
  }
  // The escape share is halved too, rounding up: 7 becomes 4.
  SetSummFreq(minContext_, sumFreq + escFreq - (escFreq >> 1));
  Flags(minContext_) |= 0x04;
  foundState_ = Stats(minContext_);
}

// Turns a successor that is a place in the text into real contexts. It collects the states down
// the suffixes that share this successor, then makes one context for each. With `skip` the found
// state is left for the caller to link. `s1`, if not 0, is the symbol's state in the first suffix,
// already updated, and saves the search. 0 means no memory or a state not found.
uint32_t TPpmdModel::CreateSuccessors(bool skip, uint32_t s1, uint32_t c) {
  const uint32_t upBranch = Successor(foundState_);
  const uint8_t foundSymbol = Symbol(foundState_);
  uint32_t ps[kMaxOrder + 1];
  unsigned numPs = 0;
  if (!skip) ps[numPs++] = foundState_;
  while (Suffix(c) != 0) {
    c = Suffix(c);
    uint32_t s;
    if (s1 != 0) {
      s = s1;
      s1 = 0;
    } else if (NumStats(c) != 0) {
      s = Stats(c);
      for (unsigned i = 0; Symbol(s) != foundSymbol; ++i, s += kState)
        if (i == NumStats(c)) return 0;
      if (Freq(s) < kMaxFreq - 9) {
        ++Freq(s);
        SetSummFreq(c, SummFreq(c) + 1);
      }
    } else {
      s = OneState(c);
      Freq(s) = static_cast<uint8_t>(Freq(s) + (NumStats(Suffix(c)) == 0 && Freq(s) < 24));
    }
    const uint32_t successor = Successor(s);
    // This suffix already leads to another place, so the new chain hangs below the context found
    // there. With nothing collected, that context is itself the answer.
    if (successor != upBranch) {
      c = successor;
      if (numPs == 0) return c;
      break;
    }
    if (numPs == kMaxOrder + 1) return 0;
    ps[numPs++] = s;
  }
  if (numPs == 0) return c;
  if (upBranch == 0 || upBranch >= unitsStart_) return 0;
  // The text byte at the successor is the symbol that came next back then. It becomes the only
  // state of each new context, leading on to the byte after it.
  const uint8_t upSymbol = B(upBranch);
  const uint8_t flags = static_cast<uint8_t>((foundSymbol >= 0x40 ? 0x10 : 0) + (upSymbol >= 0x40 ? 0x08 : 0));
  unsigned upFreq;
  if (NumStats(c) == 0) {
    upFreq = Freq(OneState(c));
  } else {
    uint32_t s = Stats(c);
    for (unsigned i = 0; Symbol(s) != upSymbol; ++i, s += kState)
      if (i == NumStats(c)) return 0;
    const unsigned cf = Freq(s) - 1u;
    const unsigned s0 = SummFreq(c) - NumStats(c) - cf;
    if (s0 == 0 || s0 > 0xFFFF) return 0;
    // Estimates the frequency from the symbol's share in `c`: cf = 1 with s0 = 4 gives 2, cf = 9
    // with s0 = 3 gives 1 + 12 / 3 = 5.
    upFreq = 1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0));
  }
  do {
    const uint32_t c1 = AllocContext();
    if (c1 == 0) return 0;
    NumStats(c1) = 0;
    Flags(c1) = flags;
    Symbol(OneState(c1)) = upSymbol;
    Freq(OneState(c1)) = static_cast<uint8_t>(upFreq);
    SetSuccessor(OneState(c1), upBranch + 1);
    SetU32(c1 + 8, c);
    // The states are taken from the last collected to the first, so each new context can serve as
    // the suffix of the next.
    SetSuccessor(ps[--numPs], c1);
    c = c1;
  } while (numPs != 0);
  return c;
}

// Teaches the model the symbol in foundState_: its state in the suffix context is raised, its
// successor is made a real context, and the contexts from maxContext_ down to minContext_, which
// lacked the symbol, each get a state for it. Any failed allocation leaves through RestoreModel.
void TPpmdModel::UpdateModel() {
  const uint8_t foundSymbol = Symbol(foundState_);
  const unsigned foundFreq = Freq(foundState_);
  uint32_t foundSuccessor = Successor(foundState_);
  uint32_t s = 0;
  if (foundFreq < kMaxFreq / 4 && Suffix(minContext_) != 0) {
    const uint32_t c = Suffix(minContext_);
    if (NumStats(c) != 0) {
      s = Stats(c);
      if (Symbol(s) != foundSymbol) {
        unsigned i = 0;
        do {
          s += kState;
          if (++i > NumStats(c)) {
            // The suffix of a context is expected to hold every symbol the context holds. On a
            // miss nothing more is changed, and stuck_ stays set until Start.
            stuck_ = true;
            return;
          }
        } while (Symbol(s) != foundSymbol);
        if (Freq(s) >= Freq(s - kState)) {
          SwapStates(s, s - kState);
          s -= kState;
        }
      }
      if (Freq(s) < kMaxFreq - 9) {
        Freq(s) = static_cast<uint8_t>(Freq(s) + 2);
        SetSummFreq(c, SummFreq(c) + 2);
      }
    } else {
      s = OneState(c);
      if (Freq(s) < 32) ++Freq(s);
    }
  }
  const uint32_t top = maxContext_;
  // At full order no context lacks the symbol, so only the successors are made and no text is
  // written.
  if (orderFall_ == 0 && foundSuccessor != 0) {
    const uint32_t cs = CreateSuccessors(true, s, minContext_);
    if (cs == 0) {
      SetSuccessor(foundState_, 0);
      return RestoreModel(top);
    }
    SetSuccessor(foundState_, cs);
    minContext_ = maxContext_ = cs;
    return;
  }
  B(text_++) = foundSymbol;
  // The successor is the place after the symbol, where the next symbol's byte will go.
  uint32_t successor = text_;
  if (text_ >= unitsStart_) return RestoreModel(top);
  if (foundSuccessor == 0) {
    const uint32_t cs = ReduceOrder(s, minContext_);
    if (cs == 0) return RestoreModel(top);
    foundSuccessor = cs;
  } else if (foundSuccessor < unitsStart_) {
    const uint32_t cs = CreateSuccessors(false, s, minContext_);
    if (cs == 0) return RestoreModel(top);
    foundSuccessor = cs;
  }
  // Back at full order, the states added below can lead to the context itself instead of the text,
  // so the byte just written is given up if there are any to add.
  if (--orderFall_ == 0) {
    successor = foundSuccessor;
    text_ -= maxContext_ != minContext_;
  }
  const unsigned ns = NumStats(minContext_);
  const unsigned s0 = SummFreq(minContext_) - ns - foundFreq;
  const uint8_t flag = foundSymbol >= 0x40 ? 0x08 : 0;
  for (uint32_t c = maxContext_; c != minContext_; c = Suffix(c)) {
    const unsigned ns1 = NumStats(c);
    if (ns1 != 0) {
      // Two states fill a unit. With ns1 = 3 the four states fill two units, and the new one needs
      // a third.
      if ((ns1 & 1) != 0) {
        const uint32_t grown = ExpandUnits(Stats(c), (ns1 + 1) >> 1);
        if (grown == 0) return RestoreModel(c);
        SetStats(c, grown);
      }
      SetSummFreq(c, SummFreq(c) + (3 * ns1 + 1 < ns));
    } else {
      const uint32_t p = AllocUnits(0);
      if (p == 0) return RestoreModel(c);
      CopyState(p, OneState(c));
      SetStats(c, p);
      if (Freq(p) < kMaxFreq / 4 - 1)
        Freq(p) = static_cast<uint8_t>(Freq(p) * 2);
      else
        Freq(p) = kMaxFreq - 4;
      SetSummFreq(c, Freq(p) + initEsc_ + (ns > 2));
    }
    // The first frequency follows from how common the symbol was in minContext_. With foundFreq 4,
    // SummFreq 10 and s0 20, cf is 8 * 16 = 128 and sf is 30; 128 is below 180, so the state gets
    // 1 + 1 + 1 = 3.
    uint32_t cf = 2 * foundFreq * (SummFreq(c) + 6);
    const uint32_t sf = s0 + SummFreq(c);
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      SetSummFreq(c, SummFreq(c) + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      SetSummFreq(c, SummFreq(c) + cf);
    }
    const uint32_t p = Stats(c) + (ns1 + 1) * kState;
    SetSuccessor(p, successor);
    Symbol(p) = foundSymbol;
    Freq(p) = static_cast<uint8_t>(cf);
    Flags(c) |= flag;
    NumStats(c) = static_cast<uint8_t>(ns1 + 1);
  }
  maxContext_ = minContext_ = foundSuccessor;
}

// A symbol new in the contexts below: the text becomes their successor,
// down to the first context where the symbol has one.
uint32_t TPpmdModel::ReduceOrder(uint32_t s1, uint32_t c) {
  const uint8_t foundSymbol = Symbol(foundState_);
  const uint32_t start = c;
  const uint32_t upBranch = text_;
  uint32_t s = 0;
  SetSuccessor(foundState_, upBranch);
  ++orderFall_;
  for (;;) {
    if (s1 != 0) {
      c = Suffix(c);
      s = s1;
      s1 = 0;
    } else {
      // The context without a suffix is the last one; with no successor found by then, it is the
      // one to go on from.
      if (Suffix(c) == 0) return c;
      c = Suffix(c);
      if (NumStats(c) != 0) {
        s = Stats(c);
        for (unsigned i = 0; Symbol(s) != foundSymbol; ++i, s += kState)
          if (i == NumStats(c)) return 0;
        if (Freq(s) < kMaxFreq - 9) {
          Freq(s) = static_cast<uint8_t>(Freq(s) + 2);
          SetSummFreq(c, SummFreq(c) + 2);
        }
      } else {
        s = OneState(c);
        Freq(s) = static_cast<uint8_t>(Freq(s) + (Freq(s) < 32));
      }
    }
    if (Successor(s) != 0) break;
    SetSuccessor(s, upBranch);
    ++orderFall_;
  }
  // The successor is still a place in the text. CreateSuccessors works on foundState_, so that is
  // exchanged for the call and put back after it.
  if (Successor(s) <= upBranch) {
    const uint32_t found = foundState_;
    foundState_ = s;
    SetSuccessor(s, CreateSuccessors(false, 0, c));
    foundState_ = found;
  }
  // Only one order was lost, so the found state can lead straight to the context, and the byte
  // UpdateModel wrote is taken back.
  if (orderFall_ == 1 && start == maxContext_) {
    SetSuccessor(foundState_, Successor(s));
    --text_;
  }
  return Successor(s);
}

// ------------------------------------------------------------ memory full

void TPpmdModel::SpecialFreeUnit(uint32_t block) {
  // The lowest unit goes to the text area at once instead of into a list.
  if (block != unitsStart_)
    InsertNode(block, 0);
  else
    unitsStart_ += kUnit;
}

uint32_t TPpmdModel::MoveUnitsUp(uint32_t block, uint32_t units) {
  const unsigned index = U2I(units);
  // Only blocks within 16384 bytes of unitsStart_ move, and only to a higher free block, which
  // empties the low end for ExpandTextArea. With an empty list the block stays, since its offset
  // is above 0.
  if (block > unitsStart_ + (1u << 14) || block > freeList_[index]) return block;
  const uint32_t moved = RemoveNode(index);
  std::memmove(mem_.get() + moved, mem_.get() + block, units * kUnit);
  if (block != unitsStart_)
    InsertNode(block, index);
  else
    unitsStart_ += I2U(index) * kUnit;
  return moved;
}

// Fits a context to the states it has left. Scale 1 halves the frequencies, rounding up (5 becomes
// 3); scale 0 keeps them. The frequencies of states already dropped are still in SummFreq and so
// pass to the escapes.
void TPpmdModel::Refresh(uint32_t c, uint32_t oldUnits, unsigned scale) {
  unsigned i = NumStats(c);
  uint32_t s = ShrinkUnits(Stats(c), oldUnits, (i + 2) >> 1);
  SetStats(c, s);
  unsigned flags = (Flags(c) & (0x10 + 0x04 * scale)) + (Symbol(s) >= 0x40 ? 0x08 : 0);
  uint32_t escFreq = SummFreq(c) - Freq(s);
  Freq(s) = static_cast<uint8_t>((Freq(s) + scale) >> scale);
  uint32_t sumFreq = Freq(s);
  for (; i > 0; --i) {
    s += kState;
    escFreq -= Freq(s);
    Freq(s) = static_cast<uint8_t>((Freq(s) + scale) >> scale);
    sumFreq += Freq(s);
    if (Symbol(s) >= 0x40) flags |= 0x08;
  }
  SetSummFreq(c, sumFreq + ((escFreq + scale) >> scale));
  Flags(c) = static_cast<uint8_t>(flags);
}

// Drops what leads into the text (now gone) and what lies beyond the
// model's order below `c`; 0 when `c` itself goes.
uint32_t TPpmdModel::CutOff(uint32_t c, unsigned order) {
  if (NumStats(c) == 0) {
    const uint32_t s = OneState(c);
    if (Successor(s) >= unitsStart_) {
      SetSuccessor(s, order < order_ ? CutOff(Successor(s), order + 1) : 0);
      // A context whose successor was cut away just now stays up to order 9; above that it is
      // freed.
      if (Successor(s) != 0 || order <= 9) return c;
    }
    SpecialFreeUnit(c);
    return 0;
  }
  const uint32_t units = (NumStats(c) + 2u) >> 1;
  SetStats(c, MoveUnitsUp(Stats(c), units));
  const uint32_t stats = Stats(c);
  int last = NumStats(c);
  // Going from the last state to the first means that the one swapped in from the end has been
  // dealt with already.
  for (int k = last; k >= 0; --k) {
    const uint32_t s = stats + static_cast<uint32_t>(k) * kState;
    if (Successor(s) < unitsStart_) {
      const uint32_t s2 = stats + static_cast<uint32_t>(last--) * kState;
      SetSuccessor(s, 0);
      SwapStates(s, s2);
    } else {
      SetSuccessor(s, order < order_ ? CutOff(Successor(s), order + 1) : 0);
    }
  }
  // Order 0 is the root, which keeps all its states even when their successors are gone.
  if (last != NumStats(c) && order != 0) {
    NumStats(c) = static_cast<uint8_t>(last < 0 ? 0 : last);
    if (last < 0) {
      InsertNode(stats, U2I(units));
      SpecialFreeUnit(c);
      return 0;
    }
    if (last == 0) {
      Flags(c) = static_cast<uint8_t>((Flags(c) & 0x10) + (Symbol(stats) >= 0x40 ? 0x08 : 0));
      CopyState(OneState(c), stats);
      InsertNode(stats, U2I(units));
      // Cuts the frequency to about an eighth, though never to 0: 124 becomes 16, and 1 stays 1.
      Freq(OneState(c)) = static_cast<uint8_t>((Freq(OneState(c)) + 11u) >> 3);
    } else {
      Refresh(c, units, SummFreq(c) > 16u * static_cast<unsigned>(last));
    }
  }
  return c;
}

// Free blocks at the bottom of the units go back to the text.
void TPpmdModel::ExpandTextArea() {
  uint32_t count[kIndexes] = {};
  if (loUnit_ != hiUnit_) SetU32(loUnit_, 0);
  uint32_t node = unitsStart_;
  while (U32(node) == kEmptyNode) {
    const uint32_t units = U32(node + 4);
    SetU32(node, 0);
    // With these counts each list is walked only as far as its last taken block.
    ++count[U2I(units)];
    node += units * kUnit;
  }
  unitsStart_ = node;
  // The blocks just taken (their stamps now 0) leave their lists.
  for (unsigned i = 0; i < kIndexes; ++i) {
    uint32_t linkAt = 0;  // where the link to the next block is: 0, the list's head
    while (count[i] != 0) {
      const uint32_t n = linkAt == 0 ? freeList_[i] : U32(linkAt);
      if (n == 0) break;
      if (U32(n) == 0) {
        const uint32_t after = U32(n + 8);
        if (linkAt == 0)
          freeList_[i] = after;
        else
          SetU32(linkAt, after);
        --freeCount_[i];
        --count[i];
      } else {
        linkAt = n + 8;
      }
    }
  }
}

// The gap, the unwritten text area and the listed blocks count as free; text already written
// counts as used.
uint32_t TPpmdModel::UsedMemory() const {
  uint32_t freeUnits = 0;
  for (unsigned i = 0; i < kIndexes; ++i) freeUnits += freeCount_[i] * indexToUnits_[i];
  return size_ - (hiUnit_ - loUnit_) - (unitsStart_ - text_) - freeUnits * kUnit;
}

// The memory ran out while the model grew at `failedAt`: the symbol just
// added above it is taken back, and the model starts again or is cut back.
void TPpmdModel::RestoreModel(uint32_t failedAt) {
  // Giving up the text first makes UsedMemory count the whole text area as free.
  text_ = textStart_;
  uint32_t c = maxContext_;
  for (; c != failedAt; c = Suffix(c)) {
    // The new symbol is the last state of these contexts, so lowering the count takes it away.
    if (--NumStats(c) == 0) {
      const uint32_t s = Stats(c);
      Flags(c) = static_cast<uint8_t>((Flags(c) & 0x10) + (Symbol(s) >= 0x40 ? 0x08 : 0));
      CopyState(OneState(c), s);
      SpecialFreeUnit(s);
      Freq(OneState(c)) = static_cast<uint8_t>((Freq(OneState(c)) + 11u) >> 3);
    } else {
      // NumStats is already one lower, so + 3 gives the units the states took before.
      Refresh(c, (NumStats(c) + 3u) >> 1, 0);
    }
  }
  // These contexts did not get the symbol. Their escape share is raised instead, and a sum grown
  // too large is halved.
  for (; c != minContext_; c = Suffix(c)) {
    if (NumStats(c) == 0) {
      Freq(OneState(c)) = static_cast<uint8_t>(Freq(OneState(c)) - (Freq(OneState(c)) >> 1));
    } else {
      SetSummFreq(c, SummFreq(c) + 4);
      if (SummFreq(c) > 128u + 4u * NumStats(c)) Refresh(c, (NumStats(c) + 2u) >> 1, 1);
    }
  }
  // With less than half the memory in use, the model starts again under either method.
  if (restoreMethod_ == kRestart || UsedMemory() < (size_ >> 1)) {
    Restart();
  } else {
    while (Suffix(maxContext_) != 0) maxContext_ = Suffix(maxContext_);
    do {
      CutOff(maxContext_, 0);
      ExpandTextArea();
    } while (UsedMemory() > 3 * (size_ >> 2));
    // Makes the next call of AllocUnitsRare glue the blocks freed here.
    glueCount_ = 0;
    orderFall_ = order_;
  }
  minContext_ = maxContext_;
}

void TPpmdModel::NextContext() {
  const uint32_t c = Successor(foundState_);
  // At full order with a real context ahead there is nothing to add, and the model just moves
  // there.
  if (orderFall_ == 0 && c >= unitsStart_)
    minContext_ = maxContext_ = c;
  else
    UpdateModel();
}

// For a state other than the first, which foundState_ must already name. Without a swap its
// frequency is no higher than its neighbour's, so the limit needs checking only after one.
void TPpmdModel::Update1(uint32_t s) {
  Freq(s) = static_cast<uint8_t>(Freq(s) + 4);
  SetSummFreq(minContext_, SummFreq(minContext_) + 4);
  if (Freq(s) > Freq(s - kState)) {
    SwapStates(s, s - kState);
    foundState_ = s - kState;
    if (Freq(foundState_) > kMaxFreq) Rescale();
  }
  NextContext();
}

void TPpmdModel::Update1First() {
  prevSuccess_ = 2 * Freq(foundState_) >= SummFreq(minContext_);
  runLength_ += prevSuccess_;
  SetSummFreq(minContext_, SummFreq(minContext_) + 4);
  Freq(foundState_) = static_cast<uint8_t>(Freq(foundState_) + 4);
  if (Freq(foundState_) > kMaxFreq) Rescale();
  NextContext();
}

// For a symbol found after an escape. The contexts passed over lack it, so this goes to
// UpdateModel without trying the quick way.
void TPpmdModel::Update2() {
  Freq(foundState_) = static_cast<uint8_t>(Freq(foundState_) + 4);
  SetSummFreq(minContext_, SummFreq(minContext_) + 4);
  if (Freq(foundState_) > kMaxFreq) Rescale();
  runLength_ = initRL_;
  UpdateModel();
}

void TPpmdModel::UpdateBin() {
  // A single state has no sum to keep in step and is not rescaled; its frequency just stops at
  // 196.
  Freq(foundState_) = static_cast<uint8_t>(Freq(foundState_) + (Freq(foundState_) < 196));
  prevSuccess_ = 1;
  ++runLength_;
  NextContext();
}

TPpmdModel::TSee* TPpmdModel::EscapeSee(unsigned masked, uint32_t& escFreq) {
  const unsigned ns = NumStats(minContext_);
  if (ns == 0xFF) {
    escFreq = 1;
    return &dummySee_;
  }
  // One symbol more than the first (ns = 1) gives row 0, ns = 254 gives row 23. The two tests add
  // up to 3 to the flags 0x04, 0x08 and 0x10, so the column is at most 31. The suffix is read
  // here, and the root, which has none, has left above with ns 255.
  TSee* see = &see_[ns2Index_[ns + 2] - 3][(SummFreq(minContext_) > 11 * (ns + 1)) +
                                           2 * (2 * ns < NumStats(Suffix(minContext_)) + masked) +
                                           Flags(minContext_)];
  escFreq = see->Mean();
  return see;
}

}  // namespace zipmethods
