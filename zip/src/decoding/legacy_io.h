// What the three legacy decoders share: the bit reader over the pipeline's
// ReadByte, and the circular history window of Reduced and Imploded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoding/pipeline.h"

namespace zipcomp {

// Compressed data that cannot be decoded. Raised by the legacy decoders
// only, and caught by the pipeline, for which it ends the entry.
class ELegacyDataError {};

// Bits least-significant first. Once the entry's compressed bytes are used
// up it delivers zero bits and counts how many of them were taken.
class TLegacyBits {
 public:
  explicit TLegacyBits(TDecodePipeline& pipeline) : pipeline_(pipeline) {}

  // The next n bits (n up to 24) without taking them.
  uint32_t Peek(uint32_t n) {
    if (count_ < n) Fill();
    return buffer_ & ((1u << n) - 1);
  }
  void Drop(uint32_t n) {
    if (n > count_) {
      overrun_ += n - count_;
      buffer_ = 0;
      count_ = 0;
      return;
    }
    buffer_ >>= n;
    count_ -= n;
  }
  uint32_t Read(uint32_t n) {
    const uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  // True when n more bits come from the data itself.
  bool Have(uint32_t n) {
    if (count_ < n) Fill();
    return count_ >= n;
  }
  // Zero bits taken past the end of the data.
  uint32_t Overrun() const { return overrun_; }

 private:
  void Fill() {
    while (count_ <= 24 && !exhausted_) {
      uint16_t b;
      if (pipeline_.ReadByte(b) == 0) {
        exhausted_ = true;
        break;
      }
      buffer_ |= static_cast<uint32_t>(b) << count_;
      count_ += 8;
    }
  }

  TDecodePipeline& pipeline_;
  uint32_t buffer_ = 0;
  uint32_t count_ = 0;
  uint32_t overrun_ = 0;
  bool exhausted_ = false;
};

// The history of Reduced and Imploded: a circular window of `Size` bytes in
// the pipeline's window buffer. A full window goes to the output buffer, and
// so does what is left at the end (Finish). Every byte counts the entry's
// output down; a copy is cut where that count reaches 0.
template <uint32_t Size>
class THistoryWindow {
  static_assert((Size & (Size - 1)) == 0 && Size <= kWindowBufferSize, "a power of two inside the window buffer");

 public:
  THistoryWindow(TDecodePipeline& pipeline, uint8_t* window)
      : pipeline_(pipeline), window_(window), left_(pipeline.UncompressedLeft()) {}

  int64_t Left() const { return left_; }

  void Literal(uint8_t b) {
    window_[pos_] = b;
    --left_;
    ++produced_;
    if (++pos_ == Size) Drain();
  }

  // `length` bytes from `distance` back (1 to Size / 2). A source before the
  // first byte of the data reads as zeros.
  void Copy(uint32_t distance, uint64_t length) {
    if (length > static_cast<uint64_t>(left_)) length = static_cast<uint64_t>(left_);
    left_ -= static_cast<int64_t>(length);
    while (length > 0) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, Size - pos_));
      if (distance > produced_) {
        n = static_cast<uint32_t>(std::min<uint64_t>(n, distance - produced_));
        std::memset(window_ + pos_, 0, n);
      } else {
        const uint32_t from = (pos_ - distance) & (Size - 1);
        n = std::min(n, Size - from);
        if (from + n <= pos_ || pos_ + n <= from) {
          std::memcpy(window_ + pos_, window_ + from, n);
        } else {
          // Overlapping: forward, byte by byte, so that a short distance
          // repeats what the copy itself has just written.
          for (uint32_t i = 0; i < n; ++i) window_[pos_ + i] = window_[from + i];
        }
      }
      pos_ += n;
      produced_ += n;
      length -= n;
      if (pos_ == Size) Drain();
    }
  }

  void Finish() {
    Drain();
    pipeline_.SetUncompressedLeft(left_);
  }

 private:
  void Drain() {
    for (uint32_t i = 0; i < pos_; ++i) pipeline_.PutByte(window_[i]);
    pos_ = 0;
  }

  TDecodePipeline& pipeline_;
  uint8_t* window_;
  int64_t left_;
  uint32_t pos_ = 0;
  uint64_t produced_ = 0;
};

}  // namespace zipcomp
