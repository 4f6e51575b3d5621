// The installation run after the extraction (shortcuts, record, saved
// folder) and the texts and messages the installing page shows.
#include "wizard/install_run.h"

#include <charconv>

#include "wizard/identity.h"
#include "wizard/shortcut_rules.h"

namespace wizard {

// Drives an installation through the TInstallSteps interface: unpack, check the result, make the
// shortcuts and their record lines, save the folder and version, and register the product if the
// settings ask for it. Failures travel as exceptions, so a step that throws keeps the later ones
// from running. Entries skipped for a wrong password or damage are gathered in a tally and judged
// once unpacking has ended. Around this stand helpers for messages, path shortening, the uninstall
// entry, the product's start and the worker count.
const char16_t kProductProgram[] = u"Update.exe";
const char kWrongPasswordMessage[] =
    "The installation package does not open with this setup's password; the product was not installed.";

ByteString DamagedDataMessage(const WideString& file) {
  return "The installation package is damaged: \"" + platform::WideToUtf8(file) +
         "\" did not unpack correctly; the product was not installed.";
}

namespace {

ByteString WriteFailedMessage(const ByteString& componentText, const WideString& file, const ByteString& reason) {
  ByteString message = componentText + ": " + platform::WideToUtf8(file);
  return reason.empty() ? message : message + ": " + reason;
}

WideString FromUtf8(const ByteString& text) {
  WideString wide;
  // Text that is not valid UTF-8 is read in the ANSI code page instead, so the reason is still
  // shown.
  return platform::Utf8ToWide(text, wide) ? wide : platform::AnsiToWide(text);
}

}  // namespace

EWriteFailed::EWriteFailed(const ByteString& componentText, const WideString& file, const ByteString& reason)
    : EInstallError(WriteFailedMessage(componentText, file, reason)),
      componentText_(componentText),
      file_(file),
      reason_(reason) {}

WideString WriteFailedText(const TTranslation& texts, const EWriteFailed& failed) {
  WideString text = texts.GetString("sWriteFailed") + kLineBreak + failed.File();
  if (!failed.Reason().empty()) text += u": " + FromUtf8(failed.Reason());
  return text + kLineBreak + kLineBreak + platform::AnsiToWide(failed.ComponentText());
}

// Returns true only when askRetry wants another try; a refusal ends the run with
// EInstallCancelled. Password and damage failures are just noted in the tally, so unpacking can go
// on and CheckExtraction reports them afterwards.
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
  // Password failures are reported ahead of damage, and of several damaged files only the first is
  // named.
  if (tally.passwordFailures > 0) throw EInstallError(kWrongPasswordMessage);
  if (!tally.damaged.empty()) throw EInstallError(DamagedDataMessage(tally.damaged.front()));
}

namespace {

const char16_t* const kFilesSection = kRecordFilesSection;
const char16_t* const kMenuSection = kRecordMenuSection;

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

}  // namespace

WideString RecordPathOf(const WideString& folder, const WideString& outputPath) {
  // With the folder "C:\App\", the path "c:\app\bin\a.dll" becomes "bin\a.dll" if CompareKeys
  // ignores case. The size test comes first so that the path is longer than the folder and the
  // result is not empty; other paths stay whole.
  if (!folder.empty() && outputPath.size() > folder.size() &&
      localization::CompareKeys(outputPath.substr(0, folder.size()), folder) == 0)
    return outputPath.substr(folder.size());
  return outputPath;
}

WideString CopyingText(const TTranslation& texts, const WideString& outputPath) {
  return texts.GetString("sCopying") + outputPath;
}

WideString ShortenedPathText(const WideString& text, int width, const std::function<int(const WideString&)>& measure) {
  if (measure(text) <= width) return text;
  // Where the path starts: a drive ("C:\") or a UNC root ("\\server\share\").
  size_t root = WideString::npos;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i + 1] == u':' && text[i + 2] == u'\\') {
      root = i + 3;
      break;
    }
    if (text[i] == u'\\' && text[i + 1] == u'\\') {
      // The root of a UNC path ends after the share's backslash, so both the server and the share
      // stay readable. Without that second backslash no root is found and the text is returned
      // unshortened.
      const size_t server = text.find(u'\\', i + 2);
      const size_t share = server == WideString::npos ? server : text.find(u'\\', server + 1);
      if (share != WideString::npos) root = share + 1;
      break;
    }
  }
  const size_t last = text.rfind(u'\\');
  // In "C:\a.txt" the last backslash belongs to the root, so there is no folder to leave out.
  if (root == WideString::npos || last == WideString::npos || last < root) return text;
  const WideString head = text.substr(0, root);
  const WideString name = text.substr(last + 1);
  // The folders between the root and the name, each with its backslash.
  std::vector<WideString> folders;
  // The bound on the last backslash means each search finds one, so end is never npos here.
  for (size_t at = root; at <= last;) {
    const size_t end = text.find(u'\\', at);
    folders.push_back(text.substr(at, end - at + 1));
    at = end + 1;
  }
  // Folders go from the middle outwards: the last folder before the name
  // goes first, then the one before it, keeping the first ones longest.
  for (size_t keep = folders.size(); keep-- > 0;) {
    // "C:\a\b\c.txt" is tried as "C:\a\...\c.txt", then as "C:\...\c.txt". The latter is returned
    // even when it is still too wide, as root and name are not cut.
    WideString candidate = head;
    for (size_t i = 0; i < keep; ++i) candidate += folders[i];
    candidate += u"...\\" + name;
    if (measure(candidate) <= width || keep == 0) return candidate;
  }
  return text;
}

