// One installation run bound to the extraction component: its events turned
// into the run's questions, progress and skips, the steps of RunInstallation
// journalled before the system calls make them, and its outcome.
#include "wizard/install_session.h"

#include "wizard/install_journal.h"
#include "wizard/product_version.h"

namespace wizard {

TSkipKind SkipKindOf(zipcomp::TSkipReason reason) {
  switch (reason) {
    case zipcomp::srFileOpenError:
    case zipcomp::srCreateError:
      return TSkipKind::kCannotCreate;
    case zipcomp::srUnsafePath:
      return TSkipKind::kLinkOnPath;
    case zipcomp::srBadPassword:
      return TSkipKind::kPasswordCheck;
    case zipcomp::srBadDecryptedData:
      return TSkipKind::kDamagedData;
    default:
      return TSkipKind::kIgnored;
  }
}

TInstallSession::TInstallSession(zipcomp::TZipExtractor& extractor, TInstallView& view)
    : extractor_(extractor), view_(view) {
  extractor_.SetRecreateDirs(true);
  extractor_.SetOverwriteMode(zipcomp::ifDiff);
  extractor_.SetDoAll(true);
  extractor_.SetReplaceReadOnly(true);
  extractor_.OnTotalPercentDone = [this](zipcomp::TObject*, int percent) {
    view_.ShowProgress(percent);
    if (journal_) journal_->Tick();
    // Every 32 KB of output: a long file does not hold back the record
    // lines of the files before it.
    FlushRecord(true);
    CheckStop();
  };
  extractor_.OnStartUnZip = [this](zipcomp::TObject*, int, WideString& fname, bool&) { StartUnZip(fname); };
  extractor_.OnSkippingFile = [this](zipcomp::TObject*, zipcomp::TSkipReason reason, const WideString& fname, int,
                                     bool& retry) { retry = SkippingFile(reason, fname); };
  extractor_.OnBadCRC = [this](zipcomp::TObject*, uint32_t, uint32_t, int) {
    view_.Note("damaged: " + platform::WideToUtf8(current_));
    tally_.damaged.push_back(current_);
  };
  extractor_.OnEndUnZip = [this](zipcomp::TObject*, int index, const WideString& fname) { EndUnZip(index, fname); };
  // The one moment an older file is kept aside: the entry proved good and
  // the overwrite rule let it replace what stands at the name.
  extractor_.OnReplacingFile = [this](zipcomp::TObject*, int, const WideString& fname) {
    if (journal_) journal_->Replacing(fname);
  };
  // A file the journal says the run adds is made under its own name at once.
  extractor_.OnCreateAtFinalName = [this](zipcomp::TObject*, int, const WideString& fname) {
    return journal_ ? journal_->CreateAdded(fname) : nullptr;
  };
}

void TInstallSession::CheckStop() {
  if (ended_) throw EInstallCancelled("the session ended");
  if (view_.StopRequested()) throw EInstallCancelled("cancelled");
}

TUndoOutcome TInstallSession::EndNow(bool undo) {
  ended_ = true;
  if (!journal_) return TUndoOutcome();
  return journal_->EndNow(undo);
}

void TInstallSession::StartUnZip(const WideString& fname) {
  CheckStop();
  current_ = fname;
  view_.ShowStatus(fname);
  journal_->BeforeFile(fname);
}

bool TInstallSession::SkippingFile(zipcomp::TSkipReason reason, const WideString& fname) {
  const TSkipKind kind = SkipKindOf(reason);
  switch (kind) {
    case TSkipKind::kCannotCreate:
      view_.Note("cannot write: " + platform::WideToUtf8(fname));
      break;
    case TSkipKind::kLinkOnPath:
      view_.Note("a link on the path of: " + platform::WideToUtf8(fname));
      break;
    case TSkipKind::kPasswordCheck:
      view_.Note("the password does not open: " + platform::WideToUtf8(fname));
      break;
    case TSkipKind::kDamagedData:
      view_.Note("damaged: " + platform::WideToUtf8(fname));
      break;
    case TSkipKind::kIgnored:
      view_.Note("kept: " + platform::WideToUtf8(fname));
      break;
  }
  // The damaged file is named by its path in the folder, as the user sees it.
  const WideString named = kind == TSkipKind::kDamagedData ? current_ : fname;
  const bool retry = TakeSkippedEntry(tally_, kind, named, [this](const WideString& file) {
    const bool again = view_.AskRetry(file);
    view_.Note(again ? "answer: retry" : "answer: no");
    return again;
  });
  return retry;
}

void TInstallSession::EndUnZip(int fileIndex, const WideString& fname) {
  view_.Note("written: " + platform::WideToUtf8(fname));
  for (const TRecordLine& line : FileRecordLines(fileIndex, RecordPathOf(folder_, fname), recordTimeOf_(fname)))
    WriteRecordLine(line);
  FlushRecord(true);
}

void TInstallSession::FlushRecord(bool onlyWhenDue) {
  if (ops_ && ops_->flushRecord) ops_->flushRecord(onlyWhenDue);
}

// ------------------------------------------------------------------ steps

void TInstallSession::PrepareExtraction(const ByteString& password, const WideString& destDir) {
  extractor_.SetPassword(password);
  extractor_.SetDestDir(destDir);
  extractor_.PrepareCatalogue();
  // The journal's own folder takes a name none of the payload's takes.
  std::vector<WideString> topNames;
  for (int i = 0; i < extractor_.Count(); ++i) {
    WideString path = extractor_.EntryPath(i);
    if (path.empty()) path = extractor_.EntryFileName(i);
    while (!path.empty() && path.front() == u'\\') path.erase(path.begin());
    topNames.push_back(path.substr(0, path.find(u'\\')));
  }
  journal_->Start(topNames);
  // Every folder the archive names is noted before the extraction makes
  // it: a folder entry is made without an event.
  installedBytes_ = 0;
  for (int i = 0; i < extractor_.Count(); ++i) {
    journal_->NoteFolders(extractor_.EntryPath(i));
    installedBytes_ += extractor_.EntryInfo(i).UncompressedSize64();
  }
}

void TInstallSession::CheckSpace() {
  if (ops_->checkSpace) ops_->checkSpace();
}

TExtractionTally TInstallSession::UnZip() {
  platform::TakeWriteFailure();
  try {
    extractor_.UnZip();
  } catch (const zipcomp::ECantWriteUCF& failed) {
    // The component says only that a write did not complete: the file
    // and the system's reason go with its text.
    throw EWriteFailed(failed.what(), current_, platform::TakeWriteFailure());
  }
  // A Cancel confirmed after the last entry still ends the run.
  CheckStop();
  // The end of the extraction's phase: its lines reach the file before
  // the shortcuts are made.
  FlushRecord(false);
  return tally_;
}

void TInstallSession::BeforeOutside(TJournalAct act, const WideString& what, const std::vector<TJournalStep>& steps) {
  journal_->NoteOutside(act, what);
  for (const TJournalStep& step : steps) journal_->BeforeOutside(step);
}

WideString TInstallSession::CreateShortcut(const WideString& target, const WideString& linkName, int kind,
                                           const WideString& subFolder) {
  BeforeOutside(TJournalAct::kShortcut, subFolder + u"\\" + linkName + u" -> " + target,
                ops_->shortcutBefore ? ops_->shortcutBefore(target, linkName, kind, subFolder)
                                     : std::vector<TJournalStep>());
  return ops_->createShortcut(target, linkName, kind, subFolder);
}

void TInstallSession::WriteRecordLine(const TRecordLine& line) {
  journal_->BeforeRecord(folder_ + kInstallRecordFile);
  ops_->writeRecordLine(line);
}

bool TInstallSession::FileExists(const WideString& path) { return ops_->fileExists(path); }

void TInstallSession::SaveInstallPath(const WideString& userKeyPath, const WideString& folder) {
  BeforeOutside(TJournalAct::kRegistry, userKeyPath + u"InstallPath = " + folder,
                ops_->installPathBefore ? ops_->installPathBefore(userKeyPath) : std::vector<TJournalStep>());
  ops_->saveInstallPath(userKeyPath, folder);
}

void TInstallSession::SaveInstalledVersion(const WideString& folder, const WideString& version, int language) {
  if (!ops_->saveInstalledVersion) return;
  BeforeOutside(TJournalAct::kRegistry, WideString(kInstalledVersionsKey) + u": " + folder,
                ops_->installedVersionBefore ? ops_->installedVersionBefore(folder) : std::vector<TJournalStep>());
  ops_->saveInstalledVersion(folder, version, language);
}

void TInstallSession::RegisterProduct(const TUninstallEntry& entry) {
  if (!ops_->registerProduct) return;
  BeforeOutside(TJournalAct::kRegistry, u"Apps & Features: " + entry.keyName,
                ops_->registerBefore ? ops_->registerBefore(entry) : std::vector<TJournalStep>());
  ops_->registerProduct(entry);
}

// ------------------------------------------------------------------ the run

void TInstallSession::Execute(const TTranslation& texts, const TInstallSettings& settings, const TInstallOps& ops,
                              const std::function<int32_t(const WideString& path)>& recordTimeOf) {
  folder_ = settings.folder;
  tally_ = TExtractionTally();
  recordTimeOf_ = recordTimeOf;
  undoIncomplete_ = false;
  ended_ = false;
  TJournalHooks hooks;
  hooks.setPointer = ops.setJournalPointer;
  hooks.clearPointer = ops.clearJournalPointer;
  hooks.finishedRun = ops.finishedRun;
  hooks.administratorsOnly = ops.administratorsOnly;
  hooks.outside = ops.outsideUndo;
  hooks.note = [this](const ByteString& line) { view_.Note(line); };
  hooks.patience = patience_;
  TInstallJournal journal(folder_, settings.madeFolders, hooks);
  journal_ = &journal;
  ops_ = &ops;
  struct TUnbind {
    TInstallSession& session;
    ~TUnbind() {
      session.journal_ = nullptr;
      session.ops_ = nullptr;
    }
  } unbind{*this};

  try {
    RunInstallation(texts, settings, *this);
    FlushRecord(false);
  } catch (...) {
    // Ended with the session: undone then already, or left to the journal.
    if (ended_) {
      view_.Note("ended with the session");
      throw;
    }
    // The component has removed what it was still writing; the rest of the
    // run is undone here before the caller hears of the end.
    const TUndoOutcome undone = journal.Undo();
    undoIncomplete_ = !undone.complete();
    view_.Note(undoIncomplete_ ? "undone in part; the rest is finished at the next start" : "undone");
    if (undoIncomplete_) view_.LeftBehind(undone.left, true);
    throw;
  }
  const TUndoOutcome cleaned = journal.Finish();
  if (!cleaned.complete()) view_.LeftBehind(cleaned.left, false);
}

}  // namespace wizard
