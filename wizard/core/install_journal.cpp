// The live journal: what a run writes down before each change it makes,
// the files it keeps aside, the folders it made, and its end (finished,
// undone, or left for the next start).
#include "wizard/install_journal.h"

#include <algorithm>
#include <random>

#include "journal_paths.h"
#include "wizard/install_run.h"

namespace wizard {

using namespace journal;
using platform::GuardedFolder;
using platform::PathKind;

std::vector<WideString> MissingFolders(const WideString& folder) {
  std::vector<WideString> missing;
  for (WideString path = StripTrailingSeparators(folder); platform::GetPathKind(path) == PathKind::None;) {
    missing.insert(missing.begin(), path);
    // The system takes "/" for a separator too.
    const size_t at = path.find_last_of(u"\\/");
    if (at == WideString::npos) break;
    WideString parent = path.substr(0, at);
    if (parent.empty() || (parent.size() == 2 && parent[1] == u':')) parent += u"\\";
    if (parent.size() >= path.size()) break;
    path = parent;
  }
  return missing;
}

TInstallJournal::TInstallJournal(const WideString& folder, const std::vector<WideString>& madeFolders,
                                 TJournalHooks hooks)
    : folder_(StripTrailingSeparators(folder)), hooks_(std::move(hooks)) {
  contents_.folder = folder_;
  for (const WideString& made : madeFolders) NoteMade(made);
}

TInstallJournal::~TInstallJournal() {
  if (stage_ != TStage::kEnded) Undo();
}

void TInstallJournal::NoteMade(const WideString& made) {
  const WideString bare = StripTrailingSeparators(made);
  if (SameFolder(bare, folder_)) {
    contents_.madeSelf = true;
    return;
  }
  // Only a folder on the way to this one; outermost first, each once (a
  // folder made again after an undo removed it is the same folder).
  if (bare.size() >= folder_.size() || !SameFolder(folder_.substr(0, bare.size()), bare)) return;
  std::vector<WideString>& above = contents_.madeAbove;
  const auto at = std::find_if(above.begin(), above.end(),
                               [&bare](const WideString& outer) { return outer.size() >= bare.size(); });
  if (at == above.end() || at->size() != bare.size()) above.insert(at, bare);
}

bool TInstallJournal::Recording() const {
  if (stage_ == TStage::kEnded) throw EInstallCancelled("the session ended");
  return stage_ == TStage::kRecording;
}

void TInstallJournal::Note(const ByteString& line) const {
  if (hooks_.note) hooks_.note(line);
}

// Gives the part below the installation folder: with "C:\App", the file "C:\App\bin\a.dll" becomes
// "bin\a.dll". An empty result means that the path is not journalled: it lies outside, is the
// folder itself, has a part that is not a plain name, or points into the private folder.
WideString TInstallJournal::Relative(const WideString& path) const {
  // A drive's root keeps its backslash.
  const WideString prefix = !folder_.empty() && folder_.back() == u'\\' ? folder_ : folder_ + u"\\";
  if (path.size() <= prefix.size() || !SameFolder(path.substr(0, prefix.size()), prefix)) return WideString();
  WideString relative = path.substr(prefix.size());
  while (!relative.empty() && relative.back() == u'\\') relative.pop_back();
  if (!IsRelativePath(relative, false) || IsInside(relative, privateName_)) return WideString();
  return relative;
}

WideString TInstallJournal::Key(const WideString& relative) const { return NameKey(relative); }

void TInstallJournal::Start(const std::vector<WideString>& payloadTopNames) {
  if (stage_ == TStage::kEnded) throw EInstallCancelled("the session ended");
  // A folder that is not there yet is made now, each level written down in
  // the journal's first lines.
  for (const WideString& path : MissingFolders(folder_)) {
    if (!platform::CreateFolder(path)) break;
    NoteMade(path);
  }
  root_ = GuardedFolder::Open(folder_);
  if (!root_)
    throw EInstallError("The installation folder \"" + platform::WideToUtf8(folder_) + "\" cannot be opened.");
  std::set<WideString> taken;
  for (const WideString& name : payloadTopNames) taken.insert(NameKey(name));
  std::random_device random;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0;; ++attempt) {
    WideString name = kJournalFolderPrefix;
    for (size_t i = 0; i < kRandomLength; ++i) name += static_cast<char16_t>(kLetters[random() % 36]);
    if (taken.count(NameKey(name)) == 0 && root_->Kind(name) == PathKind::None) {
      privateName_ = name;
      break;
    }
    if (attempt > 100) throw EInstallError("No private folder name is free in the installation folder.");
  }
  contents_.run.id = privateName_.substr(privateName_.size() - kRandomLength);
  contents_.keptInGroups = true;
  contents_.run.started = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count());
  identity_ = root_->Identity();
  // The pointer first: a run killed from here on is found from it.
  if (hooks_.setPointer) hooks_.setPointer(folder_, privateName_);
  const bool made =
      hooks_.administratorsOnly ? root_->MakeAdministratorsFolder(privateName_) : root_->MakeFolder(privateName_);
  if (!made || !(private_ = root_->Sub(privateName_))) {
    if (hooks_.clearPointer) hooks_.clearPointer(folder_, privateName_);
    throw EInstallError("The installation's journal cannot be made in \"" + platform::WideToUtf8(folder_) + "\".");
  }
  // Held open without sharing for the whole run: nothing recovers a run
  // that is still going.
  file_ = private_->CreateNewFile(kJournalFileName);
  if (!file_) {
    private_.reset();
    root_->RemoveEmptyFolder(privateName_);
    if (hooks_.clearPointer) hooks_.clearPointer(folder_, privateName_);
    throw EInstallError("The installation's journal cannot be written in \"" + platform::WideToUtf8(folder_) +
                        "\".");
  }
  stage_ = TStage::kRecording;
  TJournalContents head = contents_;
  WriteRaw(JournalText(head));
  Write({TJournalAct::kTemp, WideString(), 0, 0});
  FlushNow();
  Note("journal: " + platform::WideToUtf8(folder_ + u"\\" + privateName_ + u"\\" + kJournalFileName));
}

