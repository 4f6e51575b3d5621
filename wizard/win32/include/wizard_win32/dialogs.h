// The wizard's message boxes and the folder picker.
#pragma once

#include <windows.h>

#include "localization/translation.h"
#include "wide.h"

namespace wizard_win32 {

// The system message box with its buttons captioned from the dialog texts
// of the translation ("&Yes", "&No", "OK", ...), which read the same in
// every language, whatever the language of the system. `flags` are the
// system's MB_ values; the answer is the system's ID value.
int ShowMessageBox(HWND owner, const WideString& text, const WideString& caption, UINT flags,
                   const localization::TTranslation& texts);

// The confirmation dialog: question icon, title "Confirm", buttons "&Yes"
// and "&No". True for Yes.
bool Confirm(HWND owner, const WideString& text, const localization::TTranslation& texts);

// The shell's folder picker over the whole shell namespace, file-system
// folders only, with `title` above the tree. True with the chosen folder
// (ending in a backslash) when the user confirmed a choice; any failure
// counts as no choice.
bool BrowseForFolder(HWND owner, const WideString& title, WideString& path);

}  // namespace wizard_win32
