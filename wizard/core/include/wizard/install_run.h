// The installation run: the steps after the extraction (shortcuts, record,
// saved folder), the texts the installing page shows, and the lines of the
// install record "Uninstall.log".
//
// The run is decided here from plain inputs; its steps (extraction,
// shortcut making, record writing, registry) come through TInstallSteps, so
// the steps and every string they pass are tested natively.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "localization/translation.h"
#include "wizard/install_journal.h"
#include "wizard/install_record.h"
#include "wizard/text_rules.h"

namespace wizard {

using localization::TTranslation;

// The product's program, started on Finish and the target of its shortcuts.
extern const char16_t kProductProgram[];     // "Update.exe"

// The path the record keeps for an extracted file: the file actually
// written (`outputPath`, the end event's full path) relative to the
// installation folder `folder` (ending in a backslash). A path outside the
// folder is kept whole, which the uninstaller refuses to act on.
WideString RecordPathOf(const WideString& folder, const WideString& outputPath);

// The status text while a file is copied: "sCopying" followed by the path.
WideString CopyingText(const TTranslation& texts, const WideString& outputPath);

// The status text as drawn in `width`: `text` when it fits; else the path
// in it (from its first drive or UNC root on) loses whole folders from its
// middle, replaced by "...", so that the root, the first folders and the
// file's name stay: "Copying...C:\Program Files\...\Dict\words.dat".
// When even the root, "...\" and the name do not fit, that is the text.
// `measure` gives a text's width in the unit of `width`.
WideString ShortenedPathText(const WideString& text, int width, const std::function<int(const WideString&)>& measure);

// The Start-menu folder's name: the product title followed by the edition.
WideString MenuFolderName(const WideString& productTitle, const WideString& editionLabel);

// What the run needs to know, settled at start-up and on the pages.
struct TInstallSettings {
  WideString folder;        // F, ending in a backslash
  WideString productTitle;  // as ProductTitle (identity.h) composes it
  WideString editionLabel;
  WideString userKeyPath;
  ByteString password;      // plain, unscrambled
  // Apps & Features: only when ocr.ini asks for it ([System] Register=1).
  bool registerProduct = false;
  WideString publisher{};    // the company's full name
  WideString version{};      // ocr.ini [System] Version, else kDefaultVersion
  int language = 0;          // the language the setup speaks (1..3), recorded for the uninstaller
  // The folders made for this run before it started (the installation
  // folder and those above it), outermost first: an undo removes them.
  std::vector<WideString> madeFolders{};
};

// The settings keys of the entry in the list of installed programs.
extern const char16_t kRegisterKey[];  // "Register" in [System] of ocr.ini
extern const char16_t kVersionKey[];   // "Version" in [System] of ocr.ini
extern const char16_t kDefaultVersion[];
// True for "1" (blanks around it allowed): the product asks to be listed.
bool RegisterFlag(const WideString& value);

// The product's entry in the list of installed programs (the system's
// Uninstall key): written after everything else, removed by the product's
// uninstaller, which finds it by InstallLocation and UninstallString.
struct TUninstallEntry {
  WideString keyName;               // the sub-key below ...\CurrentVersion\Uninstall
  WideString displayName;           // the product with its edition
  WideString publisher;
  WideString displayVersion;
  WideString installLocation;       // the folder, without its trailing backslash
  WideString uninstallString;       // "\"<folder>\UnInstall.exe\""
  WideString quietUninstallString;  // the same + " /S"
  WideString displayIcon;           // <folder>\Update.exe,0
  uint32_t estimatedSizeKb = 0;     // the payload's size in KB, rounded up
};
TUninstallEntry UninstallEntryFor(const TInstallSettings& settings, uint64_t installedBytes);

// How the run takes an entry the extraction skipped.
enum class TSkipKind {
  kCannotCreate,   // the file cannot be opened or created: the retry question
  kLinkOnPath,     // a folder on the entry's path is a link: the retry question as well
  kPasswordCheck,  // the entry's password check failed: the password is not the setup's
  kDamagedData,    // the password check passed (or there is none) and the data failed its check
  kIgnored,        // the overwrite rule kept the file, and every other reason
};

// What the extraction leaves for the run to judge once it has returned.
struct TExtractionTally {
  int passwordFailures = 0;        // entries whose password check failed
  std::vector<WideString> damaged;  // the files whose data failed its check, in order
};

// An entry the extraction skipped: counted in `tally`, and for a file that
// cannot be made the question goes to `askRetry`. Returns the component's
// Retry. A No ends the run: EInstallCancelled, naming the file.
bool TakeSkippedEntry(TExtractionTally& tally, TSkipKind kind, const WideString& file,
                      const std::function<bool(const WideString& file)>& askRetry);

// The system calls of a run: filled once by the system side
// (SystemInstallOps on Windows) and then only called. The session that
// drives the run (install_session.h) journals each change before it calls
// the one here, and the extraction is its own.
struct TInstallOps {
  // Before anything is written: throws (EInsufficientSpace, see
  // space_check.h) when the folder's volume cannot hold the payload.
  std::function<void()> checkSpace;
  // CreateShortcut: returns the folder the link went (or was to go) to.
  std::function<WideString(const WideString& target, const WideString& linkName, int kind,
                           const WideString& subFolder)>
      createShortcut;
  std::function<void(const TRecordLine& line)> writeRecordLine;
  // Writes the record lines queued so far: all of them (false), or only when
  // the oldest has waited long enough (true). May be empty: every line is
  // then written as it comes.
  std::function<void(bool onlyWhenDue)> flushRecord;
  std::function<bool(const WideString& path)> fileExists;
  // Failures are ignored by the caller.
  std::function<void(const WideString& userKeyPath, const WideString& folder)> saveInstallPath;
  // Records the version and language installed into the folder, for the
  // next setup's version check and the uninstaller; failures ignored. May
  // be empty.
  std::function<void(const WideString& folder, const WideString& version, int language)> saveInstalledVersion;
  // Writes the entry in the list of installed programs; failures ignored.
  // May be empty.
  std::function<void(const TUninstallEntry& entry)> registerProduct;
  // Where the pointer to a run's journal is kept, so that a run killed
  // before it ends is found at the next start. May be empty.
  std::function<void(const WideString& folder, const WideString& journalFolderName)> setJournalPointer;
  std::function<void(const WideString& folder, const WideString& journalFolderName)> clearJournalPointer;
  // What stands now where each change outside the folder will be made, for
  // the journal (link-was, menu-made, value-was, key-made steps): asked
  // just before the change. May be empty: the change is then not undone.
  std::function<std::vector<TJournalStep>(const WideString& target, const WideString& linkName, int kind,
                                          const WideString& subFolder)>
      shortcutBefore;
  std::function<std::vector<TJournalStep>(const WideString& userKeyPath)> installPathBefore;
  std::function<std::vector<TJournalStep>(const TUninstallEntry& entry)> registerBefore;
  std::function<std::vector<TJournalStep>(const WideString& folder)> installedVersionBefore;
  // Where the run's finish is written down (TJournalHooks::finishedRun). May be empty.
  std::function<void(const WideString& folderIdentity, const TRunMark& run)> finishedRun;
  // An elevated run: its journal's folder only administrators may change.
  bool administratorsOnly = false;
  // Puts back what the steps above journalled, when the run is undone.
  TOutsideUndo outsideUndo;
};

// A reason the installation run cannot go on (a wrong password, damaged
// data, a file that stays locked, a journal that cannot be kept, too little
// space): the run ends as failed and is undone. The text, in UTF-8, says
// why, for the log and for the wizard's error box.
class EInstallError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};
// The run's error when the payload's password is not the setup's: without
// it every entry would be skipped and an empty installation reported as done.
extern const char kWrongPasswordMessage[];

