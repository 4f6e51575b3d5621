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
//   zx-setup-journal 2            first line (1: a journal of the previous
//                                 version, without its run line)
//   folder <path>                 the installation folder, without trailing backslash
//   run <id> <started>            the run (12 letters/digits) and when it
//                                 started (microseconds since 1970, UTC)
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
//   link-was <path> <hex bytes, or ->
//                                 a shortcut file about to be written, and
//                                 what stood there (- : nothing)
//   menu-made <path>              a Start-menu folder about to be made
//   value-was <where> <name> <type, hex> <hex bytes>
//   value-was <where> <name> -    a registry value about to be written, and
//                                 what it held before (- : it was not there);
//                                 <where>: "HKLM\..." or "HKCU\..."
//   key-made <where>              a registry key about to be made
//   finished                      the run finished: only the kept files go
//
// Characters below U+0020, "%" and unpaired surrogates are written as
// "%uXXXX". A last line without its line end was being written when the run
// died; its act had not begun and it is ignored. On reading the journal is
// untrusted: anything a run of ours does not write rejects the whole journal.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/guarded_folder.h"
#include "wizard/patience.h"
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

// Puts back one act outside the folder (link-was, menu-made, value-was,
// key-made) of a run in `folder`: true when done or when it is not one of
// the product's own (named through `say` and dropped); false when it must
// be tried again at the next start.
using TOutsideUndo = std::function<bool(const WideString& folder, const TJournalStep& step,
                                        const std::function<void(const ByteString& line)>& say)>;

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
  // The run finished in the folder of that identity (GuardedFolder::Identity):
  // written where only the setup may write, so that no older journal of the
  // folder is ever replayed over it.
  std::function<void(const WideString& folderIdentity, const TRunMark& run)> finishedRun;
  // An elevated run: the journal's folder is one only administrators and
  // SYSTEM may change.
  bool administratorsOnly = false;
  platform::RetryPolicy patience = UndoPatience();  // an undo step the system refuses
  TOutsideUndo outside;  // empty: acts outside the folder stay as they are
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
  // Before a change outside the folder that the undo puts back (link-was,
  // menu-made, value-was, key-made): written through to the disk at once.
  void BeforeOutside(const TJournalStep& step);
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
  // The installation's folders reached so far, each held (not to be moved
  // or removed while held) from its first file to the end of the run.
  std::map<WideString, std::unique_ptr<platform::GuardedFolder>> held_;
  platform::GuardedFolder* HeldFolder(const WideString& relative);
  std::set<WideString> seen_;     // keys of every file and folder noted
  std::set<WideString> kept_;     // keys of the names kept aside
  std::set<WideString> added_;    // keys of the names the run added
  WideString identity_;           // the folder's, for the finished run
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
  WideString identity;                 // the folder's (GuardedFolder::Identity); empty when not opened
  std::vector<WideString> stillThere;  // private folder names that remain
  std::vector<WideString> left;        // as TUndoOutcome::left
};
// What recovery trusts. `administratorsOnly` (an elevated start): a
// journal folder or journal that anyone but the administrators, SYSTEM and
// TrustedInstaller owns or may change is left alone. `lastFinished` gives
// the last run that finished in the folder of an identity: a journal of a
// run that started before it is stale, removed without being replayed.
struct TRecoveryTrust {
  bool administratorsOnly = false;
  std::function<bool(const WideString& folderIdentity, TRunMark& last)> lastFinished;
  TOutsideUndo outside;  // as TJournalHooks::outside
};
TRecoveryOutcome RecoverInterruptedRuns(const WideString& folder, const std::function<void(const ByteString&)>& note,
                                        const platform::RetryPolicy& patience = UndoPatience(),
                                        const TRecoveryTrust& trust = TRecoveryTrust());

}  // namespace wizard
