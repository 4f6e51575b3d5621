// The journal's text: the acts a run writes down and the lines that spell
// them, written and read back. The lines themselves are documented at the
// top of install_journal.h; each act's word and fields are spelled once, in
// the table of acts in journal_format.cpp, which both the writer and the
// reader follow.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wizard/text_rules.h"

namespace wizard {

extern const char16_t kJournalFolderPrefix[];  // ".setup-journal-"
extern const char16_t kJournalFileName[];      // "journal"

// ".setup-journal-" followed by 12 letters or digits.
bool IsJournalFolderName(const WideString& name);
// The extraction component's temporary names, exactly as it makes them:
// ".zx" + 12 lower-case hexadecimal digits + ".tmp" (its files beside an
// entry, and its staging folder).
bool IsExtractionTempName(const WideString& name);

enum class TJournalAct {
  kTemp, kMade, kAdded, kAside, kRecord, kShortcut, kRegistry,
  kLinkWas, kMenuMade, kValueWas, kKeyMade,
};

// What stood outside the folder before the run changed it: a shortcut
// file's bytes, a registry value's type and bytes.
struct TOutsideWas {
  bool present = false;
  uint32_t type = 0;
  ByteString bytes;
  bool operator==(const TOutsideWas& o) const { return present == o.present && type == o.type && bytes == o.bytes; }
};

struct TJournalStep {
  TJournalAct act = TJournalAct::kAdded;
  WideString path;  // relative to the folder, backslash separated (absolute outside it)
  uint32_t aside = 0;
  uint32_t attributes = 0;
  WideString name{};    // a registry value's name
  TOutsideWas was{};    // link-was, value-was
  bool operator==(const TJournalStep& o) const {
    return act == o.act && path == o.path && aside == o.aside && attributes == o.attributes && name == o.name &&
           was == o.was;
  }
};
// Acts outside the installation folder that an undo puts back.
bool IsOutsideUndoAct(TJournalAct act);
// Acts that keep the older file of a name aside (aside, record).
bool IsKeepingAct(TJournalAct act);

// A run of the setup: its name and when it started.
struct TRunMark {
  WideString id;          // empty: a journal of the previous version
  uint64_t started = 0;   // microseconds since 1970, UTC
};
ByteString RunMarkText(const TRunMark& run);
bool ParseRunMark(const ByteString& text, TRunMark& run);

struct TJournalContents {
  WideString folder;  // without trailing backslash
  TRunMark run;
  // Kept files in groups of a hundred, each group a folder of its own in
  // the journal's folder (version 3); else all directly in it.
  bool keptInGroups = false;
  bool madeSelf = false;
  std::vector<WideString> madeAbove;  // outermost first
  std::vector<TJournalStep> steps;
  bool finished = false;
};

ByteString JournalText(const TJournalContents& contents);
ByteString JournalLine(const TJournalStep& step);
// Reads a journal found in `folder`. False, with the reason, when anything
// in it is not what a run of ours writes: paths outside the folder, names
// with separators or "..", aside numbers twice, unknown acts, another folder.
// `sameFolder`, when given, decides whether the folder the journal names
// (spelled otherwise) is `folder` itself.
bool ParseJournal(const ByteString& bytes, const WideString& folder, TJournalContents& contents,
                  std::string& reason,
                  const std::function<bool(const WideString& named)>& sameFolder = nullptr);

}  // namespace wizard
