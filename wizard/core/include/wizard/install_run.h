// The installation run: the steps after the extraction (shortcuts, record,
// saved folder), the texts the installing page shows, and the lines of the
// install record "Uninstall.log".
//
// The run is decided here from plain inputs; the window side passes in the
// system calls (shortcut making, record writing, registry), so the order of
// the steps and every string they pass are tested natively.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "localization/translation.h"
#include "wizard/text_rules.h"

namespace wizard {

using localization::TTranslation;

// The install record in the installation folder.
extern const char16_t kInstallRecordFile[];  // "Uninstall.log"
// The product's program, started on Finish and the target of its shortcuts.
extern const char16_t kProductProgram[];     // "Update.exe"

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
// 1980, after 2107, fields out of range).
int32_t RecordTimeValue(const TCalendarTime& time);

// The path the record keeps for an extracted file: the file actually
// written (`outputPath`, the end event's full path) relative to the
// installation folder `folder` (ending in a backslash). A path outside the
// folder is kept whole, which the uninstaller refuses to act on.
WideString RecordPathOf(const WideString& folder, const WideString& outputPath);

// A value made safe for one INI line: a line break would start a line of
// its own (a key or a section), so control characters become "_".
WideString RecordValue(const WideString& value);

// The two lines of an extracted file: [OCR] n = path, [OCR] "D" + n = time,
// n being the entry's position in the sorted view + 1.
std::vector<TRecordLine> FileRecordLines(int fileIndex, const WideString& recordPath, int32_t timeValue);

// The status text while a file is copied: "sCopying" followed by the path.
WideString CopyingText(const TTranslation& texts, const WideString& outputPath);

// The Start-menu folder's name: the product title followed by the edition.
WideString MenuFolderName(const WideString& productTitle, const WideString& editionLabel);

// What the run needs to know, settled at start-up and on the pages.
struct TInstallSettings {
  WideString folder;        // F, ending in a backslash
  WideString productTitle;  // ProductTitle
  WideString editionLabel;
  WideString userKeyPath;
  ByteString password;      // plain, unscrambled
};

// The system calls of the run.
struct TInstallOps {
  std::function<void(const ByteString& password, const WideString& destDir)> prepareExtraction;
  // Before anything is written: throws (EInsufficientSpace, see
  // space_check.h) when the folder's volume cannot hold the payload.
  std::function<void()> checkSpace;
  // Extracts everything; its events write the file lines. Returns how many
  // entries the password did not open. Throws to end the run.
  std::function<int()> unZip;
  // CreateShortcut: returns the folder the link went (or was to go) to.
  std::function<WideString(const WideString& target, const WideString& linkName, int kind,
                           const WideString& subFolder)>
      createShortcut;
  std::function<void(const TRecordLine& line)> writeRecordLine;
  std::function<bool(const WideString& path)> fileExists;
  // Failures are ignored by the caller.
  std::function<void(const WideString& userKeyPath, const WideString& folder)> saveInstallPath;
};

// The run ends with this error when the payload's password is not the
// setup's: without it every entry would be skipped and an empty
// installation reported as done.
class EInstallError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};
extern const char kWrongPasswordMessage[];

// Steps 3 to 12 of Install: the space check, extraction, the product and desktop shortcuts
// with their record lines, the two extra shortcuts when their files were
// installed, and the saved folder. An exception of unZip or createShortcut
// ends it there, and so does an entry the password did not open
// (EInstallError).
void RunInstallation(const TTranslation& texts, const TInstallSettings& settings, const TInstallOps& ops);

// The command line Finish starts: the product's program in double quotes.
WideString ProductCommandLine(const WideString& folder);

// A tuning and measurement setting, not a user's: the environment variable
// kWorkersVariable ("ZX_SETUP_WORKERS") names how many threads decode the
// payload, so an installation can be timed on one thread against the
// component's default. WorkersSetting gives its number when the value is a
// whole number from 1 to 64, else 0: the default stays.
extern const char kWorkersVariable[];
int WorkersSetting(const ByteString& value);

}  // namespace wizard
