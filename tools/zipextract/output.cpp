#include "output.h"

#include <cstring>

namespace zipextract {

Output::Output(std::FILE* file, size_t capacity) : file_(file), buffer_(new char[capacity]), capacity_(capacity) {}

Output::~Output() {
  Flush();
  delete[] buffer_;
}

void Output::Flush() {
  if (used_ > 0) std::fwrite(buffer_, 1, used_, file_);
  used_ = 0;
}

void Output::Text(const char* s, size_t n) {
  while (n > 0) {
    if (used_ == capacity_) Flush();
    const size_t take = n < capacity_ - used_ ? n : capacity_ - used_;
    std::memcpy(buffer_ + used_, s, take);
    used_ += take;
    s += take;
    n -= take;
  }
}

void Output::Decimal(uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  Reserve(static_cast<size_t>(n));
  while (n > 0) buffer_[used_++] = digits[--n];
}

void Output::Padded(uint32_t v, int digits) {
  Reserve(static_cast<size_t>(digits));
  for (int i = digits - 1; i >= 0; --i) {
    buffer_[used_ + static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  used_ += static_cast<size_t>(digits);
}

void Output::Hex8(uint32_t v) {
  static const char kHex[] = "0123456789abcdef";
  Reserve(8);
  for (int i = 7; i >= 0; --i) {
    buffer_[used_ + static_cast<size_t>(i)] = kHex[v & 0xF];
    v >>= 4;
  }
  used_ += 8;
}

void Output::Utf8(const platform::WideString& s, char16_t from, char16_t to) {
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c < 0x80) {
      Char(c == from ? static_cast<char>(to) : static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    Reserve(4);
    if (c < 0x800) {
      buffer_[used_++] = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      buffer_[used_++] = static_cast<char>(0xE0 | (c >> 12));
      buffer_[used_++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      buffer_[used_++] = static_cast<char>(0xF0 | (c >> 18));
      buffer_[used_++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buffer_[used_++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    buffer_[used_++] = static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace zipextract
