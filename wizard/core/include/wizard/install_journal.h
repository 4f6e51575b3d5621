// What an installation run changes, written down on disk before each change,
// so that a run that does not finish (cancelled, failed, or killed outright)
// puts the installation folder back as it was, then or at the next start.
//
// The journal lives in a private sub-folder of the installation folder,
// ".setup-journal-" + 12 random letters/digits, beside the files kept aside
// there (named by number: names a payload cannot reach, since the folder's
// name is chosen against the payload's names; a hundred to a sub-folder
// "kept-<n / 100 + 1>", so that no folder grows to thousands of names, which
// some systems scan whole for every new name). The file "journal" in it is
// plain UTF-8, one act a line, tab-separated fields:
//
//   zx-setup-journal 3            first line (2: a journal of the previous
//                                 version, its kept files directly in the
//                                 private folder; 1: the same without its
//                                 run line)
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
//                                 it is kept as kept-<n / 100 + 1>\<n> in the
//                                 private folder
//   record <n> <relative file>    the install record, about to be rewritten in
//                                 place; its older bytes are copied to <n>
//                                 (in its group as an aside's)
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
//
// The journal's parts: its text (journal_format.h), the undo that puts a
// run back (journal_undo.h), the live journal a run writes (this header)
// and the recovery of runs that did not end (journal_recovery.h).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/guarded_folder.h"
// The whole journal's interface is reached through this header.
#include "wizard/journal_format.h"
#include "wizard/journal_recovery.h"
#include "wizard/journal_undo.h"

namespace wizard {

// The levels of `folder` that are not there yet, outermost first: the
// folders a run makes for the installation, which its journal then owns.
std::vector<WideString> MissingFolders(const WideString& folder);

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
  // this run before it started (the folder itself and those above it, as
  // MissingFolders named them): from here on the journal's, removed when
  // empty by an undo, even one before Start.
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
  // nothing stands there, it is noted as the run's (in a folder noted as
  // the run's without a look).
  void BeforeFile(const WideString& path);
  // The extraction's new file at `path` (a full path), made under its final
  // name through its held folder, when the journal says the run adds that
  // name (BeforeFile found nothing there): the undo removes it. Null
  // otherwise, or when it cannot be made so (the extraction then takes a
  // temporary name); where something stands after all, the name is no
  // longer the run's and is kept aside should it be replaced.
  std::unique_ptr<platform::File> CreateAdded(const WideString& path);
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
  // start (before Start, with nothing to leave, it is undone). Any later act
  // of the run ends it as cancelled.
  TUndoOutcome EndNow(bool undo);

  // Whether undo would need a copy of a file the volume cannot link (for
  // the space check): true once a kept file had to be copied.
  bool CopiedAny() const { return copiedAny_; }
  const WideString& JournalFolderName() const { return privateName_; }

 private:
  // Where the journal is in its life: nothing is written down before Start;
  // once it has ended (finished, undone, or left for the next start) any
  // act of the run ends it as cancelled.
  enum class TStage { kNotStarted, kRecording, kEnded };
  // Whether acts are written down now; throws EInstallCancelled once ended.
  bool Recording() const;
  void NoteMade(const WideString& made);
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
  // The groups of kept files made so far (KeptGroupName), held as the
  // installation's folders are.
  std::map<WideString, std::unique_ptr<platform::GuardedFolder>> groups_;
  // The folder where kept file `n` goes, made when it is the group's first.
  platform::GuardedFolder* KeptGroup(uint32_t n);
  // The installation's folders reached so far, each held (not to be moved
  // or removed while held) from its first file to the end of the run.
  std::map<WideString, std::unique_ptr<platform::GuardedFolder>> held_;
  platform::GuardedFolder* HeldFolder(const WideString& relative);
  std::set<WideString> seen_;     // keys of every file and folder noted
  std::set<WideString> kept_;     // keys of the names kept aside
  std::set<WideString> added_;    // keys of the names the run added
  std::set<WideString> made_;     // keys of the folders noted as the run's (NoteFolders)
  WideString identity_;           // the folder's, for the finished run
  uint32_t asideCount_ = 0;
  bool recordKept_ = false;
  bool copiedAny_ = false;
  TStage stage_ = TStage::kNotStarted;
  std::chrono::steady_clock::time_point lastFlush_;
};

}  // namespace wizard
