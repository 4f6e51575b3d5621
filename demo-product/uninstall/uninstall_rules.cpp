// The uninstaller's decisions on an install record, on text alone: which
// paths it may act on, which files are still the setup's, which folders go.
#include "uninstall_rules.h"

#include <algorithm>
#include <set>

#include "wizard/command_line.h"
#include "wizard/install_record.h"

namespace uninstall {

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Every segment of a relative path is a plain name.
bool PlainSegments(const WideString& path) {
  size_t start = 0;
  // The bound is <= so that a trailing separator still yields its empty last segment: "a\" gives
  // "a", then "", and is refused. An empty path fails the same way.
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

// Unlike PlainSegments this tolerates empty segments, so "C:\dir\" passes while "C:\dir\..\x" is
// caught.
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

// The names the system takes for devices in any folder, with or without
// an extension: "CON", "nul.txt", "COM1.log". The superscript digits count
// as digits there too.
bool IsDeviceName(const WideString& segment) {
  // Cuts at the first dot and then drops trailing spaces, so "nul .tar.gz" is compared as "NUL".
  WideString base = segment.substr(0, segment.find(u'.'));
  while (!base.empty() && (base.back() == u' ')) base.pop_back();
  for (char16_t& c : base) c = Upper(c);
  for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
    if (base == device) return true;
  // Exactly one digit may follow: "COM1" is a device, "COM10" and "COM0" are not.
  if (base.size() == 4 && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0)) {
    const char16_t digit = base[3];
    return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
  }
  return false;
}

}  // namespace

// Accepts only a relative path whose text names the same file once the system has read it.
// Refusing the colon rules out drive letters and alternate streams alike.
bool IsSafeRecordPath(const WideString& path) {
  if (path.empty() || IsSeparator(path.front())) return false;
  for (char16_t c : path) {
    if (c < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|')
      return false;
  }
  if (!PlainSegments(path)) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const WideString segment = path.substr(start, end - start);
    // Windows strips trailing dots and spaces, so "a.dll." would end up naming "a.dll". Calling
    // back() needs a segment that is not empty, which the PlainSegments check above guarantees;
    // keep that order.
    if (segment.back() == u'.' || segment.back() == u' ' || IsDeviceName(segment)) return false;
    start = end + 1;
  }
  return true;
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
  // The folder must end in a separator, otherwise "C:\App" would also match "C:\AppData\x". The
  // folder itself is not inside itself, as the path has to be longer.
  if (folder.empty() || !IsSeparator(folder.back()) || path.size() <= folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    if (IsSeparator(folder[i]) && IsSeparator(path[i])) continue;
    // Only ASCII letters are folded; a path that differs from the folder in the case of another
    // letter counts as outside.
    if (Lower(folder[i]) != Lower(path[i])) return false;
  }
  // The remainder may not climb back out: "C:\App\..\x" matches the prefix but is refused here for
  // its "..".
  return PlainSegments(path.substr(folder.size()));
}

// ---------------------------------------------------------------- paths

WideString NormalPathKey(const WideString& path) {
  // Builds a comparison key from the text alone, not a path to open. For example
  // "c:/App/./x/../lib/" becomes root "c:\" with segments "App" and "lib", and the key is
  // "C:\APP\LIB".
  WideString rest = path;
  std::replace(rest.begin(), rest.end(), u'/', u'\\');
  WideString root;
  // The longer prefix is tested first because it also begins with the shorter one.
  // "\\?\UNC\srv\share" turns into "\\srv\share", the same key as the plain spelling.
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
      // With no segment left to remove, ".." is dropped, so "C:\..\x" gives "C:\X".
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
  // Two empty paths have equal keys, so without this test two unknown folders would count as the
  // same one.
  if (a.empty() || b.empty()) return false;
  return NormalPathKey(longName(a)) == NormalPathKey(longName(b));
}

