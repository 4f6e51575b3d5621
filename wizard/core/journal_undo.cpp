// The undo of a journal: kept files put back, added files and made folders
// removed, acts outside the folder handed to their undo, each refused step
// tried again with patience; what remains is written back for the next start.
#include "wizard/journal_undo.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "journal_paths.h"

namespace wizard {

using namespace journal;
using platform::GuardedFolder;
using platform::PathKind;

namespace {

// Removes a folder of the extraction's and everything in it, through held
// folders only: a link inside goes as a link.
void RemoveTree(GuardedFolder& parent, const WideString& name) {
  if (auto folder = parent.Sub(name)) {
    for (const WideString& child : folder->Names()) {
      if (folder->Kind(child) == PathKind::Folder) {
        RemoveTree(*folder, child);
      } else {
        folder->RemoveFile(child);
      }
    }
  }
  parent.RemoveEmptyFolder(name);
}

struct TUndoer {
  GuardedFolder& root;
  GuardedFolder* keptIn;  // the private folder; null when it is gone
  WideString keptInName;
  const platform::RetryPolicy& patience;
  const std::function<void(const ByteString&)>& note;
  const TOutsideUndo& outside;
  TUndoOutcome outcome;
  std::vector<TJournalStep> remaining;  // steps that could not be done, in journal order
  bool grouped = false;                  // kept files in groups (keptInGroups)
  std::map<WideString, std::unique_ptr<GuardedFolder>> groups;

  void Say(const ByteString& line) const {
    if (note) note(line);
  }
  ByteString Shown(const WideString& relative) const {
    return platform::WideToUtf8(root.Path() + u"\\" + relative);
  }
  WideString KeptShown(uint32_t n) const {
    return root.Path() + u"\\" + keptInName + (grouped ? u"\\" + KeptGroupName(n) : WideString()) + u"\\" +
           AsideName(n);
  }
  // The folder holding kept file `n`; null when there is none (`absent`
  // tells whether nothing stands at its name).
  GuardedFolder* KeptFolder(uint32_t n, bool& absent) {
    absent = false;
    if (keptIn == nullptr) return nullptr;
    if (!grouped) return keptIn;
    const WideString name = KeptGroupName(n);
    auto found = groups.find(name);
    if (found != groups.end()) return found->second.get();
    auto group = keptIn->Sub(name);
    if (!group) {
      absent = keptIn->Kind(name) == PathKind::None;
      return nullptr;
    }
    return groups.emplace(name, std::move(group)).first->second.get();
  }

  void SweepTemporaries(const WideString& relativeFolder) {
    auto folder = relativeFolder.empty() ? root.Sub(WideString()) : root.Sub(relativeFolder);
    if (!folder) return;
    for (const WideString& name : folder->Names()) {
      if (!IsExtractionTempName(name)) continue;
      if (folder->Kind(name) == PathKind::Folder) {
        RemoveTree(*folder, name);
      } else {
        folder->RemoveFile(name);
      }
      Say("removed the extraction's temporary: " +
          Shown(relativeFolder.empty() ? name : relativeFolder + u"\\" + name));
    }
  }

  // The folder holding `relative`, reached without following a link; a
  // folder that is no longer a real folder is named and left alone.
  std::unique_ptr<GuardedFolder> FolderOf(const WideString& relative, WideString& leaf) {
    WideString parent;
    SplitLast(relative, parent, leaf);
    auto folder = root.Sub(parent);
    if (!folder) {
      const WideString shown = root.Path() + (parent.empty() ? WideString() : u"\\" + parent);
      Say("left alone, no longer the folder the run made: " + platform::WideToUtf8(shown));
    }
    return folder;
  }

