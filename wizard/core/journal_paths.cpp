// The names and paths the journal's parts share (journal_paths.h).
#include "journal_paths.h"

#include <string>

#include "platform/guarded_folder.h"

namespace wizard {
namespace journal {

namespace {

bool IsLetterOrDigit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

}  // namespace

// Checks only the given stretch, so a longer name passes too; callers that need an exact length
// compare the size themselves.
bool HasRandomPart(const WideString& name, size_t from, size_t length) {
  if (name.size() < from + length) return false;
  for (size_t i = from; i < from + length; ++i) {
    if (!IsLetterOrDigit(name[i])) return false;
  }
  return true;
}

WideString NameKey(const WideString& name) {
#ifdef _WIN32
  return platform::UpperCase(name);
#else
  return name;
#endif
}

bool SameFolder(const WideString& a, const WideString& b) { return NameKey(a) == NameKey(b); }

// The root "\" and a drive root such as "C:\" keep their backslash: a bare "C:" would mean the
// drive's current folder.
WideString StripTrailingSeparators(WideString path) {
  while (path.size() > 1 && path.back() == u'\\' && !(path.size() == 3 && path[1] == u':')) path.pop_back();
  return path;
}

void SplitLast(const WideString& path, WideString& parent, WideString& leaf) {
  const size_t at = path.rfind(u'\\');
  if (at == WideString::npos) {
    parent.clear();
    leaf = path;
  } else {
    parent = path.substr(0, at);
    leaf = path.substr(at + 1);
  }
}

WideString ParentOf(const WideString& path) {
  WideString parent, leaf;
  SplitLast(path, parent, leaf);
  if (parent.empty()) return u"\\";
  // "C:\a" splits into "C:" and "a"; the backslash goes back on so that the result is the drive's
  // root.
  if (parent.size() == 2 && parent[1] == u':') parent += u"\\";
  return parent;
}

bool IsRelativePath(const WideString& path, bool emptyAllowed) {
  if (path.empty()) return emptyAllowed;
  size_t from = 0;
  for (;;) {
    size_t end = path.find(u'\\', from);
    if (end == WideString::npos) end = path.size();
    const WideString part = path.substr(from, end - from);
    // A doubled or trailing backslash gives an empty part, which is put to this check like the
    // others: "a\" yields "a", then "".
    if (!platform::IsPlainName(part)) return false;
    if (end == path.size()) return true;
    from = end + 1;
  }
}

bool IsInside(const WideString& relative, const WideString& folderName) {
  // Without this, an empty relative path would match an empty folder name.
  if (folderName.empty()) return false;
  // The whole first level is compared, so "ab\c" is not inside "a".
  const WideString first = relative.substr(0, relative.find(u'\\'));
  return NameKey(first) == NameKey(folderName);
}

WideString AsideName(uint32_t n) {
  const std::string digits = std::to_string(n);
  return WideString(digits.begin(), digits.end());
}

// 99 goes to "kept-1", 100 to 199 go to "kept-2".
WideString KeptGroupName(uint32_t n) { return u"kept-" + AsideName(n / 100 + 1); }

}  // namespace journal

}  // namespace wizard
