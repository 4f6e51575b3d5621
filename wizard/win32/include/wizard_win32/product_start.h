// Starting the installed product at the end of the wizard with the rights
// of the signed-in user rather than the setup's own.
#pragma once

#include <windows.h>

#include "wide.h"

namespace wizard_win32 {

// The process token is elevated (administrator rights through UAC).
bool IsElevated();

// Asks the desktop shell (the process the user signed in with) to start
// `program` in `folder`; the program then runs with the shell's rights.
// False when no desktop shell answers.
bool StartAsShellUser(const WideString& program, const WideString& folder);

// Finish's start: through the shell when elevated, else (or when the shell
// cannot) as the setup's child.
bool StartProduct(const WideString& folder);

}  // namespace wizard_win32