  bool PutBack(const TJournalStep& step) {
    bool absent = false;
    GuardedFolder* kept = KeptFolder(step.aside, absent);
    // Killed between the line and the second name: nothing was replaced.
    if (kept == nullptr) return absent;
    if (kept->Kind(AsideName(step.aside)) == PathKind::None) return true;
    WideString leaf;
    auto folder = FolderOf(step.path, leaf);
    const WideString aside = AsideName(step.aside);
    if (!folder) {
      outcome.left.push_back(root.Path() + u"\\" + step.path + u" <- " + KeptShown(step.aside));
      return false;
    }
    platform::RestoreResult result = platform::RestoreResult::kFailed;
    patience.Run([&] {
      result = kept->Restore(aside, *folder, leaf,
                               step.act == TJournalAct::kAside ? step.attributes : platform::kInvalidAttributes);
      return result != platform::RestoreResult::kFailed;
    });
    if (result == platform::RestoreResult::kForeign) {
      Say("left alone, a kept file with another name elsewhere (a hard link): " +
          platform::WideToUtf8(KeptShown(step.aside)) + " (for " + Shown(step.path) + ")");
      outcome.left.push_back(root.Path() + u"\\" + step.path + u" <- " + KeptShown(step.aside));
      return false;
    }
    if (result != platform::RestoreResult::kDone) {
      const ByteString line = "could not be put back: " + Shown(step.path) + " (its older file is kept as " +
                              platform::WideToUtf8(KeptShown(step.aside)) + ")";
      Say(line);
      outcome.left.push_back(root.Path() + u"\\" + step.path + u" <- " + KeptShown(step.aside));
      return false;
    }
    Say("put back: " + Shown(step.path));
    return true;
  }

  bool RemoveAdded(const TJournalStep& step) {
    WideString leaf;
    auto folder = FolderOf(step.path, leaf);
    if (!folder) return true;  // named; what is there now is not the run's to remove
    const PathKind kind = folder->Kind(leaf);
    if (kind == PathKind::None) return true;
    if (kind == PathKind::Folder) return true;  // not the run's file
    if (patience.Run([&] { return folder->RemoveFile(leaf); })) {
      Say("removed: " + Shown(step.path));
      return true;
    }
    Say("could not be removed: " + Shown(step.path));
    outcome.left.push_back(root.Path() + u"\\" + step.path);
    return false;
  }

  bool RemoveMadeFolder(const TJournalStep& step) {
    WideString parent, leaf;
    SplitLast(step.path, parent, leaf);
    auto folder = root.Sub(parent);
    // Only an empty real folder goes: what a user put there stays.
    if (folder && folder->Kind(leaf) == PathKind::Folder && folder->RemoveEmptyFolder(leaf))
      Say("removed folder: " + Shown(step.path));
    return true;
  }

  bool DropKept(const TJournalStep& step) {
    if (keptIn == nullptr) return true;
    bool absent = false;
    GuardedFolder* kept = KeptFolder(step.aside, absent);
    // RemoveFile is true when nothing is there: no open of the name first.
    const WideString aside = AsideName(step.aside);
    if (kept ? patience.Run([&] { return kept->RemoveFile(aside); }) : absent) return true;
    Say("the older file of " + Shown(step.path) + " could not be removed; it is kept as " +
        platform::WideToUtf8(KeptShown(step.aside)) + " until the next start");
    outcome.left.push_back(KeptShown(step.aside) + u" (" + root.Path() + u"\\" + step.path + u")");
    return false;
  }

