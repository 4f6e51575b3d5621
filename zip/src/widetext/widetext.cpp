#include "widetext/widetext.h"

namespace zipcomp {
namespace widetext {

size_t LastBackslash(const WideString& path) { return path.rfind(kBackslash); }

WideString FileNamePart(const WideString& path) {
  const size_t slash = LastBackslash(path);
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
  if (dot == WideString::npos || dot < NameStart(path)) return path + ext;
  return path.substr(0, dot) + ext;
}

WideString FileExt(const WideString& path) {
  const size_t dot = path.rfind(u'.');
  if (dot == WideString::npos || dot < NameStart(path)) return WideString();
  return path.substr(dot);
}

WideString PathStem(const WideString& path) {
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

}  // namespace widetext
}  // namespace zipcomp
