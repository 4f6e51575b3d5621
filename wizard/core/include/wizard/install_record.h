// The install record "Uninstall.log": its lines, the time value a file's
// lines carry, and the record read back the way the system's INI writer
// wrote it. The setup writes it (through TRecordWriter, in the writer's
// bytes), its undo names it, and the uninstaller reads it and keeps what
// remains of it, all through this one description.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "wizard/record_writer.h"

namespace wizard {

using platform::ByteString;
using platform::WideString;

// The install record in the installation folder.
extern const char16_t kInstallRecordFile[];  // "Uninstall.log"
// Its sections: the files and the desktop shortcut, and the Start-menu folder.
extern const char16_t kRecordFilesSection[];  // "OCR"
extern const char16_t kRecordMenuSection[];   // "MenuDir"

// One key=value line of the install record, in its section.
struct TRecordLine {
  WideString section;
  WideString key;
  WideString value;
  bool operator==(const TRecordLine& other) const {
    return section == other.section && key == other.key && value == other.value;
  }
};

// A local calendar time, as the file system reports a file's last write.
struct TCalendarTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The record's time value of a file: DOS date word x 65536 + DOS time word,
// read as a signed 32-bit number. -1 when the time has no DOS form (before
// 1980, after 2107, fields out of range). -1 is no valid packed time (its
// month would be 15), and every other negative value is one: dates from
// 2044 on.
int32_t RecordTimeValue(const TCalendarTime& time);
constexpr int32_t kNoRecordTime = -1;

// The time value as the record holds it: a signed decimal 32-bit number.
// None for any other text (which names no time at all).
std::optional<int32_t> ParseRecordTime(const WideString& text);

// A value made safe for one INI line: a line break would start a line of
// its own (a key or a section), so control characters become "_".
WideString RecordValue(const WideString& value);

// The two lines of an extracted file: [OCR] n = path, [OCR] "D" + n = time,
// n being the entry's position in the sorted view + 1.
std::vector<TRecordLine> FileRecordLines(int fileIndex, const WideString& recordPath, int32_t timeValue);

// One file the record names: its number n (key "n", its time under "Dn").
struct TRecordedFile {
  long number = 0;
  WideString key;   // "n" as written
  WideString path;  // the value, relative to the installation folder
  // The recorded time; kNoRecordTime when the line is missing or is no
  // number, which no file's time matches.
  int32_t time = kNoRecordTime;
};

// The record as read back: the same parse the system's writer makes of the
// file before it changes one line, so the uninstaller sees what the setup
// wrote, and what it keeps is written back in the writer's bytes.
class TInstallRecord {
 public:
  static TInstallRecord Parse(const ByteString& bytes, const TIniCodec& codec);

  // Whether the record names anything: at least one line in [OCR].
  bool HasFileLines() const;
  // The files, numbers 1 and up, in the order of their lines.
  std::vector<TRecordedFile> Files() const;
  // [OCR] "0": the desktop shortcut; [MenuDir] "1": the Start-menu folder.
  WideString DesktopShortcut() const;
  WideString MenuFolder() const;
  // A value as the system's reader returns it; empty when there is none.
  WideString Value(const WideString& section, const WideString& key) const;

  // The record with only the lines `keep` answers true for (section and key
  // as written); a section without lines goes. Empty when nothing stays.
  ByteString Kept(const std::function<bool(const WideString& section, const WideString& key)>& keep,
                  const TIniCodec& codec) const;

 private:
  TIniDocument doc_;
};

}  // namespace wizard
