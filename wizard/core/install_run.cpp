#include "wizard/install_run.h"

#include <charconv>

#include "wizard/identity.h"
#include "wizard/shortcut_rules.h"

namespace wizard {

const char16_t kInstallRecordFile[] = u"Uninstall.log";
const char16_t kProductProgram[] = u"Update.exe";
const char kWrongPasswordMessage[] =
    "The installation package does not open with this setup's password; the product was not installed.";

ByteString DamagedDataMessage(const WideString& file) {
  return "The installation package is damaged: \"" + platform::WideToUtf8(file) +
         "\" did not unpack correctly; the product was not installed.";
}

bool TakeSkippedEntry(TExtractionTally& tally, TSkipKind kind, const WideString& file,
                      const std::function<bool(const WideString& file)>& askRetry) {
  switch (kind) {
    case TSkipKind::kCannotCreate:
    case TSkipKind::kLinkOnPath:
      if (askRetry(file)) return true;
      throw EInstallCancelled("declined: " + platform::WideToUtf8(file));
    case TSkipKind::kPasswordCheck:
      ++tally.passwordFailures;
      return false;
    case TSkipKind::kDamagedData:
      tally.damaged.push_back(file);
      return false;
    case TSkipKind::kIgnored:
      break;
  }
  return false;
}

void CheckExtraction(const TExtractionTally& tally) {
  if (tally.passwordFailures > 0) throw EInstallError(kWrongPasswordMessage);
  if (!tally.damaged.empty()) throw EInstallError(DamagedDataMessage(tally.damaged.front()));
}

namespace {

const char16_t kFilesSection[] = u"OCR";
const char16_t kMenuSection[] = u"MenuDir";

// The shortcuts made in the Start-menu folder when their files were
// installed, with the format string naming each.
struct TExtraShortcut {
  const char16_t* nameArgument;
  const char16_t* fileName;
  const char* linkNameKey;
};
const TExtraShortcut kExtraShortcuts[] = {
    {u"OCR", u"OCR.doc", "sFile0"},
    {u"OCR", u"UnInstall.exe", "sFile1"},
};

WideString Decimal(long long value) {
  const std::string digits = std::to_string(value);
  return WideString(digits.begin(), digits.end());
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

int32_t RecordTimeValue(const TCalendarTime& t) {
  if (t.year < 1980 || t.year > 2107 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
      t.second < 0 || t.second > 59)
    return -1;
  const uint32_t date = (static_cast<uint32_t>(t.year - 1980) << 9) | (static_cast<uint32_t>(t.month) << 5) |
                        static_cast<uint32_t>(t.day);
  const uint32_t time = (static_cast<uint32_t>(t.hour) << 11) | (static_cast<uint32_t>(t.minute) << 5) |
                        static_cast<uint32_t>(t.second / 2);
  // The packed value is read as a signed number: dates from 2044 on are
  // negative, as the uninstaller expects them.
  return static_cast<int32_t>((date << 16) | time);
}

WideString RecordPathOf(const WideString& folder, const WideString& outputPath) {
  if (!folder.empty() && outputPath.size() > folder.size() &&
      localization::CompareKeys(outputPath.substr(0, folder.size()), folder) == 0)
    return outputPath.substr(folder.size());
  return outputPath;
}

WideString RecordValue(const WideString& value) {
  WideString safe = value;
  for (char16_t& c : safe) {
    if (c < 0x20 || c == 0x7F) c = u'_';
  }
  return safe;
}

std::vector<TRecordLine> FileRecordLines(int fileIndex, const WideString& recordPath, int32_t timeValue) {
  const WideString n = Decimal(static_cast<long long>(fileIndex) + 1);
  return {{kFilesSection, n, RecordValue(recordPath)}, {kFilesSection, u"D" + n, Decimal(timeValue)}};
}

WideString CopyingText(const TTranslation& texts, const WideString& outputPath) {
  return texts.GetString("sCopying") + outputPath;
}

WideString MenuFolderName(const WideString& productTitle, const WideString& editionLabel) {
  return productTitle + editionLabel;
}

void RunInstallation(const TTranslation& texts, const TInstallSettings& settings, const TInstallOps& ops) {
  const WideString& folder = settings.folder;
  ops.prepareExtraction(settings.password, folder);
  CheckExtraction(ops.unZip());

  const WideString menuFolder = MenuFolderName(settings.productTitle, settings.editionLabel);
  const WideString linkName = ProductShortName(texts);
  const WideString target = folder + kProductProgram;
  const WideString menu = ops.createShortcut(target, linkName, skPrograms, menuFolder);
  ops.writeRecordLine({kMenuSection, u"1", RecordValue(menu)});
  const WideString desktop = ops.createShortcut(target, linkName, skDesktop, WideString());
  ops.writeRecordLine({kFilesSection, u"0", RecordValue(desktop + linkName + u".lnk")});
  ops.writeRecordLine({kFilesSection, u"D0", u"0"});

  for (const TExtraShortcut& extra : kExtraShortcuts) {
    const WideString name = FormatWithArgument(texts.GetString(extra.linkNameKey), extra.nameArgument);
    const WideString file = extra.fileName;
    if (!file.empty() && ops.fileExists(folder + file))
      ops.createShortcut(folder + file, name, skPrograms, menuFolder);
  }
  ops.saveInstallPath(settings.userKeyPath, folder);
}

WideString ProductCommandLine(const WideString& folder) { return u"\"" + folder + kProductProgram + u"\""; }

bool StartProduct(const WideString& folder, const TProductStartOps& ops) {
  if (ops.isElevated() && ops.startAsShellUser(folder + kProductProgram, folder)) return true;
  return ops.runCommandLine(ProductCommandLine(folder));
}

const char kWorkersVariable[] = "ZX_SETUP_WORKERS";

int WorkersSetting(const ByteString& value) {
  constexpr int kMostWorkers = 64;
  int workers = 0;
  const char* end = value.data() + value.size();
  const auto parsed = std::from_chars(value.data(), end, workers);
  return parsed.ec == std::errc() && parsed.ptr == end && workers >= 1 && workers <= kMostWorkers ? workers : 0;
}

}  // namespace wizard
