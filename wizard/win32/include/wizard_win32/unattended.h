// The setup's command line: the options box, and the unattended
// installation (/S) with no window at all.
#pragma once

#include <windows.h>

#include "wide.h"
#include "wizard/command_line.h"

namespace wizard_win32 {

// What the command line decides before any window: the exit code when the
// program ends here (options box, an unknown option, the unattended run),
// or -1 when the wizard is to run.
int RunCommandLineOptions(const wizard::TCommandLine& options);

}  // namespace wizard_win32
