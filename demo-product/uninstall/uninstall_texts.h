// The texts of the uninstaller's boxes in the setup's three languages
// (1 simplified Chinese, 2 traditional Chinese, 3 English): the language the
// installation spoke, which the setup records, unless /LANG= names another.
// Its log stays in English.
#pragma once

#include "platform/platform.h"

namespace uninstall {

using platform::WideString;

enum class TText {
  kTitle,
  kUsage,
  kEarlierRunLeft,    // an interrupted installation's files still kept aside follow
  kNoRecord,          // %s: the folder
  kQuestion,          // %s: the folder
  kNoFileLines,
  kAbsent,
  kUnreadable,
  kLinked,
  kElsewhere,
  kNoAccessList,
  kWritableByOthers,
  kFolderNotOpened,
  kNothingRemoved,    // the folder follows on its own line
  kRemoved,           // %s: how many files and shortcuts
  kRemovedInPart,     // %s: how many files and shortcuts
  kChangedHeading,
  kInUseHeading,
  kRefusedHeading,
  kForeignHeading,
  kLeftHeading,
  kMore,              // %s: how many more
  kRunAgain,          // the folder follows
  kDeleteByHand,      // the folder follows
  kFolderStays,       // the folder follows
  kAnotherRun,
};

// The text in `language`; English for a language outside 1..3.
WideString Say(TText text, int language);

}  // namespace uninstall
