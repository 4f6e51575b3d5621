// Comparing the version this setup brings with the one installed in the
// chosen folder, and the registry keys where installations leave theirs.
#include "wizard/product_version.h"

namespace wizard {

namespace {

// The next part of a dotted version from `at` on: its digits without
// leading zeros; `at` moves past the part's dot.
WideString NextPart(const WideString& version, size_t& at) {
  WideString digits;
  size_t i = at;
  while (i < version.size() && version[i] >= u'0' && version[i] <= u'9') {
    if (!(digits.empty() && version[i] == u'0')) digits.push_back(version[i]);
    ++i;
  }
  const size_t dot = version.find(u'.', at);
  at = dot == WideString::npos ? version.size() : dot + 1;
  return digits;
}

WideString Trimmed(const WideString& text) {
  size_t from = 0, to = text.size();
  while (from < to && (text[from] == u' ' || text[from] == u'\t')) ++from;
  while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t')) --to;
  return text.substr(from, to - from);
}

}  // namespace

WideString InstalledFolderValueName(const WideString& folder) {
  WideString name = folder;
  while (!name.empty() && name.back() == u'\\') name.pop_back();
  return name + u"\\";
}

WideString EffectiveVersion(const WideString& version) {
  const WideString trimmed = Trimmed(version);
  return trimmed.empty() ? WideString(u"1.0") : trimmed;
}

int CompareVersions(const WideString& a, const WideString& b) {
  const WideString x = EffectiveVersion(a);
  const WideString y = EffectiveVersion(b);
  size_t i = 0, j = 0;
  while (i < x.size() || j < y.size()) {
    // Numbers of any length: the longer one (without leading zeros) is
    // larger, else the first digit that differs decides.
    const WideString p = NextPart(x, i);
    const WideString q = NextPart(y, j);
    if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

bool IsDowngrade(const WideString& version, const std::optional<WideString>& installed) {
  return installed.has_value() && CompareVersions(version, *installed) < 0;
}

WideString DowngradeQuestion(const localization::TTranslation& texts, const WideString& installed,
                             const WideString& version) {
  return FormatWithArgument(texts.GetString("sNewerInstalled"), EffectiveVersion(installed)) + u"\r\n" +
         FormatWithArgument(texts.GetString("sOlderSetup"), EffectiveVersion(version)) + u"\r\n\r\n" +
         texts.GetString("sInstallOlder");
}

}  // namespace wizard