// A file of the payload could not be written to the end (a full disk, a
// quota): the component's own text, kept as it is, with the file and the
// system's reason around it. The message (for the log) reads
// "Cant write uncompressed file: C:\...\rnd.bin: No space left on device".
class EWriteFailed : public EInstallError {
 public:
  EWriteFailed(const ByteString& componentText, const WideString& file, const ByteString& reason);
  const ByteString& ComponentText() const { return componentText_; }
  const WideString& File() const { return file_; }
  const ByteString& Reason() const { return reason_; }

 private:
  ByteString componentText_;
  WideString file_;
  ByteString reason_;  // UTF-8; empty when the system gave none
};

// The wizard's box for it: the sentence of the active language, the file
// and the reason, then the component's text.
WideString WriteFailedText(const TTranslation& texts, const EWriteFailed& failed);

// The error of a payload whose data is damaged although the password is
// right: it names the first file that failed (UTF-8, as every message).
ByteString DamagedDataMessage(const WideString& file);

// The run was ended by the user (Cancel, No to the retry question, the
// window closed) or by its caller; nothing is shown for it.
class EInstallCancelled : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// Throws for what the tally shows: a password check that failed gives the
// password error (a wrong password can also pass the check of a few
// entries and then fail on their data); else damaged data gives the error
// naming the first damaged file.
void CheckExtraction(const TExtractionTally& tally);

