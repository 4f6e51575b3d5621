#include "wizard/install_session.h"

#include "wizard/install_journal.h"

namespace wizard {

TSkipKind SkipKindOf(zipcomp::TSkipReason reason, bool afterDecoding) {
  switch (reason) {
    case zipcomp::srFileOpenError:
    case zipcomp::srCreateError:
      return TSkipKind::kCannotCreate;
    case zipcomp::srUnsafePath:
      return TSkipKind::kLinkOnPath;
    case zipcomp::srBadPassword:
      return afterDecoding ? TSkipKind::kDamagedData : TSkipKind::kPasswordCheck;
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
}

void TInstallSession::CheckStop() {
  if (driver_.StopRequested()) throw EInstallCancelled("cancelled");
}

void TInstallSession::StartUnZip(const WideString& fname) {
  CheckStop();
  current_ = fname;
  driver_.ShowStatus(fname);
  journal_->BeforeFile(fname);
}

bool TInstallSession::SkippingFile(zipcomp::TSkipReason reason, const WideString& fname) {
  const TSkipKind kind = SkipKindOf(reason, extractor_.SkippedAfterDecoding());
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
  // A file that was held open is kept aside now, before it is tried again.
  if (retry && kind == TSkipKind::kCannotCreate) journal_->BeforeFile(fname);
  return retry;
}

void TInstallSession::EndUnZip(int fileIndex, const WideString& fname) {
  driver_.Note("written: " + platform::WideToUtf8(fname));
  journal_->Written(fname);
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
  recordKept_ = false;
  recordTimeOf_ = recordTimeOf;
  TInstallJournal journal(folder_);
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
    if (!recordKept_) {
      journal.BeforeRecord(folder_ + kInstallRecordFile);
      recordKept_ = true;
    }
    writeRecordLine(line);
  };
  ops.prepareExtraction = [this, &journal](const ByteString& password, const WideString& destDir) {
    extractor_.SetPassword(password);
    extractor_.SetDestDir(destDir);
    // Every folder the archive names is noted before the extraction makes
    // it: a folder entry is made without an event.
    extractor_.PrepareCatalogue();
    installedBytes_ = 0;
    for (int i = 0; i < extractor_.Count(); ++i) {
      journal.NoteFolders(extractor_.EntryPath(i));
      installedBytes_ += extractor_.EntryInfo(i).UncompressedSize64();
    }
  };
  ops.installedBytes = [this] { return installedBytes_; };
  ops.unZip = [this] {
    extractor_.UnZip();
    // A Cancel confirmed after the last entry still ends the run.
    CheckStop();
    // The end of the extraction's phase: its lines reach the file before
    // the shortcuts are made.
    FlushRecord(false);
    return tally_;
  };
  try {
    RunInstallation(texts, settings, ops);
  } catch (...) {
    // The component has removed what it was still writing; the rest of the
    // run is undone here before the caller hears of the end.
    for (const WideString& left : journal.Undo()) driver_.Note("could not be put back: " + platform::WideToUtf8(left));
    driver_.Note("undone");
    throw;
  }
  FlushRecord(false);
  journal.Finish();
}

}  // namespace wizard
