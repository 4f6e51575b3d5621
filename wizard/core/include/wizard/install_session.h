// One installation run with the extraction component bound to it: the one
// run that both the wizard's Install button and the unattended command line
// drive. The view answers the questions (the retry question, whether to
// stop) and shows the progress; the system calls come in TInstallOps. The
// events of the extraction, the record lines, the tally of failed entries,
// the journal of every change and the undoing of a run that does not finish
// are all decided here.
#pragma once

#include <functional>

#include "wizard/install_journal.h"
#include "wizard/install_run.h"
#include "zipextractor.h"

namespace wizard {

// What shows a run and answers for it: the wizard's installing page, or the
// unattended command line.
class TInstallView {
 public:
  virtual ~TInstallView() = default;
  virtual void ShowProgress(int percent) = 0;
  // The file about to be written, a full path.
  virtual void ShowStatus(const WideString& outputPath) = 0;
  // A file that cannot be made (it is held open, or a link stands on its
  // path): true tries it again. False ends the run as cancelled; a view
  // may throw EInstallError instead to end it as failed.
  virtual bool AskRetry(const WideString& file) = 0;
  // Asked between blocks of the extraction: true ends the run as cancelled.
  virtual bool StopRequested() = 0;
  // One line for the log (UTF-8); nothing secret is ever passed.
  virtual void Note(const ByteString& line) = 0;
  // What the end of the run could not do: after an undo, the files still
  // under a kept name (named by their real names) and the folders left
  // alone; after a finished run, the older files that could not be removed
  // yet. Each was logged already.
  virtual void LeftBehind(const std::vector<WideString>& left, bool afterUndo) {
    (void)left;
    (void)afterUndo;
  }
};

// The component's reason for a skipped entry as the run takes it.
TSkipKind SkipKindOf(zipcomp::TSkipReason reason);

class TInstallSession : private TInstallSteps {
 public:
  // Sets the component up as the form stores it (RecreateDirs, ifDiff,
  // DoAll, ReplaceReadOnly) and binds its events to this run.
  TInstallSession(zipcomp::TZipExtractor& extractor, TInstallView& view);
  TInstallSession(const TInstallSession&) = delete;
  TInstallSession& operator=(const TInstallSession&) = delete;

  // The run: RunInstallation with the extraction of `extractor` and the
  // system calls of `ops`, each change journalled before it is made. Any
  // end other than a finished run puts the installation folder, the record
  // and what changed outside back as they were and leaves with the
  // exception: EInstallCancelled (Cancel, No, the window closed),
  // EInstallError (password, damaged data) or the component's error.
  void Execute(const TTranslation& texts, const TInstallSettings& settings, const TInstallOps& ops,
               const std::function<int32_t(const WideString& path)>& recordTimeOf);

  // How long an undo step the system refuses is tried again (5 x 1 s).
  void SetUndoPatience(const platform::RetryPolicy& patience) { patience_ = patience; }
  // The undo of the last run that ended early left something behind.
  bool UndoIncomplete() const { return undoIncomplete_; }
  // Ends the live run at once (the system is ending the session): the
  // undo is made now, or left to the next start from the journal when
  // `undo` is false. The run's caller sees EInstallCancelled.
  TUndoOutcome EndNow(bool undo);

 private:
  // TInstallSteps, as RunInstallation calls them.
  void PrepareExtraction(const ByteString& password, const WideString& destDir) override;
  void CheckSpace() override;
  TExtractionTally UnZip() override;
  WideString CreateShortcut(const WideString& target, const WideString& linkName, int kind,
                            const WideString& subFolder) override;
  void WriteRecordLine(const TRecordLine& line) override;
  bool FileExists(const WideString& path) override;
  void SaveInstallPath(const WideString& userKeyPath, const WideString& folder) override;
  void SaveInstalledVersion(const WideString& folder, const WideString& version, int language) override;
  void RegisterProduct(const TUninstallEntry& entry) override;
  uint64_t InstalledBytes() const override { return installedBytes_; }

  // The extraction's events.
  void StartUnZip(const WideString& fname);
  bool SkippingFile(zipcomp::TSkipReason reason, const WideString& fname);
  void EndUnZip(int fileIndex, const WideString& fname);
  void CheckStop();
  void FlushRecord(bool onlyWhenDue);
  // A change outside the folder: noted, and what stands there now written
  // down, so that the undo puts it back.
  void BeforeOutside(TJournalAct act, const WideString& what, const std::vector<TJournalStep>& steps);

  zipcomp::TZipExtractor& extractor_;
  TInstallView& view_;
  class TInstallJournal* journal_ = nullptr;
  const TInstallOps* ops_ = nullptr;
  std::function<int32_t(const WideString&)> recordTimeOf_;
  WideString folder_;
  WideString current_;  // the file being extracted
  TExtractionTally tally_;
  uint64_t installedBytes_ = 0;  // what the payload's entries hold
  platform::RetryPolicy patience_ = UndoPatience();
  bool undoIncomplete_ = false;
  bool ended_ = false;
};

}  // namespace wizard
