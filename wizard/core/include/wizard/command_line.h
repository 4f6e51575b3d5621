// The setup's command line: the unattended installation and its options,
// the exit codes, and the patience of an unattended run with a file that
// cannot be written.
#pragma once

#include <functional>
#include <vector>

#include "wizard/patience.h"
#include "wizard/text_rules.h"

namespace wizard {

// The exit codes of the setup. The wizard keeps 0 for every end.
enum TExitCode : int {
  ecInstalled = 0,  // installed (and every end of the wizard)
  ecCancelled = 1,  // cancelled or refused: an unknown option, a folder that cannot be made
  ecFailed = 2,     // failed: payload missing, wrong password, damaged data, a file that stayed locked, no space
  ecUndoIncomplete = 3,  // ended early, and its undo left files under kept names (named in the log)
  ecAnotherRun = 4,      // another installation or removal is running: nothing was changed
  ecOlderVersion = 5,    // refused: an older version over a newer installation, without /ALLOWDOWNGRADE
};

// What the command line asks for. Options start with "/" or "-" and are
// matched without regard to letter case; "/D=" takes the rest of the line,
// blanks included, as administrators type it for other installers, or
// what its quotes hold when the whole option is quoted.
struct TCommandLine {
  bool silent = false;    // /S: install with no window at all
  bool help = false;      // /?: show the options
  bool folderGiven = false;
  WideString folder;      // /D=FOLDER
  bool log = false;       // /LOG or /LOG=FILE
  WideString logFile;     // empty: the default log file
  WideString unknown;     // the first option not understood, as typed
  int language = 0;       // /LANG=en, zh-CN or zh-TW: that language (1..3); 0: the code page's
  bool allowDowngrade = false;  // /ALLOWDOWNGRADE: an older version may replace a newer one
};

// The language of /LANG=: 1 for "zh-CN", 2 for "zh-TW", 3 for "en", in any
// letter case; 0 for anything else.
int LanguageOption(const WideString& value);
// The name /LANG= gives a language (1..3): "zh-CN", "zh-TW", "en"; empty
// for another number.
WideString LanguageCode(int language);
// The language the setup speaks: the one of /LANG= when given, else the
// code page's.
int ChosenLanguage(const TCommandLine& options, unsigned codePage);

// Splits the arguments (the command line after the program's name).
// Blanks separate options; double quotes group a blank into one (and are
// dropped), except after /D=, which takes everything up to the end; a /D=
// option wrapped in quotes as a whole ends at its closing quote.
TCommandLine ParseCommandLine(const WideString& arguments);

// The text of the options box (/?), one option per line.
WideString OptionsText();

// The log file of /LOG without a name: the product's short name in the
// temporary folder (ending in a backslash).
WideString DefaultLogFile(const WideString& temporaryFolder, const WideString& productShortName);

// The unattended answer to the retry question: a file that cannot be made
// is tried as often as `policy` says, with its pauses, before the run
// fails (EInstallError naming the file). The count starts again for each
// file.
class TPatientRetry {
 public:
  explicit TPatientRetry(platform::RetryPolicy policy = UnattendedFilePatience()) : policy_(std::move(policy)) {}
  bool Ask(const WideString& file);

 private:
  platform::RetryPolicy policy_;
  WideString file_;
  int tried_ = 0;  // the failed tries of file_ so far
};

// The message of a file that stayed locked through every retry.
ByteString LockedFileMessage(const WideString& file);

}  // namespace wizard