void TInstallJournal::WriteRaw(const ByteString& bytes) {
  if (!file_) return;
  if (file_->Write(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()))
    throw EInstallError("The installation's journal cannot be written.");
}

void TInstallJournal::Write(const TJournalStep& step) {
  if (!Recording()) return;
  contents_.steps.push_back(step);
  WriteRaw(JournalLine(step));
  Tick();
}

void TInstallJournal::FlushNow() {
  if (file_) file_->FlushToDisk();
  lastFlush_ = std::chrono::steady_clock::now();
}

void TInstallJournal::Tick() {
  // Checked only when a step is written; there is no timer. With the last flush at 0 ms, a step at
  // 100 ms is not flushed by itself, and one at 260 ms flushes both.
  if (std::chrono::steady_clock::now() - lastFlush_ >= std::chrono::milliseconds(250)) FlushNow();
}

void TInstallJournal::NoteFolders(const WideString& relativeFolder) {
  WideString relative;
  size_t from = 0;
  while (from < relativeFolder.size()) {
    size_t end = relativeFolder.find(u'\\', from);
    if (end == WideString::npos) end = relativeFolder.size();
    if (end > from) {
      relative += (relative.empty() ? WideString() : WideString(u"\\")) + relativeFolder.substr(from, end - from);
      if (!IsRelativePath(relative, false)) return;
      if (seen_.insert(u"/" + Key(relative)).second) {
        Write({TJournalAct::kTemp, relative, 0, 0});
        if (platform::GetPathKind(folder_ + u"\\" + relative) == PathKind::None) {
          Write({TJournalAct::kMade, relative, 0, 0});
          made_.insert(Key(relative));
        }
      }
    }
    from = end + 1;
  }
}