bool IsRecordedPathBelow(const WideString& base, const WideString& path, const LongNameFn& longName) {
  enum class Form { kNone, kLocal, kUnc };
  auto formOf = [](const WideString& p) {
    Form form = Form::kNone;
    size_t rest = 0;
    // A separator must follow the colon: "C:x" depends on the current folder and is refused.
    if (p.size() >= 3 && IsDriveLetter(p[0]) && p[1] == u':' && IsSeparator(p[2])) {
      form = Form::kLocal;
      rest = 2;
    } else if (p.size() >= 3 && IsSeparator(p[0]) && IsSeparator(p[1]) && !IsSeparator(p[2]) && p[2] != u'?' &&
               p[2] != u'.') {
      // "\\server\share": a server and a share, both named.
      const size_t server = p.find_first_of(u"\\/", 2);
      if (server == WideString::npos || server == 2 || server + 1 >= p.size() || IsSeparator(p[server + 1]))
        return Form::kNone;
      form = Form::kUnc;
      rest = 2;
    }
    // The search starts past the drive's own colon. Dot segments are refused here because
    // NormalPathKey would quietly resolve them.
    if (form == Form::kNone || p.find(u':', rest) != WideString::npos || HasDotSegment(p)) return Form::kNone;
    for (char16_t c : p)
      if (c < 0x20 || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|') return Form::kNone;
    return form;
  };
  const Form form = formOf(base);
  // Both texts are checked as given, before longName sees them, and a drive path is not compared
  // with a share.
  if (form == Form::kNone || formOf(path) != form) return false;
  // The added backslash keeps "C:\APP" from matching "C:\APPDATA\X". The key of a drive root
  // already ends in one, so nothing counts as below a drive root.
  const WideString baseKey = NormalPathKey(longName(base)) + u"\\";
  const WideString pathKey = NormalPathKey(longName(path));
  return pathKey.size() > baseKey.size() && pathKey.compare(0, baseKey.size(), baseKey) == 0;
}

// ---------------------------------------------------------------- times

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long days, int& year, int& month, int& day) {
  // Moves day zero to 1 March of year 0. With years starting in March the leap day comes last and
  // month lengths follow one formula. Day 0 traces to era 4, year 369 of the era, day 306 and mp
  // 10, which is 1 January 1970.
  days += 719468;
  // Rounds down for negative days too, where plain division would round towards zero; an era is
  // 400 years, or 146097 days.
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
  // The bias is subtracted, so -60 gives a local time one hour ahead of UTC.
  const long long seconds = utcTicks / kTicksPerSecond - kSecondsFrom1601To1970 - biasMinutes * 60LL;
  long long days = seconds / 86400;
  long long secondOfDay = seconds % 86400;
  // Division rounds towards zero, so times before 1970 borrow a day: -1 second becomes 23:59:59 on
  // day -1.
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

// The recorded value carries no zone, so the file's time is packed once per given bias and one
// match is enough. With no biases the answer is false.
bool RecordTimeMatches(int32_t recorded, long long utcTicks, const ZoneBiases& biases) {
  if (recorded == wizard::kNoRecordTime) return false;
  for (int bias : biases) {
    const int32_t packed = PackedLocalTime(utcTicks, bias);
    // PackedLocalTime returns -1 for negative ticks, and that must not match a recorded value.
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
    // Climbs from the file to its topmost folder: "a\b\c.txt" yields "a\b", then "a". Stopping at
    // cut 0 skips an empty name before a leading separator and keeps cut - 1 from wrapping around.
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
    // The number of backslashes is the depth; folders of equal depth stay in the order they were
    // found.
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
    case Outcome::kForeign:
    case Outcome::kNotOurs:
      return false;
  }
  // A value outside the listed outcomes keeps its lines, so the record is not lost by default.
  return true;
}

// ---------------------------------------------------------------- record

// ---------------------------------------------------------------- options

namespace {

// A handle value in decimal: digits only, not zero, below 2^63.
bool HandleValue(const WideString& digits, unsigned long long& value) {
  // Eighteen digits stay below 2^63, so the sum cannot overflow; longer numbers are refused even
  // where they would fit.
  if (digits.empty() || digits.size() > 18) return false;
  unsigned long long result = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    result = result * 10 + static_cast<unsigned>(c - u'0');
  }
  value = result;
  return result != 0;
}

// On failure the fields before the bad one are already filled, so the handles count only when this
// returns true.
bool CleanupHandles(const WideString& list, TCleanupHandles& handles) {
  unsigned long long* const fields[] = {&handles.process, &handles.program, &handles.folder, &handles.copy,
                                        &handles.copyFolder};
  size_t start = 0;
  for (size_t i = 0; i < 5; ++i) {
    const size_t comma = list.find(u',', start);
    const bool last = i == 4;
    // A comma must follow each of the first four values and none the fifth, so both "1,2,3,4" and
    // "1,2,3,4,5,6" fail.
    if (last != (comma == WideString::npos)) return false;
    const size_t end = last ? list.size() : comma;
    if (!HandleValue(list.substr(start, end - start), *fields[i])) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

TOptions ParseOptions(const std::vector<WideString>& arguments) {
  TOptions options;
  for (const WideString& argument : arguments) {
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
    } else if (StartsWith(name, u"LOG=") && name.size() > 4) {
      options.log = true;
      options.logFile = argument.substr(5);
    } else if (StartsWith(name, u"LANG=") && wizard::LanguageOption(name.substr(5)) != 0) {
      options.language = wizard::LanguageOption(name.substr(5));
    } else if (StartsWith(name, u"CLEANUP")) {
      // Known as the cleanup's however it is spelled, so that it stays
      // silent; valid only in its one form.
      options.cleanup = true;
      if (!StartsWith(name, u"CLEANUP=") || !CleanupHandles(name.substr(8), options.cleanupHandles))
        options.valid = false;
    } else {
      options.valid = false;
    }
  }
  // The cleanup takes nothing else from its command line.
  if (options.cleanup && arguments.size() != 1) options.valid = false;
  return options;
}

// ---------------------------------------------------------------- files

namespace {

// The system's mark of a reparse tag that stands for another name.
constexpr uint32_t kNameSurrogateBit = 0x20000000u;

}  // namespace

bool MayActOnFile(const TFileFacts& facts) {
  // A file with a second hard link is refused, since its content is also reachable under another
  // name.
  if (facts.directory || facts.linkCount != 1) return false;
  // Symbolic links and junctions carry this bit and are refused; reparse points without it still
  // count as the file itself.
  return !(facts.reparsePoint && (facts.reparseTag & kNameSurrogateBit) != 0);
}

bool MayActOnFolder(const TFileFacts& facts) {
  if (!facts.directory) return false;
  return !(facts.reparsePoint && (facts.reparseTag & kNameSurrogateBit) != 0);
}

// ---------------------------------------------------------------- record access

namespace {

// Little-endian reads that say when they would leave the bytes.
class TDescriptorBytes {
 public:
  explicit TDescriptorBytes(const ByteString& bytes) : bytes_(bytes) {}
  size_t Size() const { return bytes_.size(); }
  bool Has(size_t at, size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
  uint32_t Byte(size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
  uint32_t U16(size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
  uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
  // The SID at `at`, within `limit`: its bytes, or empty.
  ByteString Sid(size_t at, size_t limit) const {
    if (!Has(at, 8) || at + 8 > limit) return ByteString();
    const size_t length = 8 + 4 * static_cast<size_t>(Byte(at + 1));
    if (Byte(at) != 1 || Byte(at + 1) > 15 || !Has(at, length) || at + length > limit) return ByteString();
    return bytes_.substr(at, length);
  }

 private:
  const ByteString& bytes_;
};

constexpr uint8_t kAccessAllowed = 0x00, kAccessDenied = 0x01, kAccessAllowedObject = 0x05,
                  kAccessDeniedObject = 0x06, kAccessAllowedCallback = 0x09, kAccessDeniedCallback = 0x0A,
                  kAccessAllowedCallbackObject = 0x0B, kAccessDeniedCallbackObject = 0x0C;
constexpr uint8_t kInheritOnlyAce = 0x08;
constexpr uint32_t kDaclPresent = 0x0004, kSelfRelative = 0x8000;

// The DACL at `at`: its entries, or nullopt when it is not whole.
std::optional<std::vector<TAccessEntry>> ParseDacl(const TDescriptorBytes& in, size_t at) {
  if (!in.Has(at, 8)) return std::nullopt;
  const size_t size = in.U16(at + 2);
  const uint32_t count = in.U16(at + 4);
  if (size < 8 || !in.Has(at, size)) return std::nullopt;
  const size_t end = at + size;
  std::vector<TAccessEntry> entries;
  size_t ace = at + 8;
  for (uint32_t i = 0; i < count; ++i) {
    if (ace + 4 > end) return std::nullopt;
    const uint8_t type = static_cast<uint8_t>(in.Byte(ace));
    const uint8_t flags = static_cast<uint8_t>(in.Byte(ace + 1));
    const size_t aceSize = in.U16(ace + 2);
    if (aceSize < 4 || ace + aceSize > end) return std::nullopt;
    const size_t aceEnd = ace + aceSize;
    const bool plain = type == kAccessAllowed || type == kAccessDenied || type == kAccessAllowedCallback ||
                       type == kAccessDeniedCallback;
    const bool object = type == kAccessAllowedObject || type == kAccessDeniedObject ||
                        type == kAccessAllowedCallbackObject || type == kAccessDeniedCallbackObject;
    if (plain || object) {
      if (ace + 8 > aceEnd) return std::nullopt;
      TAccessEntry entry;
      entry.allow = type == kAccessAllowed || type == kAccessAllowedCallback || type == kAccessAllowedObject ||
                    type == kAccessAllowedCallbackObject;
      entry.mask = in.U32(ace + 4);
      entry.inheritOnly = (flags & kInheritOnlyAce) != 0;
      size_t sidAt = ace + 8;
      if (object) {
        // Flags, then the object type GUIDs the flags announce.
        if (sidAt + 4 > aceEnd) return std::nullopt;
        const uint32_t present = in.U32(sidAt);
        sidAt += 4 + ((present & 1) ? 16 : 0) + ((present & 2) ? 16 : 0);
      }
      entry.sid = SidText(in.Sid(sidAt, aceEnd));
      if (entry.sid.empty()) return std::nullopt;
      // A conditional deny may not apply: only its grants are counted.
      if (entry.allow || type == kAccessDenied || type == kAccessDeniedObject) entries.push_back(entry);
    }
    ace = aceEnd;
  }
  return entries;
}

bool IsTrustedSid(const ByteString& sid, const ByteString& selfSid) {
  static const char* const kTrusted[] = {
      "S-1-5-32-544",  // Administrators
      "S-1-5-18",      // SYSTEM
      "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
  };
  for (const char* trusted : kTrusted)
    if (sid == trusted) return true;
  return !selfSid.empty() && sid == selfSid;
}

}  // namespace

ByteString SidText(const ByteString& bytes) {
  const TDescriptorBytes in(bytes);
  if (bytes.empty() || in.Sid(0, bytes.size()).size() != bytes.size()) return ByteString();
  unsigned long long authority = 0;
  for (size_t i = 2; i < 8; ++i) authority = authority << 8 | in.Byte(i);
  ByteString text = "S-1-" + std::to_string(authority);
  for (size_t i = 0; i < in.Byte(1); ++i) text += "-" + std::to_string(in.U32(8 + 4 * i));
  return text;
}

std::optional<TRecordSecurity> ParseSecurityDescriptor(const ByteString& bytes) {
  const TDescriptorBytes in(bytes);
  if (!in.Has(0, 20) || in.Byte(0) != 1) return std::nullopt;
  const uint32_t control = in.U16(2);
  if ((control & kSelfRelative) == 0) return std::nullopt;
  TRecordSecurity security;
  const size_t ownerAt = in.U32(4);
  if (ownerAt != 0) {
    security.owner = SidText(in.Sid(ownerAt, bytes.size()));
    if (security.owner.empty()) return std::nullopt;
  }
  const size_t daclAt = in.U32(16);
  if ((control & kDaclPresent) != 0 && daclAt != 0) {
    security.dacl = ParseDacl(in, daclAt);
    if (!security.dacl) return std::nullopt;
  }
  return security;
}

bool RecordAccessIsTrusted(const TRecordSecurity& security, const ByteString& selfSid) {
  if (!IsTrustedSid(security.owner, selfSid) || !security.dacl) return false;
  // The rights that change the record's lines, or let their holder give
  // themselves that right.
  constexpr uint32_t kFileWriteData = 0x0002, kFileAppendData = 0x0004, kWriteDac = 0x00040000,
                     kWriteOwner = 0x00080000, kGenericAll = 0x10000000, kGenericWrite = 0x40000000,
                     kMaximumAllowed = 0x02000000;
  constexpr uint32_t kWriting =
      kFileWriteData | kFileAppendData | kWriteDac | kWriteOwner | kGenericAll | kGenericWrite | kMaximumAllowed;
  // Per SID, the writing rights taken back by deny entries so far.
  std::vector<std::pair<ByteString, uint32_t>> denied;
  for (const TAccessEntry& entry : *security.dacl) {
    if (entry.inheritOnly || IsTrustedSid(entry.sid, selfSid)) continue;
    uint32_t mask = entry.mask;
    // The generic rights a deny entry names cover the specific ones.
    if (mask & (kGenericAll | kGenericWrite)) mask |= kFileWriteData | kFileAppendData;
    if (mask & kGenericAll) mask |= kWriteDac | kWriteOwner;
    uint32_t* taken = nullptr;
    for (auto& d : denied)
      if (d.first == entry.sid) taken = &d.second;
    if (!entry.allow) {
      if (taken) {
        *taken |= mask;
      } else {
        denied.emplace_back(entry.sid, mask);
      }
      continue;
    }
    if ((mask & kWriting & ~(taken ? *taken : 0u)) != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------- apps entries

bool UninstallStringNames(const WideString& uninstallString, const WideString& self, const LongNameFn& longName) {
  size_t start = 0;
  while (start < uninstallString.size() && (uninstallString[start] == u' ' || uninstallString[start] == u'\t')) ++start;
  WideString first;
  if (start < uninstallString.size() && uninstallString[start] == u'"') {
    const size_t close = uninstallString.find(u'"', start + 1);
    if (close == WideString::npos) return false;
    first = uninstallString.substr(start + 1, close - start - 1);
  } else {
    const size_t blank = uninstallString.find_first_of(u" \t", start);
    first = uninstallString.substr(start, blank == WideString::npos ? WideString::npos : blank - start);
  }
  // Empty names are refused first, as two of them would have equal keys.
  if (first.empty() || self.empty()) return false;
  return NormalPathKey(longName(first)) == NormalPathKey(longName(self));
}

}  // namespace uninstall
