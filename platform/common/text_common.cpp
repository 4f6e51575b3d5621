// Portable pieces of the text layer: strict UTF-8, ASCII widening, formatting.
#include <cstdio>

#include "platform/text.h"

namespace platform {

// Every "%d" in the pattern receives the same value, so "%d of %d" with 3 gives "3 of 3". Other
// characters are copied as they stand, "%%" included. Looking at p[1] stays inside the string,
// since at worst it is the terminating zero.
std::string FormatInt(const char* pattern, long long value) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      out += std::to_string(value);
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

WideString Widen(const char* ascii) {
  WideString out;
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended where char is
  // signed: 0xE9 becomes U+00E9, not U+FFE9.
  for (; *ascii; ++ascii) out += static_cast<char16_t>(static_cast<unsigned char>(*ascii));
  return out;
}

// On malformed input the result is false and out is empty, never a partial text. Empty input
// succeeds with an empty out.
bool Utf8ToWide(const ByteString& utf8, WideString& out) {
  out.clear();
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    int extra;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      out.clear();
      return false;
    }
    // i + extra is the index of the sequence's last byte; checking it here keeps the loop below
    // within the input.
    if (i + static_cast<size_t>(extra) >= n) {  // truncated sequence
      out.clear();
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      unsigned t = s[i + k];
      if ((t & 0xC0) != 0x80) {
        out.clear();
        return false;
      }
      cp = (cp << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // The bytes C0 80 decode to 0, below the 0x80 a two-byte form must reach, so they are refused.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.clear();
      return false;
    }
    // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += extra + 1;
  }
  return true;
}

// Unlike Utf8ToWide this cannot report bad input: an unpaired surrogate is replaced, so such text
// does not survive a round trip.
ByteString WideToUtf8(const WideString& wide) {
  ByteString out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      // The low half is already part of cp; without this step it would be written again as U+FFFD.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // U+4E2D becomes E4 B8 AD.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace platform
