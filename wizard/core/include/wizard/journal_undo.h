// The undo of a journal: a run that did not finish is put back step by
// step, latest first; for a finished run only its kept files go. The live
// journal (install_journal.h) and the recovery of a run that did not end
// (journal_recovery.h) both end a journal here.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/guarded_folder.h"
#include "wizard/journal_format.h"
#include "wizard/patience.h"

namespace wizard {

// Puts back one act outside the folder (link-was, menu-made, value-was,
// key-made) of a run in `folder`: true when done or when it is not one of
// the product's own (named through `say` and dropped); false when it must
// be tried again at the next start.
using TOutsideUndo = std::function<bool(const WideString& folder, const TJournalStep& step,
                                        const std::function<void(const ByteString& line)>& say)>;

// What an undo or a clean-up could not do: each file still under a kept
// name, named by its real name; each folder that was no longer the run's.
struct TUndoOutcome {
  std::vector<WideString> left;  // texts for the log and the box
  bool complete() const { return left.empty(); }
};

// Undoes (or, for a finished run, cleans up after) the journal `contents`
// found in `root` under `privateName`. When everything was done the
// journal and its folder go, and for a run that did not finish the folders
// it made (RemoveMadeFolders); else the journal is rewritten with what
// remains, for the next start.
TUndoOutcome ConcludeJournal(std::unique_ptr<platform::GuardedFolder> root, const WideString& privateName,
                             const TJournalContents& contents, const platform::RetryPolicy& patience,
                             const std::function<void(const ByteString&)>& note, const TOutsideUndo& outside);

// The folders a run made for the installation `folder` (`contents`'
// made-self and made-above), innermost first, each while it is empty; the
// first that is not stops it.
void RemoveMadeFolders(const WideString& folder, const TJournalContents& contents,
                       const std::function<void(const ByteString&)>& note);

}  // namespace wizard
