// The component's wide path and text helpers: name and folder parts,
// extensions, caseless comparison, lenient UTF-8.
#include "widetext/widetext.h"

namespace zipcomp {
namespace widetext {

size_t LastBackslash(const WideString& path) { return path.rfind(kBackslash); }

WideString FileNamePart(const WideString& path) {
  const size_t slash = LastBackslash(path);
  // A path that ends in a backslash gives an empty name: substr may start at the very end of the
  // string.
  return slash == WideString::npos ? path : path.substr(slash + 1);
}

WideString DirectoryPart(const WideString& path) {
  const size_t slash = LastBackslash(path);
  return slash == WideString::npos ? WideString() : path.substr(0, slash + 1);
}

namespace {
// Start of the file-name part.
size_t NameStart(const WideString& path) {
  const size_t slash = LastBackslash(path);
  return slash == WideString::npos ? 0 : slash + 1;
}
}  // namespace

WideString ChangeFileExt(const WideString& path, const WideString& ext) {
  const size_t dot = path.rfind(u'.');
  // A dot before the name part belongs to a folder: in "a.b\c" the dot is at 1 and the name starts
  // at 4, so ext is appended.
  if (dot == WideString::npos || dot < NameStart(path)) return path + ext;
  return path.substr(0, dot) + ext;
}

WideString FileExt(const WideString& path) {
  const size_t dot = path.rfind(u'.');
  // A name that starts with its only dot, such as ".cfg", is all extension.
  if (dot == WideString::npos || dot < NameStart(path)) return WideString();
  return path.substr(dot);
}

WideString PathStem(const WideString& path) {
  // Searching from the name's start passes over dots in folders; "d.1\x.tar.gz" gives "d.1\x",
  // where ChangeFileExt would cut at the last dot.
  const size_t dot = path.find(u'.', NameStart(path));
  return dot == WideString::npos ? path : path.substr(0, dot);
}

void ReplaceAll(WideString& s, char16_t from, char16_t to) {
  for (auto& c : s)
    if (c == from) c = to;
}

bool SameTextIgnoreCase(const WideString& a, const WideString& b) {
  return platform::CompareTextIgnoreCase(a, b) == 0;
}

WideString Utf8ToWideLenient(const uint8_t* bytes, size_t length) {
  constexpr char16_t kReplacement = 0xFFFD;
  WideString out;
  // Enough for any input: a sequence never gives more UTF-16 units than it has bytes.
  out.reserve(length);
  size_t i = 0;
  while (i < length) {
    const uint8_t b = bytes[i];
    size_t extra = 0;
    // `least` is the smallest value that needs this many bytes; a smaller result is an overlong
    // form.
    uint32_t c = 0, least = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, least = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the input fails here, before any byte past it is read.
    bool ok = i + extra < length;
    for (size_t k = 1; ok && k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (bytes[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not
    // characters.
    if (!ok || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(kReplacement);
      // Only the lead byte is given up, so the bytes after it are looked at afresh: C3 41 gives
      // U+FFFD, then "A".
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200: the pair D83D DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return out;
}

}  // namespace widetext
}  // namespace zipcomp
