// Little-endian fields out of a buffer, bounds-checked. A field that does
// not lie wholly inside the buffer reads as 0 and marks the reader as having
// overrun, so untrusted bytes can be decoded without a check at every step
// and never outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipcomp {

class LeReader {
 public:
  LeReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Size() const { return size_; }
  bool Has(size_t offset, size_t width) const { return offset <= size_ && width <= size_ - offset; }
  // True once any field was asked for outside the buffer.
  bool Overrun() const { return overrun_; }

  uint8_t U8(size_t offset) const { return static_cast<uint8_t>(Field(offset, 1)); }
  uint16_t U16(size_t offset) const { return static_cast<uint16_t>(Field(offset, 2)); }
  uint32_t U32(size_t offset) const { return static_cast<uint32_t>(Field(offset, 4)); }
  uint64_t U64(size_t offset) const { return Field(offset, 8); }
  // The bytes from offset on; nullptr when offset lies past the end.
  const uint8_t* At(size_t offset) const { return offset <= size_ ? data_ + offset : nullptr; }

 private:
  uint64_t Field(size_t offset, size_t width) const {
    if (!Has(offset, width)) {
      overrun_ = true;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = width; i-- > 0;) v = (v << 8) | data_[offset + i];
    return v;
  }

  const uint8_t* data_;
  size_t size_;
  mutable bool overrun_ = false;
};

}  // namespace zipcomp
