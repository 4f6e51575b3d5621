#include "uninstall_rules.h"

namespace uninstall {

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Every segment of a relative path is a plain name.
bool PlainSegments(const WideString& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const WideString segment = path.substr(start, end - start);
    if (segment.empty() || segment == u"." || segment == u"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool IsSafeRecordPath(const WideString& path) {
  if (path.empty() || IsSeparator(path.front())) return false;
  for (char16_t c : path) {
    if (c < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|')
      return false;
  }
  return PlainSegments(path);
}

bool IsInsideFolder(const WideString& folder, const WideString& path) {
  if (folder.empty() || !IsSeparator(folder.back()) || path.size() <= folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    if (IsSeparator(folder[i]) && IsSeparator(path[i])) continue;
    if (Lower(folder[i]) != Lower(path[i])) return false;
  }
  return PlainSegments(path.substr(folder.size()));
}

bool ParseRecordTime(const WideString& text, long long& value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) ++i;
  if (i == text.size() || text.size() - i > 10) return false;
  long long result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    result = result * 10 + (text[i] - u'0');
  }
  value = negative ? -result : result;
  return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace uninstall