  void Run(const TJournalContents& given) {
    // Nothing in a journal acts inside the journal's own folder.
    TJournalContents contents = given;
    contents.steps.erase(std::remove_if(contents.steps.begin(), contents.steps.end(),
                                        [this](const TJournalStep& step) {
                                          return step.act != TJournalAct::kShortcut &&
                                                 step.act != TJournalAct::kRegistry &&
                                                 !IsOutsideUndoAct(step.act) && IsInside(step.path, keptInName);
                                        }),
                         contents.steps.end());
    std::vector<bool> done(contents.steps.size(), true);
    if (contents.finished) {
      for (size_t i = 0; i < contents.steps.size(); ++i) {
        const TJournalStep& step = contents.steps[i];
        if (IsKeepingAct(step.act)) done[i] = DropKept(step);
      }
    } else {
      for (const TJournalStep& step : contents.steps) {
        if (step.act == TJournalAct::kTemp) SweepTemporaries(step.path);
      }
      std::set<WideString> putBack;
      for (size_t i = contents.steps.size(); i-- > 0;) {
        const TJournalStep& step = contents.steps[i];
        switch (step.act) {
          case TJournalAct::kAside:
          case TJournalAct::kRecord:
            done[i] = PutBack(step);
            putBack.insert(NameKey(step.path));
            break;
          case TJournalAct::kAdded:
            // A name kept aside later in the run holds the older file again.
            if (putBack.count(NameKey(step.path)) == 0) done[i] = RemoveAdded(step);
            break;
          case TJournalAct::kMade:
            done[i] = RemoveMadeFolder(step);
            break;
          case TJournalAct::kLinkWas:
          case TJournalAct::kMenuMade:
          case TJournalAct::kValueWas:
          case TJournalAct::kKeyMade:
            if (outside) {
              done[i] = outside(root.Path(), step, note);
              if (!done[i]) outcome.left.push_back(step.path + (step.name.empty() ? WideString() : u" " + step.name));
            }
            break;
          case TJournalAct::kTemp:
          case TJournalAct::kShortcut:
          case TJournalAct::kRegistry:
            break;
        }
      }
    }
    for (size_t i = 0; i < contents.steps.size(); ++i) {
      if (!done[i]) remaining.push_back(contents.steps[i]);
    }
  }
};

// Rewrites the journal in `keptIn` with what remains of it. Written beside
// it and moved over it: a kill in between leaves one whole journal. The
// older one stays when that fails; its steps that were done are found done.
void RewriteJournal(GuardedFolder& keptIn, const TJournalContents& rest) {
  const ByteString text = JournalText(rest);
  const WideString fresh = WideString(kJournalFileName) + u".new";
  keptIn.RemoveFile(fresh);
  if (auto file = keptIn.CreateNewFile(fresh)) {
    const bool written =
        file->Write(text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size()) &&
        file->FlushToDisk();
    file.reset();
    if (written) keptIn.Move(fresh, keptIn, kJournalFileName, true);
  }
}

}  // namespace

void RemoveMadeFolders(const WideString& folder, const TJournalContents& contents,
                       const std::function<void(const ByteString&)>& note) {
  std::vector<WideString> made;
  if (contents.madeSelf) made.push_back(folder);
  for (auto it = contents.madeAbove.rbegin(); it != contents.madeAbove.rend(); ++it) made.push_back(*it);
  for (const WideString& path : made) {
    WideString parent, leaf;
    SplitLast(path, parent, leaf);
    auto above = GuardedFolder::Open(ParentOf(path));
    if (!above || !above->RemoveEmptyFolder(leaf)) break;
    if (note) note("removed folder: " + platform::WideToUtf8(path));
  }
}

TUndoOutcome ConcludeJournal(std::unique_ptr<GuardedFolder> root, const WideString& privateName,
                             const TJournalContents& contents, const platform::RetryPolicy& patience,
                             const std::function<void(const ByteString&)>& note, const TOutsideUndo& outside) {
  std::unique_ptr<GuardedFolder> keptIn = root->Sub(privateName);
  TUndoer undoer{*root, keptIn.get(), privateName, patience, note, outside, {}, {}, contents.keptInGroups, {}};
  undoer.Run(contents);
  // Held folders cannot be removed.
  undoer.groups.clear();
  if (!undoer.outcome.complete()) {
    if (keptIn) {
      TJournalContents rest = contents;
      rest.steps = undoer.remaining;
      // Every temporary folder is swept again next time.
      for (const TJournalStep& step : contents.steps) {
        if (step.act == TJournalAct::kTemp) rest.steps.insert(rest.steps.begin(), step);
      }
      RewriteJournal(*keptIn, rest);
    }
    return undoer.outcome;
  }
  if (keptIn) {
    for (const WideString& name : keptIn->Names()) {
      if (IsKeptGroupName(name)) {
        RemoveTree(*keptIn, name);
      } else {
        keptIn->RemoveFile(name);
      }
    }
    keptIn.reset();
  }
  root->RemoveEmptyFolder(privateName);
  const WideString folder = root->Path();
  root.reset();
  if (!contents.finished) RemoveMadeFolders(folder, contents, note);
  return undoer.outcome;
}

}  // namespace wizard
