// Moving between the wizard's pages, the destination check and the summary
// it writes.
#include "wizard/page_flow.h"

#include "wizard/identity.h"

namespace wizard {

namespace {
const char16_t kSummaryIndent[] = u"    ";
}

void TPageFlow::Forward() {
  if (index_ + 1 < kPageCount) ++index_;
}

void TPageFlow::Back() {
  if (index_ > 0) --index_;
}

void TPageFlow::Show(int index) {
  if (index >= 0 && index < kPageCount) index_ = index;
}

DestinationOutcome LeaveDestinationPage(const TTranslation& texts, const WideString& editText,
                                        const WideString& destFolderCaption,
                                        const std::function<bool(const WideString&)>& createFolderTree) {
  DestinationOutcome outcome;
  outcome.folder = WithTrailingBackslash(editText);
  // An empty folder never reaches the callback; it takes the error branch, as a failed creation
  // does.
  outcome.created = !outcome.folder.empty() && createFolderTree(outcome.folder);
  if (outcome.created) {
    // Exactly one of the two texts is filled: the summary on success, the error otherwise.
    outcome.summary = SetupSummary(texts, destFolderCaption, outcome.folder);
  } else {
    outcome.error = texts.GetString("sChooseCorrectFolder");
  }
  return outcome;
}

WideString SetupSummary(const TTranslation& texts, const WideString& destFolderCaption, const WideString& folder) {
  const WideString twoBreaks = WideString(kLineBreak) + kLineBreak;
  // The setup type shown is the one the product offers, "Typical".
  return texts.GetString("sSetupType") + twoBreaks + kSummaryIndent + texts.GetString("sNormal") + twoBreaks +
         destFolderCaption + twoBreaks + kSummaryIndent + folder + twoBreaks;
}

WideString CancelQuestion(const TTranslation& texts) {
  return texts.GetString("sCanelSetup") + ProductShortName(texts) + u" ?";
}

WideString RetryQuestion(const TTranslation& texts, const WideString& fileName) {
  return texts.GetString("sCopyError") + kLineBreak + fileName + kLineBreak + texts.GetString("sRetry");
}

WideString LeftAsideText(const TTranslation& texts, TLeftAside kind, const std::vector<WideString>& names) {
  const char* key = kind == TLeftAside::kAfterUndo     ? "sUndoIncomplete"
                    : kind == TLeftAside::kAfterFinish ? "sAsideNotRemoved"
                                                       : "sEarlierUndoIncomplete";
  WideString text = texts.GetString(key) + kLineBreak;
  for (const WideString& name : names) text += kLineBreak + name;
  return text;
}

// The picked folder must already end in a backslash, as none is added between it and the product
// name: "D:\Apps\" and "Foo" give "D:\Apps\Foo\".
WideString BrowsedInstallFolder(const TTranslation& texts, const WideString& picked) {
  return picked + ProductShortName(texts) + u"\\";
}

}  // namespace wizard
