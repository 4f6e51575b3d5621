// Text services on POSIX: code pages follow the locale, conversions go
// through iconv, case rules through the C library's wide functions.
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/text.h"

namespace platform {
namespace {

std::string LocaleName() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

bool Contains(std::string haystack, const char* needle) {
  for (auto& c : haystack) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return haystack.find(needle) != std::string::npos;
}

const char* IconvName(unsigned codePage) {
  switch (codePage) {
    case 936: return "GBK";
    case 950: return "BIG5";
    case 437: return "CP437";
    default: return "CP1252";
  }
}

// Converts with iconv; an unconvertible or malformed input byte becomes
// `fallback` in the output, as the system's conversions put their default
// character in.
// Opening a converter costs far more than converting one entry name, and a
// catalogue converts thousands: keep one per direction and thread.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& kv : open_) iconv_close(kv.second);
  }
  iconv_t Get(const char* from, const char* to) {
    auto key = std::make_pair(std::string(from), std::string(to));
    auto it = open_.find(key);
    if (it != open_.end()) {
      iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
      return it->second;
    }
    iconv_t cd = iconv_open(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1)) open_.emplace(key, cd);
    return cd;
  }

 private:
  std::map<std::pair<std::string, std::string>, iconv_t> open_;
};

std::string Convert(const std::string& in, const char* from, const char* to,
                    const std::string& fallback, size_t fromStep) {
  thread_local ConverterCache cache;
  iconv_t cd = cache.Get(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out;
  std::string buf(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char* dst = &buf[0];
    size_t dstLeft = buf.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf.data(), buf.size() - dstLeft);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip one unit of input and put the default in.
      out += fallback;
      size_t step = srcLeft < fromStep ? srcLeft : fromStep;
      src += step;
      srcLeft -= step;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string ToUtf16Bytes(const WideString& w) {
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
}

WideString FromUtf16Bytes(const std::string& b) {
  WideString w(b.size() / 2, u'\0');
  std::memcpy(&w[0], b.data(), w.size() * 2);
  return w;
}

locale_t Utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

unsigned AnsiCodePage() {
  std::string name = LocaleName();
  if (Contains(name, "GBK") || Contains(name, "GB2312") || Contains(name, "GB18030")) return 936;
  if (Contains(name, "BIG5")) return 950;
  return 1252;
}

unsigned OemCodePage() {
  unsigned ansi = AnsiCodePage();
  return ansi == 1252 ? 437 : ansi;
}

WideString AnsiToWide(const ByteString& ansi) {
  return FromUtf16Bytes(Convert(ansi, IconvName(AnsiCodePage()), "UTF-16LE", std::string("\x3F\0", 2), 1));
}

ByteString WideToAnsi(const WideString& wide) {
  return Convert(ToUtf16Bytes(wide), "UTF-16LE", IconvName(AnsiCodePage()), "?", 2);
}

ByteString ConvertOemToAnsi(const ByteString& oem) {
  std::string wide = Convert(oem, IconvName(OemCodePage()), "UTF-16LE", std::string("\x3F\0", 2), 1);
  return Convert(wide, "UTF-16LE", IconvName(AnsiCodePage()), "?", 2);
}

ByteString ConvertAnsiToOem(const ByteString& ansi) {
  std::string wide = Convert(ansi, IconvName(AnsiCodePage()), "UTF-16LE", std::string("\x3F\0", 2), 1);
  return Convert(wide, "UTF-16LE", IconvName(OemCodePage()), "?", 2);
}

WideString UpperCase(const WideString& s) {
  WideString out(s);
  locale_t loc = Utf8Locale();
  for (auto& c : out) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    c = static_cast<char16_t>(towupper_l(static_cast<wint_t>(c), loc));
  }
  return out;
}

int CompareTextIgnoreCase(const WideString& a, const WideString& b) {
  // Unit by unit, without upper-cased copies: sorting a catalogue by name
  // compares each name many times.
  locale_t loc = Utf8Locale();
  auto fold = [loc](char16_t c) -> char16_t {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    return static_cast<char16_t>(towupper_l(static_cast<wint_t>(c), loc));
  };
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace platform
