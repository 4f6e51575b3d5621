// The install record's lines and their reading back the way the system's
// INI writer left them.
#include "wizard/install_record.h"

#include <set>
#include <string>

namespace wizard {

// Builds the pair of lines that records an installed file and reads a whole record back into a
// list of files. The pair shares one section: the file's number is the key of its path, and the
// same number behind a "D" is the key of its packed time. RecordTimeValue packs that time, and
// ParseRecordTime takes it back from text. A TInstallRecord filled by Parse holds the INI document
// that its readers look values up in.
const char16_t kInstallRecordFile[] = u"Uninstall.log";
const char16_t kRecordFilesSection[] = u"OCR";
const char16_t kRecordMenuSection[] = u"MenuDir";

namespace {

WideString Decimal(long long value) {
  const std::string digits = std::to_string(value);
  return WideString(digits.begin(), digits.end());
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month indexes the table, so it must be 1 to 12; RecordTimeValue tests it before calling.
  // February 2000 gives 29, February 2100 gives 28.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A file's number: decimal digits only, no sign or leading blank, small
// enough for a long.
bool FileNumber(const WideString& key, long& number) {
  // Nine digits reach at most 999999999, which fits a 32-bit long, so the sum below cannot
  // overflow.
  if (key.empty() || key.size() > 9) return false;
  long value = 0;
  for (char16_t c : key) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  number = value;
  return true;
}

}  // namespace

int32_t RecordTimeValue(const TCalendarTime& t) {
  if (t.year < 1980 || t.year > 2107 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
      t.second < 0 || t.second > 59)
    return kNoRecordTime;
  // Seven bits of years since 1980, four of month, five of day: 15 March 2024 becomes 44 << 9 | 3
  // << 5 | 15, which is 22639.
  const uint32_t date = (static_cast<uint32_t>(t.year - 1980) << 9) | (static_cast<uint32_t>(t.month) << 5) |
                        static_cast<uint32_t>(t.day);
  const uint32_t time = (static_cast<uint32_t>(t.hour) << 11) | (static_cast<uint32_t>(t.minute) << 5) |
                        static_cast<uint32_t>(t.second / 2);
  // The packed value is read as a signed number: dates from 2044 on are
  // negative, and are times like any other.
  return static_cast<int32_t>((date << 16) | time);
}

std::optional<int32_t> ParseRecordTime(const WideString& text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) ++i;
  // A lone "-" has no digits and fails. Ten digits cover the whole int32_t range, and leading
  // zeros count towards them.
  if (i == text.size() || text.size() - i > 10) return std::nullopt;
  long long result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    result = result * 10 + (text[i] - u'0');
  }
  const long long value = negative ? -result : result;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

WideString RecordValue(const WideString& value) {
  WideString safe = value;
  for (char16_t& c : safe) {
    // A line break left in a value would end its line early and start a stray one.
    if (c < 0x20 || c == 0x7F) c = u'_';
  }
  return safe;
}

std::vector<TRecordLine> FileRecordLines(int fileIndex, const WideString& recordPath, int32_t timeValue) {
  // Record numbers start at 1, so index 0 gives the keys "1" and "D1"; key "0" stays free for the
  // desktop shortcut.
  const WideString n = Decimal(static_cast<long long>(fileIndex) + 1);
  return {{kRecordFilesSection, n, RecordValue(recordPath)}, {kRecordFilesSection, u"D" + n, Decimal(timeValue)}};
}

TInstallRecord TInstallRecord::Parse(const ByteString& bytes, const TIniCodec& codec) {
  TInstallRecord record;
  record.doc_ = TIniDocument::Parse(bytes, codec);
  return record;
}

bool TInstallRecord::HasFileLines() const {
  for (const WideString& key : doc_.Keys(kRecordFilesSection))
    if (!key.empty()) return true;
  return false;
}

std::vector<TRecordedFile> TInstallRecord::Files() const {
  std::vector<TRecordedFile> files;
  std::set<WideString> seen;
  for (const WideString& key : doc_.Keys(kRecordFilesSection)) {
    long number = 0;
    // The "D" keys fail the digit test and "0" is the desktop shortcut, so only numbers from 1 up
    // are listed.
    if (!FileNumber(key, number) || number < 1) continue;
    // A second line of a key is never read: the first one holds its value.
    if (!seen.insert(key).second) continue;
    const std::optional<WideString> path = doc_.Get(kRecordFilesSection, key);
    if (!path) continue;
    TRecordedFile file;
    file.number = number;
    file.key = key;
    file.path = *path;
    // A missing time line reads as empty text, which does not parse; the file is still listed,
    // with kNoRecordTime.
    const std::optional<int32_t> time = ParseRecordTime(Value(kRecordFilesSection, u"D" + key));
    file.time = time ? *time : kNoRecordTime;
    files.push_back(file);
  }
  return files;
}

WideString TInstallRecord::DesktopShortcut() const { return Value(kRecordFilesSection, u"0"); }

WideString TInstallRecord::MenuFolder() const { return Value(kRecordMenuSection, u"1"); }

WideString TInstallRecord::Value(const WideString& section, const WideString& key) const {
  const std::optional<WideString> value = doc_.Get(section, key);
  return value ? *value : WideString();
}

ByteString TInstallRecord::Kept(const std::function<bool(const WideString& section, const WideString& key)>& keep,
                                const TIniCodec& codec) const {
  TIniDocument kept = doc_;
  kept.Retain(keep);
  return kept.Serialize(codec);
}

}  // namespace wizard
