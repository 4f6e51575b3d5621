#include "uninstall_rules.h"

#include <algorithm>
#include <set>

#include "wizard/install_run.h"

namespace uninstall {

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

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

bool StartsWith(const WideString& s, const char16_t* prefix) {
  const WideString p(prefix);
  return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool HasDotSegment(const WideString& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const WideString segment = path.substr(start, end - start);
    if (segment == u"." || segment == u"..") return true;
    start = end + 1;
  }
  return false;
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

bool IsUnnamedRecordPath(const WideString& path) {
  if (path.find(u'?') == WideString::npos) return false;
  // Apart from the lost characters it must be a path the uninstaller
  // would accept: "?" does not turn "..\x" or "C:\x" into a lost name.
  WideString rest = path;
  std::replace(rest.begin(), rest.end(), u'?', u'_');
  return IsSafeRecordPath(rest);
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

// ---------------------------------------------------------------- paths

WideString NormalPathKey(const WideString& path) {
  WideString rest = path;
  std::replace(rest.begin(), rest.end(), u'/', u'\\');
  WideString root;
  if (StartsWith(rest, u"\\\\?\\UNC\\")) {
    rest = u"\\\\" + rest.substr(8);
  } else if (StartsWith(rest, u"\\\\?\\")) {
    rest = rest.substr(4);
  }
  if (StartsWith(rest, u"\\\\")) {
    root = u"\\\\";
    rest = rest.substr(2);
  } else if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == u':') {
    root = rest.substr(0, 2) + u"\\";
    rest = rest.substr(2);
  } else if (!rest.empty() && rest[0] == u'\\') {
    root = u"\\";
  }
  std::vector<WideString> segments;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(u'\\', start);
    if (end == WideString::npos) end = rest.size();
    const WideString segment = rest.substr(start, end - start);
    if (segment == u"..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != u".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  WideString key = root;
  for (size_t i = 0; i < segments.size(); ++i) key += (i == 0 ? u"" : u"\\") + segments[i];
  for (char16_t& c : key) c = Upper(c);
  return platform::UpperCase(key);
}

bool IsSameFolder(const WideString& a, const WideString& b, const LongNameFn& longName) {
  if (a.empty() || b.empty()) return false;
  return NormalPathKey(longName(a)) == NormalPathKey(longName(b));
}

bool IsLocalPathBelow(const WideString& base, const WideString& path, const LongNameFn& longName) {
  auto isLocal = [](const WideString& p) {
    if (p.size() < 3 || !IsDriveLetter(p[0]) || p[1] != u':' || !IsSeparator(p[2])) return false;
    if (p.find(u':', 2) != WideString::npos || HasDotSegment(p)) return false;
    for (char16_t c : p)
      if (c < 0x20 || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|') return false;
    return true;
  };
  if (!isLocal(base) || !isLocal(path)) return false;
  const WideString baseKey = NormalPathKey(longName(base)) + u"\\";
  const WideString pathKey = NormalPathKey(longName(path));
  return pathKey.size() > baseKey.size() && pathKey.compare(0, baseKey.size(), baseKey) == 0;
}

// ---------------------------------------------------------------- times

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long days, int& year, int& month, int& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

int32_t PackedLocalTime(long long utcTicks, int biasMinutes) {
  constexpr long long kTicksPerSecond = 10000000;
  constexpr long long kSecondsFrom1601To1970 = 11644473600LL;
  if (utcTicks < 0) return -1;
  const long long seconds = utcTicks / kTicksPerSecond - kSecondsFrom1601To1970 - biasMinutes * 60LL;
  long long days = seconds / 86400;
  long long secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  wizard::TCalendarTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(secondOfDay / 3600);
  t.minute = static_cast<int>(secondOfDay / 60 % 60);
  t.second = static_cast<int>(secondOfDay % 60);
  return wizard::RecordTimeValue(t);
}

}  // namespace

bool RecordTimeMatches(long long recorded, long long utcTicks, const ZoneBiases& biases) {
  if (recorded == -1) return false;
  for (int bias : biases) {
    const int32_t packed = PackedLocalTime(utcTicks, bias);
    if (packed != -1 && packed == recorded) return true;
  }
  return false;
}

// ---------------------------------------------------------------- folders

std::vector<WideString> FoldersToRemove(const std::vector<WideString>& recordedFiles) {
  std::set<WideString> seen;
  std::vector<WideString> folders;
  for (WideString path : recordedFiles) {
    std::replace(path.begin(), path.end(), u'/', u'\\');
    for (size_t cut = path.rfind(u'\\'); cut != WideString::npos && cut > 0; cut = path.rfind(u'\\', cut - 1)) {
      const WideString folder = path.substr(0, cut);
      WideString key = folder;
      for (char16_t& c : key) c = Upper(c);
      if (!seen.insert(platform::UpperCase(key)).second) break;  // its parents are listed already
      folders.push_back(folder);
    }
  }
  // Deeper folders first: a parent can only go once its children went.
  std::stable_sort(folders.begin(), folders.end(), [](const WideString& a, const WideString& b) {
    return std::count(a.begin(), a.end(), u'\\') > std::count(b.begin(), b.end(), u'\\');
  });
  return folders;
}

// ---------------------------------------------------------------- outcomes

bool KeepsRecordLines(Outcome outcome) {
  switch (outcome) {
    case Outcome::kChanged:
    case Outcome::kInUse:
    case Outcome::kRefused:
      return true;
    case Outcome::kRemoved:
    case Outcome::kMissing:
    case Outcome::kUnnamed:
    case Outcome::kNotOurs:
      return false;
  }
  return true;
}

// ---------------------------------------------------------------- record

namespace {

ByteString Trimmed(const ByteString& s) {
  size_t begin = 0, end = s.size();
  while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) ++begin;
  while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
  return s.substr(begin, end - begin);
}

}  // namespace

ByteString RemainingRecord(const ByteString& record,
                           const std::function<bool(const ByteString& section, const ByteString& key)>& keep) {
  ByteString out;
  ByteString section;
  ByteString sectionLine;  // written before the first kept key of its section
  bool sectionWritten = false;
  size_t start = 0;
  while (start < record.size()) {
    size_t end = record.find('\n', start);
    end = end == ByteString::npos ? record.size() : end + 1;
    const ByteString line = record.substr(start, end - start);
    start = end;
    ByteString text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const ByteString trimmed = Trimmed(text);
    if (!trimmed.empty() && trimmed.front() == '[') {
      const size_t close = trimmed.find(']');
      section = Trimmed(trimmed.substr(1, close == ByteString::npos ? ByteString::npos : close - 1));
      sectionLine = line;
      sectionWritten = false;
      continue;
    }
    const size_t equals = text.find('=');
    if (equals == ByteString::npos) continue;  // blank lines and comments go with the keys
    if (!keep(section, Trimmed(text.substr(0, equals)))) continue;
    if (!sectionWritten) {
      out += sectionLine;
      sectionWritten = true;
    }
    out += line;
  }
  return out;
}

// ---------------------------------------------------------------- options

TOptions ParseOptions(const std::vector<WideString>& arguments) {
  TOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const WideString& argument = arguments[i];
    if (argument.size() < 2 || (argument[0] != u'/' && argument[0] != u'-')) {
      options.valid = false;
      continue;
    }
    WideString name = argument.substr(1);
    for (char16_t& c : name) c = Upper(c);
    if (name == u"S") {
      options.silent = true;
    } else if (name == u"?" || name == u"H" || name == u"HELP") {
      options.help = true;
    } else if (StartsWith(name, u"CLEANUP=") && i + 1 < arguments.size()) {
      const WideString digits = name.substr(8);
      unsigned long long value = 0;
      bool ok = !digits.empty() && digits.size() <= 19;
      for (char16_t c : digits) {
        if (c < u'0' || c > u'9') ok = false;
        value = value * 10 + static_cast<unsigned>(c - u'0');
      }
      if (!ok || value == 0) {
        options.valid = false;
      } else {
        options.cleanupProcess = value;
        options.cleanupFolder = arguments[++i];
      }
    } else {
      options.valid = false;
    }
  }
  return options;
}

}  // namespace uninstall
