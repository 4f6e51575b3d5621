// What an installation run changed in the installation folder, kept so that
// a run that does not finish can put the folder back as it was: files the
// run added are removed, files it replaced come back from where they were
// kept aside (a second link on the same volume, else a copy), the install
// record gets its older bytes back, and folders the run made go when empty.
#pragma once

#include <set>
#include <vector>

#include "wizard/text_rules.h"

namespace wizard {

class TInstallJournal {
 public:
  // `folder`: the installation folder, ending in a backslash. Whether it
  // exists now decides whether the run made it.
  explicit TInstallJournal(const WideString& folder);
  TInstallJournal(const TInstallJournal&) = delete;
  TInstallJournal& operator=(const TInstallJournal&) = delete;
  // A journal that was neither finished nor undone undoes itself.
  ~TInstallJournal();

  // The folders a file at `relativeFolder` (below the folder, backslash
  // separated, may be empty) would need: those missing now are the run's.
  void NoteFolders(const WideString& relativeFolder);
  // Called before the run may write the file at `path` (a full path below
  // the folder): an existing file is kept aside, a missing one is noted as
  // the run's. Throws EInstallError when an existing file cannot be kept.
  // A file held open by another program is left for the next call (the
  // extraction's retry).
  void BeforeFile(const WideString& path) { Before(path, false); }
  // The run has put a new file at `path` (before that, a file kept aside
  // is still the one at its name, and undoing only drops the second name).
  void Written(const WideString& path);
  // Called before the first write of the install record, which the INI
  // writer rewrites in place: it is kept as a copy.
  void BeforeRecord(const WideString& recordFile) { Before(recordFile, true); }

  // Puts everything back; what cannot be put back stays where it is kept,
  // and its name is returned.
  std::vector<WideString> Undo();
  // The run finished: what was kept aside is dropped.
  void Finish();

 private:
  struct TKept {
    WideString path;
    WideString aside;
    uint32_t attributes;
    bool replaced;
  };
  void Before(const WideString& path, bool copy);
  void DropAside(const TKept& kept);
  WideString NextAsideName();
  void NoteFolder(const WideString& folder);

  WideString folder_;
  std::vector<WideString> madeFolders_;  // in the order they were found missing
  std::set<WideString> seen_;            // every file and folder looked at
  std::vector<WideString> added_;
  std::vector<TKept> kept_;
  int asideCount_ = 0;
  bool done_ = false;
};

}  // namespace wizard
