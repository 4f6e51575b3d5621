// The destination-folder rules and the path helpers behind them, on text
// only.
#include "extraction/output_paths.h"

#include <cstddef>

namespace zipcomp {
namespace outputpaths {

namespace {

constexpr char16_t kBackslash = u'\\';

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool EqualsAsciiIgnoreCase(const WideString& a, const char* b) {
  size_t i = 0;
  for (; b[i] != '\0'; ++i)
    if (i >= a.size() || AsciiUpper(a[i]) != static_cast<char16_t>(b[i])) return false;
  return i == a.size();
}

// Names Windows opens as devices whatever the folder: the base name (up to
// the first dot, trailing spaces ignored) is what counts, so "nul.txt" and
// "COM1 .log" are devices too. The system reads the superscript digits
// (COM¹, LPT³) as digits there.
bool IsReservedDeviceName(const WideString& segment) {
  WideString base = segment.substr(0, segment.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  static const char* const kPlain[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* name : kPlain)
    if (EqualsAsciiIgnoreCase(base, name)) return true;
  const char16_t digit = base.size() == 4 ? base[3] : u'\0';
  if ((digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3') {
    const WideString stem = base.substr(0, 3);
    if (EqualsAsciiIgnoreCase(stem, "COM") || EqualsAsciiIgnoreCase(stem, "LPT")) return true;
  }
  return false;
}

bool IsDotSegment(const WideString& s) { return s == u"." || s == u".."; }

// One segment in its harmless form; empty when nothing of it may stand.
WideString SafeSegment(WideString segment, NameRules rules) {
  for (auto& c : segment) {
    if (c < 0x20 || c == 0x7F) c = u'_';
    // A colon after the drive position names an alternate data stream, and
    // separators cannot be part of one segment.
    else if (IsSeparator(c) || (rules == NameRules::Windows && c == u':'))
      c = u'_';
  }
  if (rules == NameRules::Windows) {
    // Windows drops these when it creates the name; dropping them here keeps
    // "..." or ". ." from becoming a parent reference or an empty segment
    // there.
    while (!segment.empty() && (segment.back() == u'.' || segment.back() == u' ')) segment.pop_back();
    if (!segment.empty() && IsReservedDeviceName(segment)) segment.insert(segment.begin(), u'_');
  }
  if (IsDotSegment(segment)) return WideString();
  return segment;
}

std::vector<WideString> SplitOnSeparators(const WideString& path) {
  std::vector<WideString> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

WideString NormaliseDestDir(const WideString& value) {
  if (!value.empty() && value.back() == kBackslash) return value.substr(0, value.size() - 1);
  return value;
}

WideString NormaliseRootDir(const WideString& value) {
  if (value.empty() || value.back() == kBackslash) return value;
  return value + kBackslash;
}

WideString StripRelativePath(const WideString& folder, const std::vector<WideString>& prefixes) {
  for (const auto& p : prefixes) {
    if (p.size() > folder.size()) continue;
    if (platform::CompareTextIgnoreCase(folder.substr(0, p.size()), p) == 0) return folder.substr(p.size());
  }
  return folder;
}

WideString SafeRelativeFolder(const WideString& stored, NameRules rules) {
  std::vector<WideString> parts = SplitOnSeparators(stored);
  size_t i = 0;
  // Leading separators: one makes the name absolute on the current drive,
  // two start a UNC path (\\server\share) or a device path (\\?\, \\.\).
  size_t leading = 0;
  while (i < parts.size() && parts[i].empty()) ++i, ++leading;
  if (leading >= 2 && i < parts.size() && (parts[i] == u"?" || parts[i] == u".")) {
    ++i;
    if (i < parts.size() && EqualsAsciiIgnoreCase(parts[i], "UNC")) ++i;
  }
  // A drive at the start, with or without a separator after it ("C:\x" or
  // the drive-relative "C:x").
  if (i < parts.size() && parts[i].size() >= 2 && IsAsciiLetter(parts[i][0]) && parts[i][1] == u':') {
    parts[i].erase(0, 2);
  }
  WideString out;
  for (; i < parts.size(); ++i) {
    const WideString segment = SafeSegment(parts[i], rules);
    if (segment.empty()) continue;
    out += segment;
    out += kBackslash;
  }
  return out;
}

WideString SafeFileName(const WideString& stored, NameRules rules) {
  WideString name = SafeSegment(stored, rules);
  // A file entry must still give a file, not the folder it stands in or its
  // parent: "." and ".." keep their length in underscores.
  if (name.empty()) name = stored == u".." ? u"__" : u"_";
  return name;
}

WideString BuildOutputFolder(const WideString& destDir, bool recreateDirs, const WideString& directory,
                             const std::vector<WideString>& relativePathList, NameRules rules) {
  if (!recreateDirs || directory.empty()) return destDir + kBackslash;
  const WideString d = relativePathList.empty() ? directory : StripRelativePath(directory, relativePathList);
  return destDir + kBackslash + SafeRelativeFolder(d, rules);
}

WideString FolderPart(const WideString& path) {
  if (path.size() < 3) return WideString();
  const size_t last = path.find_last_of(u"\\:");
  if (last == WideString::npos) return WideString();
  WideString part = path.substr(0, last + 1);
  if (part[last] == kBackslash && last >= 1 && part[last - 1] != kBackslash && part[last - 1] != u':')
    part.pop_back();
  return part;
}

WideString FolderPartWithSlash(const WideString& path) {
  WideString part = FolderPart(path);
  if (!part.empty()) part += kBackslash;
  return part;
}

}  // namespace outputpaths
}  // namespace zipcomp
