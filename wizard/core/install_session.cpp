// One installation run bound to the extraction component: its events turned
// into the run's questions, progress and skips, and its outcome.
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

TInstallSession::TInstallSession(zipcomp::TZipExtractor& extractor, TInstallDriver& driver)
    : extractor_(extractor), driver_(driver) {
  extractor_.SetRecreateDirs(true);
  extractor_.SetOverwriteMode(zipcomp::ifDiff);
  extractor_.SetDoAll(true);
  extractor_.SetReplaceReadOnly(true);
  extractor_.OnTotalPercentDone = [this](zipcomp::TObject*, int percent) {
    driver_.ShowProgress(percent);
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
    driver_.Note("damaged: " + platform::WideToUtf8(current_));
    tally_.damaged.push_back(current_);
  };
  extractor_.OnEndUnZip = [this](zipcomp::TObject*, int index, const WideString& fname) { EndUnZip(index, fname); };
  // The one moment an older file is kept aside: the entry proved good and
  // the overwrite rule let it replace what stands at the name.
  extractor_.OnReplacingFile = [this](zipcomp::TObject*, int, const WideString& fname) {
    if (journal_) journal_->Replacing(fname);
  };
}

void TInstallSession::CheckStop() {
  if (ended_) throw EInstallCancelled("the session ended");
  if (driver_.StopRequested()) throw EInstallCancelled("cancelled");
}

TUndoOutcome TInstallSession::EndNow(bool undo) {
  ended_ = true;
  if (!journal_) return TUndoOutcome();
  return journal_->EndNow(undo);
}

void TInstallSession::StartUnZip(const WideString& fname) {
  CheckStop();
  current_ = fname;
  driver_.ShowStatus(fname);
  journal_->BeforeFile(fname);
}

bool TInstallSession::SkippingFile(zipcomp::TSkipReason reason, const WideString& fname) {
  const TSkipKind kind = SkipKindOf(reason);
  switch (kind) {
    case TSkipKind::kCannotCreate:
      driver_.Note("cannot write: " + platform::WideToUtf8(fname));
      break;
    case TSkipKind::kLinkOnPath:
      driver_.Note("a link on the path of: " + platform::WideToUtf8(fname));
      break;
    case TSkipKind::kPasswordCheck:
      driver_.Note("the password does not open: " + platform::WideToUtf8(fname));
      break;
    case TSkipKind::kDamagedData:
      driver_.Note("damaged: " + platform::WideToUtf8(fname));
      break;
    case TSkipKind::kIgnored:
      driver_.Note("kept: " + platform::WideToUtf8(fname));
      break;
  }
  // The damaged file is named by its path in the folder, as the user sees it.
  const WideString named = kind == TSkipKind::kDamagedData ? current_ : fname;
  const bool retry = TakeSkippedEntry(tally_, kind, named, [this](const WideString& file) {
    const bool again = driver_.AskRetry(file);
    driver_.Note(again ? "answer: retry" : "answer: no");
    return again;
  });
  return retry;
}

void TInstallSession::EndUnZip(int fileIndex, const WideString& fname) {
  driver_.Note("written: " + platform::WideToUtf8(fname));
  for (const TRecordLine& line : FileRecordLines(fileIndex, RecordPathOf(folder_, fname), recordTimeOf_(fname)))
    ops_->writeRecordLine(line);
  FlushRecord(true);
}

void TInstallSession::FlushRecord(bool onlyWhenDue) {
  if (ops_ && ops_->flushRecord) ops_->flushRecord(onlyWhenDue);
}

void TInstallSession::Execute(const TTranslation& texts, const TInstallSettings& settings, TInstallOps ops,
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
  hooks.note = [this](const ByteString& line) { driver_.Note(line); };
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

  const auto writeRecordLine = ops.writeRecordLine;
  ops.writeRecordLine = [this, &journal, writeRecordLine](const TRecordLine& line) {
    journal.BeforeRecord(folder_ + kInstallRecordFile);
    writeRecordLine(line);
  };
  const auto createShortcut = ops.createShortcut;
  // Each change outside the folder: what stands there now first, so that
  // the undo puts it back.
  const auto before = [&journal](const std::vector<TJournalStep>& steps) {
    for (const TJournalStep& step : steps) journal.BeforeOutside(step);
  };
  const auto shortcutBefore = ops.shortcutBefore;
  ops.createShortcut = [&journal, before, shortcutBefore, createShortcut](
                           const WideString& target, const WideString& linkName, int kind, const WideString& subFolder) {
    journal.NoteOutside(TJournalAct::kShortcut, subFolder + u"\\" + linkName + u" -> " + target);
    if (shortcutBefore) before(shortcutBefore(target, linkName, kind, subFolder));
    return createShortcut(target, linkName, kind, subFolder);
  };
  const auto saveInstallPath = ops.saveInstallPath;
  const auto installPathBefore = ops.installPathBefore;
  ops.saveInstallPath = [&journal, before, installPathBefore, saveInstallPath](const WideString& keyPath,
                                                                              const WideString& folder) {
    journal.NoteOutside(TJournalAct::kRegistry, keyPath + u"InstallPath = " + folder);
    if (installPathBefore) before(installPathBefore(keyPath));
    saveInstallPath(keyPath, folder);
  };
  if (ops.saveInstalledVersion) {
    const auto saveInstalledVersion = ops.saveInstalledVersion;
    const auto versionBefore = ops.installedVersionBefore;
    ops.saveInstalledVersion = [&journal, before, versionBefore, saveInstalledVersion](
                                   const WideString& folder, const WideString& version, int language) {
      journal.NoteOutside(TJournalAct::kRegistry, WideString(kInstalledVersionsKey) + u": " + folder);
      if (versionBefore) before(versionBefore(folder));
      saveInstalledVersion(folder, version, language);
    };
  }
  if (ops.registerProduct) {
    const auto registerProduct = ops.registerProduct;
    const auto registerBefore = ops.registerBefore;
    ops.registerProduct = [&journal, before, registerBefore, registerProduct](const TUninstallEntry& entry) {
      journal.NoteOutside(TJournalAct::kRegistry, u"Apps & Features: " + entry.keyName);
      if (registerBefore) before(registerBefore(entry));
      registerProduct(entry);
    };
  }
  ops.prepareExtraction = [this, &journal](const ByteString& password, const WideString& destDir) {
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
    journal.Start(topNames);
    // Every folder the archive names is noted before the extraction makes
    // it: a folder entry is made without an event.
    installedBytes_ = 0;
    for (int i = 0; i < extractor_.Count(); ++i) {
      journal.NoteFolders(extractor_.EntryPath(i));
      installedBytes_ += extractor_.EntryInfo(i).UncompressedSize64();
    }
  };
  ops.installedBytes = [this] { return installedBytes_; };
  ops.unZip = [this] {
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
  };
  try {
    RunInstallation(texts, settings, ops);
    FlushRecord(false);
  } catch (...) {
    // Ended with the session: undone then already, or left to the journal.
    if (ended_) {
      driver_.Note("ended with the session");
      throw;
    }
    // The component has removed what it was still writing; the rest of the
    // run is undone here before the caller hears of the end.
    const TUndoOutcome undone = journal.Undo();
    undoIncomplete_ = !undone.complete();
    driver_.Note(undoIncomplete_ ? "undone in part; the rest is finished at the next start" : "undone");
    if (undoIncomplete_) driver_.LeftBehind(undone.left, true);
    throw;
  }
  const TUndoOutcome cleaned = journal.Finish();
  if (!cleaned.complete()) driver_.LeftBehind(cleaned.left, false);
}

}  // namespace wizard
