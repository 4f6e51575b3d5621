// Buffered standard output for long listings: text is gathered in a large
// buffer and written in big pieces, never flushed per line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace zipextract {

class Output {
 public:
  explicit Output(std::FILE* file, size_t capacity = 1 << 20);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Char(char c) {
    if (used_ == capacity_) Flush();
    buffer_[used_++] = c;
  }
  void Text(const char* s, size_t n);
  void Text(const std::string& s) { Text(s.data(), s.size()); }
  void Decimal(uint64_t v);
  // Exactly `digits` digits, zero-padded.
  void Padded(uint32_t v, int digits);
  void Hex8(uint32_t v);
  // UTF-16 as UTF-8, with `from` characters shown as `to`.
  void Utf8(const platform::WideString& s, char16_t from = 0, char16_t to = 0);
  void Flush();

 private:
  // Units [begin, end) of s; they fit the buffer once it is flushed.
  void Utf8Piece(const platform::WideString& s, size_t begin, size_t end, char16_t from, char16_t to);
  void Reserve(size_t n) {
    if (capacity_ - used_ < n) Flush();
  }

  std::FILE* file_;
  char* buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

}  // namespace zipextract
