// Where the setup finds the journals of runs that did not end: a value per
// journal under the product's key, in the machine's part of the registry
// when the setup may write it, else in the user's (as the Apps & Features
// entry goes).
#pragma once

#include "wide.h"
#include "wizard/install_journal.h"

namespace wizard_win32 {

void SetJournalPointer(const WideString& folder, const WideString& journalFolderName);
void ClearJournalPointer(const WideString& folder, const WideString& journalFolderName);

// Before any page and any change: every run a pointer names (and any journal
// in `alsoFolder`, when given) is finished from its journal, each step
// logged; a pointer goes once its journal has gone.
wizard::TRecoveryOutcome RecoverInterruptedInstallations(const WideString& alsoFolder = WideString());

}  // namespace wizard_win32
