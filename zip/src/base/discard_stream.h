// An output stream that keeps nothing: it takes every byte, counts it and
// moves its position. Testing an archive decodes every entry through the
// same pipeline into one of these, so that nothing reaches the disk.
#pragma once

#include <algorithm>

#include "base/streams.h"

namespace zipcomp {

class TDiscardStream final : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    if (count <= 0) return 0;
    position_ += count;
    size_ = std::max(size_, position_);
    return count;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : size_;
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
  }
  int64_t Size() override { return size_; }
  // Any size is taken: nothing is reserved for it.
  bool SetSize(int64_t size) override {
    size_ = std::max<int64_t>(size, 0);
    return true;
  }

 private:
  int64_t position_ = 0;
  int64_t size_ = 0;
};

}  // namespace zipcomp
