// What an installation run changes, written down on disk before each change,
// so that a run that does not finish (cancelled, failed, or killed outright)
// puts the installation folder back as it was, then or at the next start.
//
// The journal lives in a private sub-folder of the installation folder,
// ".setup-journal-" + 12 random letters/digits, beside the files kept aside
// there (named by number: names a payload cannot reach, since the folder's
// name is chosen against the payload's names). The file "journal" in it is
// plain UTF-8, one act a line, tab-separated fields:
//
//   zx-setup-journal 1            first line
//   folder <path>                 the installation folder, without trailing backslash
//   made-self                     the run made the installation folder itself
//   made-above <path>             ... and this folder above it (outermost first)
//   temp <relative folder>        the extraction may leave its temporary names here
//   made <relative folder>        a folder about to be made
//   added <relative file>         a file about to be added where nothing stood
//   aside <n> <relative file> <attributes, hex>
//                                 the file at that name is about to be replaced;
//                                 it is kept as <n> in the private folder
//   record <n> <relative file>    the install record, about to be rewritten in
//                                 place; its older bytes are copied to <n>
//   shortcut <path>, registry <text>
//                                 acts outside the folder, written for the log
//   finished                      the run finished: only the kept files go
//
// Characters below U+0020, "%" and unpaired surrogates are written as
// "%uXXXX". A last line without its line end was being written when the run
// died; its act had not begun and it is ignored. On reading the journal is
// untrusted: anything a run of ours does not write rejects the whole journal.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/guarded_folder.h"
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

enum class TJournalAct { kTemp, kMade, kAdded, kAside, kRecord, kShortcut, kRegistry };

struct TJournalStep {
  TJournalAct act = TJournalAct::kAdded;
  WideString path;  // relative to the folder, backslash separated (absolute for shortcuts)
  uint32_t aside = 0;
  uint32_t attributes = 0;
  bool operator==(const TJournalStep& o) const {
    return act == o.act && path == o.path && aside == o.aside && attributes == o.attributes;
  }
};

struct TJournalContents {
  WideString folder;  // without trailing backslash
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
bool ParseJournal(const ByteString& bytes, const WideString& folder, TJournalContents& contents,
                  std::string& reason);

// How long an undo step that the system refuses is tried again: the
// unattended run's patience, 5 tries a second apart.
struct TUndoPatience {
  int attempts = 5;
  std::function<void()> wait;  // empty: one second
};

// What an undo or a clean-up could not do: each file still under a kept
// name, named by its real name; each folder that was no longer the run's.
struct TUndoOutcome {
  std::vector<WideString> left;  // texts for the log and the box
  bool complete() const { return left.empty(); }
};

// The system calls around a journal that are not files: where the pointer
// to it is kept (the registry on Windows), the log.
struct TJournalHooks {
  std::function<void(const WideString& folder, const WideString& journalFolderName)> setPointer;
  std::function<void(const WideString& folder, const WideString& journalFolderName)> clearPointer;
  std::function<void(const ByteString& line)> note;
  TUndoPatience patience;
};

class TInstallJournal {
 public:
  // `folder`: the installation folder. `madeFolders`: the folders made for
  // this run before it started (the folder itself and those above it),
  // outermost first.
  TInstallJournal(const WideString& folder, const std::vector<WideString>& madeFolders, TJournalHooks hooks);
  TInstallJournal(const TInstallJournal&) = delete;
  TInstallJournal& operator=(const TInstallJournal&) = delete;
  // A journal that was neither finished nor undone undoes itself.
  ~TInstallJournal();

  // Before the first change: the pointer, the private folder (a name none
  // of `payloadTopNames`, the first levels of the payload's paths, takes)
  // and the journal, held open without sharing. Throws EInstallError when
  // it cannot be written.
  void Start(const std::vector<WideString>& payloadTopNames);
  // A folder the extraction may write into (relative): noted for its
  // temporary names; its levels missing now are noted as the run's.
  void NoteFolders(const WideString& relativeFolder);
  // Before the extraction starts the file at `path` (a full path): when
  // nothing stands there, it is noted as the run's.
  void BeforeFile(const WideString& path);
  // The extraction is about to replace what stands at `path`: it is kept
  // aside, once per name. Throws EInstallError when it cannot be.
  void Replacing(const WideString& path);
  // Before the first write of the install record, rewritten in place: a
  // copy of its bytes is kept.
  void BeforeRecord(const WideString& recordFile);
  // An act outside the folder, written down for the log.
  void NoteOutside(TJournalAct act, const WideString& text);
  // Writes the journal through to the disk when a quarter second has gone.
  void Tick();

  // Puts everything back; what cannot be is left named (and the journal
  // stays for the next start).
  TUndoOutcome Undo();
  // The run finished: what was kept aside goes; what cannot go is named and
  // stays in the journal for the next start.
  TUndoOutcome Finish();
  // The system is ending the session: undone now with one try per step, or
  // (`undo` false) the journal is written through and left for the next
  // start. Any later act of the run ends it as cancelled.
  TUndoOutcome EndNow(bool undo);

  // Whether undo would need a copy of a file the volume cannot link (for
  // the space check): true once a kept file had to be copied.
  bool CopiedAny() const { return copiedAny_; }
  const WideString& JournalFolderName() const { return privateName_; }

 private:
  void Write(const TJournalStep& step);
  void WriteRaw(const ByteString& bytes);
  void FlushNow();
  void Close();
  TUndoOutcome Conclude(bool finished);
  WideString Relative(const WideString& path) const;
  WideString Key(const WideString& relative) const;
  void Note(const ByteString& line) const;

  WideString folder_;  // without trailing backslash
  TJournalHooks hooks_;
  TJournalContents contents_;
  WideString privateName_;
  std::unique_ptr<platform::File> file_;
  std::unique_ptr<platform::GuardedFolder> root_;
  std::unique_ptr<platform::GuardedFolder> private_;
  std::set<WideString> seen_;     // keys of every file and folder noted
  std::set<WideString> kept_;     // keys of the names kept aside
  std::set<WideString> added_;    // keys of the names the run added
  uint32_t asideCount_ = 0;
  bool recordKept_ = false;
  bool copiedAny_ = false;
  bool started_ = false;
  bool done_ = false;
  std::chrono::steady_clock::time_point lastFlush_;
};

// Finishes what a run that did not end left in `folder`: each private
// folder's journal (not one a live run holds) is undone, or for a finished
// run its kept files are dropped; then the journal and its folder go, and
// the folders the run made when they are empty. A journal that is not ours
// in every line is left as it is and named. `note` receives each step.
struct TRecoveryOutcome {
  int journals = 0;                    // journals found
  std::vector<WideString> stillThere;  // private folder names that remain
  std::vector<WideString> left;        // as TUndoOutcome::left
};
TRecoveryOutcome RecoverInterruptedRuns(const WideString& folder, const std::function<void(const ByteString&)>& note,
                                        const TUndoPatience& patience = TUndoPatience());

}  // namespace wizard