void TInstallJournal::BeforeFile(const WideString& path) {
  const WideString relative = Relative(path);
  if (relative.empty()) return;
  const WideString key = Key(relative);
  if (seen_.count(key) > 0) return;
  seen_.insert(key);
  // A folder the run makes holds only what the run puts there, each name
  // once (seen_): nothing stands in it. Elsewhere what stands is kept aside
  // when it is replaced.
  WideString parent, leaf;
  SplitLast(relative, parent, leaf);
  if (made_.count(Key(parent)) == 0 && platform::GetPathKind(path) != PathKind::None) return;
  Write({TJournalAct::kAdded, relative, 0, 0});
  added_.insert(key);
}

std::unique_ptr<platform::File> TInstallJournal::CreateAdded(const WideString& path) {
  if (!Recording()) return nullptr;
  const WideString relative = Relative(path);
  if (relative.empty() || added_.count(Key(relative)) == 0) return nullptr;
  WideString parent, leaf;
  SplitLast(relative, parent, leaf);
  platform::GuardedFolder* folder = HeldFolder(parent);
  if (!folder) return nullptr;
  auto file = folder->CreateOutputFile(leaf);
  // Something stands at the name after all: it is no longer the run's to
  // add, and is kept aside should the extraction replace it (a later aside
  // of the name voids the `added` line in the undo).
  if (!file && folder->Kind(leaf) != PathKind::None) added_.erase(Key(relative));
  return file;
}

void TInstallJournal::Replacing(const WideString& path) {
  const WideString relative = Relative(path);
  if (relative.empty() || !Recording()) return;
  const WideString key = Key(relative);
  seen_.insert(key);
  // A name the run added holds the run's own file; a name kept once holds
  // the older file aside already.
  if (added_.count(key) > 0 || kept_.count(key) > 0) return;
  WideString parent, leaf;
  SplitLast(relative, parent, leaf);
  platform::GuardedFolder* folder = HeldFolder(parent);
  const ByteString shown = platform::WideToUtf8(path);
  if (!folder)
    throw EInstallError("The file \"" + shown + "\" could not be kept aside: a folder on its path is a link.");
  // One open of the file: its attributes are written down with the act,
  // then it is linked through the same handle.
  TJournalStep step{TJournalAct::kAside, relative, asideCount_ + 1, platform::kAttrNormal};
  platform::GuardedFolder* group = KeptGroup(step.aside);
  bool copied = false;
  const bool kept = group && folder->KeepAside(leaf, *group, AsideName(step.aside), [&](uint32_t attributes) {
    if (attributes != platform::kInvalidAttributes) step.attributes = attributes;
    ++asideCount_;
    Write(step);
    return true;
  }, copied);
  if (!kept)
    throw EInstallError("The file \"" + shown +
                        "\" could not be kept aside for the case that the installation does not finish.");
  copiedAny_ = copiedAny_ || copied;
  kept_.insert(key);
  Note("kept aside: " + shown + " as " +
       platform::WideToUtf8(privateName_ + u"\\" + KeptGroupName(step.aside) + u"\\" + AsideName(step.aside)));
}

void TInstallJournal::BeforeRecord(const WideString& recordFile) {
  if (recordKept_ || !Recording()) return;
  recordKept_ = true;
  const WideString relative = Relative(recordFile);
  if (relative.empty()) return;
  const WideString key = Key(relative);
  if (added_.count(key) > 0 || kept_.count(key) > 0) return;
  WideString parent, leaf;
  SplitLast(relative, parent, leaf);
  platform::GuardedFolder* folder = HeldFolder(parent);
  if (!folder) throw EInstallError("The install record cannot be kept: a folder on its path is a link.");
  if (folder->Kind(leaf) == PathKind::None) {
    seen_.insert(key);
    added_.insert(key);
    Write({TJournalAct::kAdded, relative, 0, 0});
    return;
  }
  const TJournalStep step{TJournalAct::kRecord, relative, asideCount_ + 1, 0};
  platform::GuardedFolder* group = KeptGroup(step.aside);
  ++asideCount_;
  Write(step);
  bool copied = false;
  if (!group || !folder->Keep(leaf, *group, AsideName(step.aside), true, copied))
    throw EInstallError("The install record \"" + platform::WideToUtf8(recordFile) +
                        "\" could not be kept for the case that the installation does not finish.");
  kept_.insert(key);
}

