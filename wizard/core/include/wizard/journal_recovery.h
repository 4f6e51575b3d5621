// Recovery of runs that did not end: at the next start of the setup (or of
// the uninstaller) each journal left in the installation folder is undone,
// or for a finished run its kept files dropped, if every line of it is one
// a run of ours writes.
#pragma once

#include <functional>
#include <vector>

#include "wizard/journal_undo.h"

namespace wizard {

// Finishes what a run that did not end left in `folder`: each private
// folder's journal (not one a live run holds) is undone, or for a finished
// run its kept files are dropped; then the journal and its folder go, and
// the folders the run made when they are empty. A journal that is not ours
// in every line is left as it is and named. `note` receives each step.
struct TRecoveryOutcome {
  int journals = 0;                    // journals found
  WideString identity;                 // the folder's (GuardedFolder::Identity); empty when not opened
  std::vector<WideString> stillThere;  // private folder names that remain
  std::vector<WideString> left;        // as TUndoOutcome::left
};
// What recovery trusts. `administratorsOnly` (an elevated start): a
// journal folder or journal that anyone but the administrators, SYSTEM and
// TrustedInstaller owns or may change is left alone. `lastFinished` gives
// the last run that finished in the folder of an identity: a journal of a
// run that started before it is stale, removed without being replayed.
struct TRecoveryTrust {
  bool administratorsOnly = false;
  std::function<bool(const WideString& folderIdentity, TRunMark& last)> lastFinished;
  TOutsideUndo outside;  // as TJournalHooks::outside
};
TRecoveryOutcome RecoverInterruptedRuns(const WideString& folder, const std::function<void(const ByteString&)>& note,
                                        const platform::RetryPolicy& patience = UndoPatience(),
                                        const TRecoveryTrust& trust = TRecoveryTrust());

}  // namespace wizard