WideString MenuFolderName(const WideString& productTitle, const WideString& editionLabel) {
  return productTitle + editionLabel;
}

void RunInstallation(const TTranslation& texts, const TInstallSettings& settings, TInstallSteps& steps) {
  const WideString& folder = settings.folder;
  steps.PrepareExtraction(settings.password, folder);
  steps.CheckSpace();
  // This comes before the first shortcut and record line: a wrong password or a damaged file
  // throws here and nothing below is done.
  CheckExtraction(steps.UnZip());

  const WideString menuFolder = MenuFolderName(settings.productTitle, settings.editionLabel);
  const WideString linkName = ProductShortName(texts);
  // The folder is joined to the name directly, so settings.folder must end in a backslash; the
  // same holds for the extra shortcuts below.
  const WideString target = folder + kProductProgram;
  const WideString menu = steps.CreateShortcut(target, linkName, skPrograms, menuFolder);
  steps.WriteRecordLine({kMenuSection, u"1", RecordValue(menu)});
  const WideString desktop = steps.CreateShortcut(target, linkName, skDesktop, WideString());
  // The result of CreateShortcut is used here as a folder to which the link's file name is added,
  // and goes under key "0", where DesktopShortcut reads it.
  steps.WriteRecordLine({kFilesSection, u"0", RecordValue(desktop + linkName + u".lnk")});
  steps.WriteRecordLine({kFilesSection, u"D0", u"0"});

  for (const TExtraShortcut& extra : kExtraShortcuts) {
    const WideString name = FormatWithArgument(texts.GetString(extra.linkNameKey), extra.nameArgument);
    const WideString file = extra.fileName;
    if (!file.empty() && steps.FileExists(folder + file))
      steps.CreateShortcut(folder + file, name, skPrograms, menuFolder);
  }
  steps.SaveInstallPath(settings.userKeyPath, folder);
  steps.SaveInstalledVersion(folder, settings.version, settings.language);
  if (settings.registerProduct) steps.RegisterProduct(UninstallEntryFor(settings, steps.InstalledBytes()));
}

const char16_t kRegisterKey[] = u"Register";
const char16_t kVersionKey[] = u"Version";
const char16_t kDefaultVersion[] = u"1.0";

bool RegisterFlag(const WideString& value) {
  size_t from = 0, to = value.size();
  while (from < to && (value[from] == u' ' || value[from] == u'\t')) ++from;
  while (to > from && (value[to - 1] == u' ' || value[to - 1] == u'\t')) --to;
  // Only a single "1" between blanks or tabs counts: " 1 " is true, while "01", "yes" and an empty
  // value are false.
  return value.substr(from, to - from) == u"1";
}

TUninstallEntry UninstallEntryFor(const TInstallSettings& settings, uint64_t installedBytes) {
  WideString folder = settings.folder;
  while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  // The loop above keeps the backslash of a drive's root, so "C:\" needs no other, while "C:\App\"
  // was cut to "C:\App" and gets one back when a file name is added.
  const WideString slash = folder.empty() || folder.back() == u'\\' ? WideString() : WideString(u"\\");
  TUninstallEntry entry;
  entry.keyName = MenuFolderName(settings.productTitle, settings.editionLabel);
  entry.displayName = entry.keyName;
  entry.publisher = settings.publisher;
  entry.displayVersion = settings.version.empty() ? WideString(kDefaultVersion) : settings.version;
  entry.installLocation = folder;
  entry.uninstallString = u"\"" + folder + slash + u"UnInstall.exe\"";
  entry.quietUninstallString = entry.uninstallString + u" /S";
  entry.displayIcon = folder + slash + kProductProgram + u",0";
  // Rounds up to whole kilobytes: 1024 bytes give 1 and 1025 give 2. The next line caps the result
  // at what 32 bits hold.
  const uint64_t kb = (installedBytes + 1023) / 1024;
  entry.estimatedSizeKb = kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kb);
  return entry;
}

WideString ProductCommandLine(const WideString& folder) { return u"\"" + folder + kProductProgram + u"\""; }

bool StartProduct(const WideString& folder, const TProductStartOps& ops) {
  // An elevated setup first tries to start the product as the shell's user; if that fails, or
  // setup is not elevated, the command line is run instead.
  if (ops.isElevated() && ops.startAsShellUser(folder + kProductProgram, folder)) return true;
  return ops.runCommandLine(ProductCommandLine(folder));
}

const char kWorkersVariable[] = "ZX_SETUP_WORKERS";

int WorkersSetting(const ByteString& value) {
  constexpr int kMostWorkers = 64;
  int workers = 0;
  const char* end = value.data() + value.size();
  const auto parsed = std::from_chars(value.data(), end, workers);
  // The whole text must be a number from 1 to 64: "8" gives 8, while "8x", " 8", "65" and an empty
  // value give 0.
  return parsed.ec == std::errc() && parsed.ptr == end && workers >= 1 && workers <= kMostWorkers ? workers : 0;
}

}  // namespace wizard