// Writes the text down without checking it; an undo does not reverse these acts.
void TInstallJournal::NoteOutside(TJournalAct act, const WideString& text) { Write({act, text, 0, 0}); }

void TInstallJournal::BeforeOutside(const TJournalStep& step) {
  if (!Recording()) return;
  Write(step);
  FlushNow();
}

platform::GuardedFolder* TInstallJournal::HeldFolder(const WideString& relative) {
  const WideString key = Key(relative);
  auto found = held_.find(key);
  if (found != held_.end()) return found->second.get();
  auto folder = root_->Sub(relative);
  if (!folder) return nullptr;
  return held_.emplace(key, std::move(folder)).first->second.get();
}

platform::GuardedFolder* TInstallJournal::KeptGroup(uint32_t n) {
  const WideString name = KeptGroupName(n);
  auto found = groups_.find(name);
  if (found != groups_.end()) return found->second.get();
  if (!private_->MakeFolder(name)) return nullptr;
  auto group = private_->Sub(name);
  if (!group) return nullptr;
  return groups_.emplace(name, std::move(group)).first->second.get();
}

void TInstallJournal::Close() {
  // The undo removes folders: none is held any longer.
  held_.clear();
  groups_.clear();
  if (file_) {
    file_->FlushToDisk();
    file_.reset();
  }
  private_.reset();
}

TUndoOutcome TInstallJournal::Conclude(bool finished) {
  const bool recorded = stage_ == TStage::kRecording;
  stage_ = TStage::kEnded;
  if (!recorded) {
    // Nothing was changed: only the folders made for the run go, when empty.
    if (!finished) RemoveMadeFolders(folder_, contents_, hooks_.note);
    return TUndoOutcome();
  }
  if (finished) {
    WriteRaw("finished\n");
    contents_.finished = true;
  }
  Close();
  // Written through first: from here on no journal of an earlier run of
  // this folder is replayed.
  if (finished && hooks_.finishedRun && !identity_.empty()) hooks_.finishedRun(identity_, contents_.run);
  TUndoOutcome outcome =
      ConcludeJournal(std::move(root_), privateName_, contents_, hooks_.patience, hooks_.note, hooks_.outside);
  // The pointer goes with the private folder: a kept file whose deletion
  // waits for another program's handle keeps the folder, and the next start
  // finds it by the pointer.
  if (outcome.complete() && hooks_.clearPointer &&
      platform::GetPathKind(folder_ + u"\\" + privateName_) == PathKind::None)
    hooks_.clearPointer(folder_, privateName_);
  return outcome;
}

TUndoOutcome TInstallJournal::Undo() {
  if (stage_ == TStage::kEnded) return TUndoOutcome();
  try {
    return Conclude(false);
  } catch (const platform::Exception&) {
    // The journal on disk stays for the next start.
    return TUndoOutcome{{folder_}};
  }
}

TUndoOutcome TInstallJournal::Finish() {
  if (stage_ == TStage::kEnded) return TUndoOutcome();
  return Conclude(true);
}

TUndoOutcome TInstallJournal::EndNow(bool undo) {
  if (stage_ == TStage::kEnded) return TUndoOutcome();
  if (undo) {
    hooks_.patience.tries = 1;
    return Undo();
  }
  if (stage_ == TStage::kNotStarted) return Conclude(false);
  stage_ = TStage::kEnded;
  Close();
  root_.reset();
  Note("the session ends: the journal is left for the next start");
  return TUndoOutcome();
}

}  // namespace wizard
