// Buffered standard output for long listings: text is gathered in a large
// buffer and written in big pieces, never flushed per line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/text.h"

namespace zipextract {

class Output {
 public:
  // 64 KiB: big enough that writing costs a system call per few hundred
  // lines, small enough not to weigh on a listing's memory.
  explicit Output(std::FILE* file, size_t capacity = 1 << 16);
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
  // UTF-16 as UTF-8, with `from` characters shown as `to`. Control
  // characters are shown, never sent: C0 controls and DEL as ^X (^J for a
  // line feed, ^[ for escape), C1 controls as \x80 to \x9f, so that a stored
  // name can neither forge a line or a column nor drive the terminal.
  void Utf8(const platform::WideString& s, char16_t from = 0, char16_t to = 0);
  // What is gathered so far, taken out (for an Output over no file).
  std::string Take() {
    std::string s(buffer_, used_);
    used_ = 0;
    return s;
  }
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

// A stored name as zipextract shows it anywhere: "/" separators, control
// characters escaped as Output::Utf8 does.
std::string ShownName(const platform::WideString& name);

}  // namespace zipextract