// The steps of Install as RunInstallation takes them, one call each: the
// installation session (install_session.h) makes them with the extraction
// component, the journal and the system calls of TInstallOps.
class TInstallSteps {
 public:
  virtual ~TInstallSteps() = default;
  // The payload's catalogue is read and the journal started.
  virtual void PrepareExtraction(const ByteString& password, const WideString& destDir) = 0;
  // Throws (EInsufficientSpace) when the folder's volume cannot hold the payload.
  virtual void CheckSpace() = 0;
  // Extracts everything; the events write the file lines. Returns what the
  // extraction left to judge. Throws to end the run.
  virtual TExtractionTally UnZip() = 0;
  // Returns the folder the link went (or was to go) to.
  virtual WideString CreateShortcut(const WideString& target, const WideString& linkName, int kind,
                                    const WideString& subFolder) = 0;
  virtual void WriteRecordLine(const TRecordLine& line) = 0;
  virtual bool FileExists(const WideString& path) = 0;
  virtual void SaveInstallPath(const WideString& userKeyPath, const WideString& folder) = 0;
  virtual void SaveInstalledVersion(const WideString& folder, const WideString& version, int language) = 0;
  virtual void RegisterProduct(const TUninstallEntry& entry) = 0;
  // The bytes the payload installs (its entries' sizes), known once the
  // catalogue was read.
  virtual uint64_t InstalledBytes() const = 0;
};

// Steps 3 to 12 of Install: the space check, extraction, the product and desktop shortcuts
// with their record lines, the two extra shortcuts when their files were
// installed, and the saved folder. An exception of UnZip or CreateShortcut
// ends it there, and so does an entry the password did not open or whose
// data is damaged (EInstallError).
void RunInstallation(const TTranslation& texts, const TInstallSettings& settings, TInstallSteps& steps);

// The command line Finish starts: the product's program in double quotes.
WideString ProductCommandLine(const WideString& folder);

// How Finish may start the product.
struct TProductStartOps {
  // The setup runs with administrator rights the signed-in user does not
  // have by default (an elevated token).
  std::function<bool()> isElevated;
  // Starts `program` in `folder` through the desktop shell's own process,
  // with the rights of the user the shell runs for; false when there is no
  // such shell to ask.
  std::function<bool(const WideString& program, const WideString& folder)> startAsShellUser;
  // Starts the command line as a child of the setup (RunCommandLine).
  std::function<bool(const WideString& commandLine)> runCommandLine;
};

// Finish's start of the product. An elevated setup hands the start to the
// shell, so that the product's first run does not write its settings with
// the administrator's rights into the administrator's profile; where the
// shell cannot take it, and whenever the setup is not elevated, the product
// is started as the setup's child with ProductCommandLine. True when it
// was started.
bool StartProduct(const WideString& folder, const TProductStartOps& ops);

// A tuning and measurement setting, not a user's: the environment variable
// kWorkersVariable ("ZX_SETUP_WORKERS") names how many threads decode the
// payload, so an installation can be timed on one thread against the
// component's default. WorkersSetting gives its number when the value is a
// whole number from 1 to 64, else 0: the default stays.
extern const char kWorkersVariable[];
int WorkersSetting(const ByteString& value);

}  // namespace wizard
