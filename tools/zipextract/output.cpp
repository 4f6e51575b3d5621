// The buffered standard output of zipextract's listings.
#include "output.h"

#include <cstring>

namespace zipextract {

Output::Output(std::FILE* file, size_t capacity) : file_(file), buffer_(new char[capacity]), capacity_(capacity) {}

Output::~Output() {
  Flush();
  delete[] buffer_;
}

void Output::Flush() {
  if (used_ > 0 && file_ != nullptr) std::fwrite(buffer_, 1, used_, file_);
  used_ = 0;
}

void Output::Text(const char* s, size_t n) {
  while (n > 0) {
    if (used_ == capacity_) Flush();
    // Takes what fits, so a text longer than the whole buffer passes through in several rounds.
    const size_t take = n < capacity_ - used_ ? n : capacity_ - used_;
    std::memcpy(buffer_ + used_, s, take);
    used_ += take;
    s += take;
    n -= take;
  }
}

void Output::Decimal(uint64_t v) {
  // The largest 64-bit value has 20 digits; they come out lowest first and are copied back in
  // reverse. The do loop makes 0 print as one digit.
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
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // Digits are filled from the right, two at a time: 2025 in 4 digits stores 25, then 20. Higher
  // digits that do not fit the width are dropped.
  Reserve(static_cast<size_t>(digits));
  char* end = buffer_ + used_ + digits;
  char* p = end;
  for (int left = digits; left > 0;) {
    if (left >= 2) {
      const uint32_t pair = v % 100;
      v /= 100;
      p -= 2;
      p[0] = kPairs[2 * pair];
      p[1] = kPairs[2 * pair + 1];
      left -= 2;
    } else {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
      --left;
    }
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
  // In pieces that surely fit the buffer (a UTF-16 unit needs at most 4
  // bytes, escaped or not, a pair 4 for its 2 units), never splitting a pair.
  const size_t piece = capacity_ / 4;
  for (size_t start = 0; start < s.size();) {
    size_t end = s.size() - start > piece ? start + piece : s.size();
    // Stepping back one unit still has to leave some progress, so a piece needs at least two
    // units; the default buffer gives 16384.
    if (end < s.size() && s[end - 1] >= 0xD800 && s[end - 1] <= 0xDBFF) --end;
    Utf8Piece(s, start, end, from, to);
    start = end;
  }
}

void Output::Utf8Piece(const platform::WideString& s, size_t begin, size_t n, char16_t from, char16_t to) {
  Reserve(4 * (n - begin));
  char* out = buffer_ + used_;
  for (size_t i = begin; i < n; ++i) {
    uint32_t c = s[i];
    if (c == from) {
      *out++ = static_cast<char>(to);
      continue;
    }
    // Flipping bit 6 gives the caret letter: 0x0A becomes J, and 0x7F becomes a question mark.
    if (c < 0x20 || c == 0x7F) {
      *out++ = '^';
      *out++ = static_cast<char>(c ^ 0x40);
      continue;
    }
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
      continue;
    }
    if (c <= 0x9F) {
      static const char kHex[] = "0123456789abcdef";
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0xF];
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  used_ = static_cast<size_t>(out - buffer_);
}

std::string ShownName(const platform::WideString& name) {
  std::string shown;
  // Four bytes per unit cover the worst case, so nothing is flushed away; the extra 4 keep the
  // buffer from being empty for an empty name.
  Output out(nullptr, 4 * name.size() + 4);
  out.Utf8(name, u'\\', u'/');
  return out.Take();
}

}  // namespace zipextract
