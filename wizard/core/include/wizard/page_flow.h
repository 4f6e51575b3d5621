// The wizard's pages and the rules of moving between them, the destination
// check with the summary it writes, and the texts of the cancel question and
// the browse result.
#pragma once

#include <functional>
#include <vector>

#include "localization/translation.h"
#include "wizard/text_rules.h"

namespace wizard {

using localization::TTranslation;

// Page indexes of the wizard.
enum Page : int {
  kWelcomePage = 0,
  kDestinationPage = 1,
  kReadyPage = 2,
  kInstallingPage = 3,
  kFinishPage = 4,
};
constexpr int kPageCount = 5;

// The current page. Moves go one page at a time; a move past either end
// stays where it is (the buttons that would ask for one are disabled).
class TPageFlow {
 public:
  int Index() const { return index_; }
  void Forward();
  void Back();
  void Show(int index);

 private:
  int index_ = kWelcomePage;
};

// What the destination page does with the folder the user typed.
struct DestinationOutcome {
  WideString folder;     // the normalised text, written back into the edit
  bool created = false;  // the folder exists now: go on to the ready page
  WideString summary;    // the ready page's summary (only when created)
  WideString error;      // the error box text (only when not created)
};

// Normalises `editText` (a trailing backslash is added to a non-empty text),
// creates the folder through `createFolderTree` and composes the summary.
// An empty folder is refused without calling `createFolderTree`.
DestinationOutcome LeaveDestinationPage(const TTranslation& texts, const WideString& editText,
                                        const WideString& destFolderCaption,
                                        const std::function<bool(const WideString&)>& createFolderTree);

// The ready page's summary: the setup-type heading and name, then the
// destination heading and folder, each followed by an empty line.
WideString SetupSummary(const TTranslation& texts, const WideString& destFolderCaption, const WideString& folder);

// The question asked by Cancel on pages 1 to 3.
WideString CancelQuestion(const TTranslation& texts);

// The question asked when a file cannot be written during the installation:
// the error text, the file, and whether to try again, one per line.
WideString RetryQuestion(const TTranslation& texts, const WideString& fileName);

// The box naming files still kept aside, one line each below the heading.
enum class TLeftAside {
  kAfterUndo,    // this run was undone, but not completely
  kAfterFinish,  // this run finished; older copies could not be removed yet
  kEarlierRun,   // a run that did not end, recovered at this start
};
WideString LeftAsideText(const TTranslation& texts, TLeftAside kind, const std::vector<WideString>& names);

// The installation folder proposed for a folder picked in the browser
// (`picked` ends in a backslash): it gets the product's short name.
WideString BrowsedInstallFolder(const TTranslation& texts, const WideString& picked);

}  // namespace wizard
