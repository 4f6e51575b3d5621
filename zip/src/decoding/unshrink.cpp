// Shrunk (method 1): LZW. Codes start 9 bits wide; code 256 escapes to a
// control code: 1 widens the codes by one bit (13 at most), 2 clears the
// dictionary partially (every string that is no other string's prefix).
// New strings take the lowest free code, so after a partial clear the codes
// in use need not be contiguous.
#include <algorithm>
#include <new>

#include "decoding/legacy.h"
#include "decoding/legacy_io.h"

namespace zipcomp {

namespace {

constexpr uint32_t kEscape = 256;
constexpr uint32_t kFirstFree = 257;
constexpr uint32_t kCodeLimit = 8192;  // 13 bits
constexpr uint32_t kMaxCodeSize = 13;
constexpr int16_t kUnused = -1;

// The dictionary and the string stack, laid out in the window buffer.
struct TShrinkTables {
  int16_t prefix[kCodeLimit + 1];  // kUnused: the code holds no string
  uint8_t suffix[kCodeLimit];
  uint8_t stack[kCodeLimit];
};
static_assert(sizeof(TShrinkTables) <= kWindowBufferSize, "the tables live in the window buffer");

class TUnshrinker {
 public:
  explicit TUnshrinker(TDecodePipeline& pipeline)
      : pipeline_(pipeline),
        bits_(pipeline),
        t_(*new (pipeline.Window()) TShrinkTables),
        left_(pipeline.UncompressedLeft()) {}

  void Run();
  int64_t Left() const { return left_; }

 private:
  // The next code, false when the data has no whole code left.
  bool NextCode(uint32_t& code) {
    if (!bits_.Have(codeSize_)) return false;
    code = bits_.Read(codeSize_);
    return true;
  }
  void PartialClear();
  void NextFree() {
    while (free_ < kCodeLimit && t_.prefix[free_] != kUnused) ++free_;
  }
  // Writes the stacked string, last pushed first; false once the entry's
  // size is reached.
  bool Emit(uint32_t depth);

  TDecodePipeline& pipeline_;
  TLegacyBits bits_;
  TShrinkTables& t_;
  int64_t left_;
  uint32_t codeSize_ = 9;
  uint32_t free_ = kFirstFree;
  uint32_t top_ = kFirstFree;  // above the highest code given out
};

bool TUnshrinker::Emit(uint32_t depth) {
  while (depth > 0 && left_ > 0) {
    pipeline_.PutByte(t_.stack[--depth]);
    --left_;
  }
  return left_ > 0;
}

void TUnshrinker::PartialClear() {
  // A string that is some other string's prefix stays; the leaves go. The
  // whole table is scanned: after an earlier clear, codes above the free
  // one may be in use.
  // Codes from top_ up were never given out.
  bool isPrefix[kCodeLimit] = {};
  for (uint32_t c = kFirstFree; c < top_; ++c) {
    const int16_t p = t_.prefix[c];
    if (p != kUnused && static_cast<uint32_t>(p) >= kFirstFree) isPrefix[p] = true;
  }
  uint32_t top = kFirstFree;
  for (uint32_t c = kFirstFree; c < top_; ++c) {
    if (!isPrefix[c])
      t_.prefix[c] = kUnused;
    else
      top = c + 1;
  }
  top_ = top;
  free_ = kFirstFree;
  NextFree();
}

void TUnshrinker::Run() {
  for (uint32_t c = 0; c < 256; ++c) {
    t_.prefix[c] = 0;
    t_.suffix[c] = static_cast<uint8_t>(c);
  }
  for (uint32_t c = 256; c <= kCodeLimit; ++c) t_.prefix[c] = kUnused;
  for (uint32_t c = 256; c < kCodeLimit; ++c) t_.suffix[c] = 0;

  uint32_t code;
  if (left_ <= 0 || !NextCode(code)) return;
  // A first code above 255 cannot come from a sound stream; its low byte
  // is taken, and what follows decides.
  uint8_t lastChar = static_cast<uint8_t>(code);
  uint32_t previous = code;
  pipeline_.PutByte(lastChar);
  --left_;

  while (left_ > 0) {
    if (!NextCode(code)) break;
    while (code == kEscape) {
      uint32_t control;
      if (!NextCode(control)) return;
      if (control == 1) {
        if (++codeSize_ > kMaxCodeSize) throw ELegacyDataError();
      } else if (control == 2) {
        PartialClear();
      }
      if (!NextCode(code)) return;
    }
    const uint32_t incoming = code;
    uint32_t depth = 0;
    // A code not yet defined is the one being defined now: the previous
    // string followed by its own first character. A chain that keeps
    // returning to the previous code (only damaged data makes one) runs
    // into the end of the stack.
    while (code >= kFirstFree) {
      if (depth == kCodeLimit) throw ELegacyDataError();
      if (t_.prefix[code] == kUnused) {
        t_.stack[depth++] = lastChar;
        code = previous;
      } else {
        t_.stack[depth++] = t_.suffix[code];
        code = static_cast<uint32_t>(t_.prefix[code]);
      }
    }
    if (depth == kCodeLimit) throw ELegacyDataError();
    lastChar = t_.suffix[code];
    t_.stack[depth++] = lastChar;
    if (!Emit(depth)) break;
    if (free_ < kCodeLimit) {
      t_.prefix[free_] = static_cast<int16_t>(previous);
      t_.suffix[free_] = lastChar;
      top_ = std::max(top_, free_ + 1);
      ++free_;
      NextFree();
    }
    previous = incoming;
  }
}

}  // namespace

void Unshrink(TDecodePipeline& pipeline) {
  TUnshrinker u(pipeline);
  u.Run();
  pipeline.SetUncompressedLeft(u.Left());
}

}  // namespace zipcomp
