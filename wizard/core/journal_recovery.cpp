// Recovery of runs that did not end: the journals a folder holds, which of
// them to trust, to drop as stale or to leave alone, and their undo.
#include "wizard/journal_recovery.h"

#include "journal_paths.h"

namespace wizard {

using namespace journal;
using platform::GuardedFolder;
using platform::PathKind;

namespace {

// Whether the journal's folder and the journal in it are what an elevated
// run makes: owned by the administrators or the system, changed by nobody
// else. Empty when they are; else why not.
ByteString Distrust(GuardedFolder& keptIn, bool withJournal) {
  for (const WideString& name : {WideString(), WideString(kJournalFileName)}) {
    if (!name.empty() && !withJournal) break;
    platform::ObjectSecurity security;
    const platform::SecurityRead read = keptIn.ReadSecurity(name, security);
    if (read == platform::SecurityRead::kNotKept) continue;
    const ByteString what = name.empty() ? "its folder " : "the journal ";
    if (read != platform::SecurityRead::kRead) return what + "has an access list that cannot be read";
    std::string reason;
    if (!platform::OnlyAdministratorsMayChange(security, reason)) return what + reason;
  }
  return ByteString();
}

// A stale journal goes whole, and nothing in it is acted on: its kept
// files (names that are numbers, also in their groups' folders), its
// journal, its folder.
bool RemoveStale(GuardedFolder& root, const WideString& name) {
  if (auto keptIn = root.Sub(name)) {
    for (const WideString& inner : keptIn->Names()) {
      if (IsAsideName(inner) || inner == kJournalFileName || inner == WideString(kJournalFileName) + u".new") {
        keptIn->RemoveFile(inner);
      } else if (IsKeptGroupName(inner)) {
        if (auto group = keptIn->Sub(inner)) {
          for (const WideString& kept : group->Names())
            if (IsAsideName(kept)) group->RemoveFile(kept);
        }
        keptIn->RemoveEmptyFolder(inner);
      }
    }
  }
  return root.RemoveEmptyFolder(name);
}

}  // namespace

TRecoveryOutcome RecoverInterruptedRuns(const WideString& folderPath, const std::function<void(const ByteString&)>& note,
                                        const platform::RetryPolicy& patience, const TRecoveryTrust& trust) {
  TRecoveryOutcome outcome;
  const WideString folder = StripTrailingSeparators(folderPath);
  auto root = GuardedFolder::Open(folder);
  if (!root) return outcome;
  outcome.identity = root->Identity();
  const auto say = [&note](const ByteString& line) {
    if (note) note(line);
  };
  // The folder a journal names, spelled otherwise (an 8.3 name, another
  // drive letter, a mount point), is this one when it is the same folder.
  const auto sameFolder = [&outcome](const WideString& named) {
    if (outcome.identity.empty()) return false;
    auto other = GuardedFolder::Open(named);
    return other && other->Identity() == outcome.identity;
  };
  TRunMark last;
  const bool finishedBefore = trust.lastFinished && !outcome.identity.empty() && trust.lastFinished(outcome.identity, last);
  for (const WideString& name : root->Names()) {
    if (!IsJournalFolderName(name)) continue;
    ++outcome.journals;
    const ByteString shown = platform::WideToUtf8(folder + u"\\" + name);
    auto keptIn = root->Sub(name);
    if (!keptIn) {
      say("not a journal folder of ours, left alone: " + shown);
      outcome.stillThere.push_back(name);
      continue;
    }
    const bool hasJournal = keptIn->Kind(kJournalFileName) != PathKind::None;
    if (trust.administratorsOnly) {
      const ByteString why = Distrust(*keptIn, hasJournal);
      if (!why.empty()) {
        say("a journal that others than the administrators may have written, left alone (" + why + "): " + shown);
        outcome.stillThere.push_back(name);
        continue;
      }
    }
    ByteString bytes;
    bool live = false;
    if (hasJournal) {
      // A live run holds its journal without sharing: it does not open.
      auto file = keptIn->OpenToRead(kJournalFileName);
      constexpr int64_t kMostBytes = 64 * 1024 * 1024;
      const int64_t size = file ? file->Size() : -1;
      if (size < 0 || size > kMostBytes) {
        live = true;
      } else {
        bytes.resize(static_cast<size_t>(size));
        if (size > 0) bytes.resize(static_cast<size_t>(file->Read(&bytes[0], size)));
      }
    }
    if (live) {
      say("a journal that is in use or cannot be read, left alone: " + shown);
      outcome.stillThere.push_back(name);
      continue;
    }
    TJournalContents contents;
    std::string reason;
    if (bytes.empty()) {
      // Killed before the journal's first line: nothing was changed yet.
      contents.folder = folder;
    } else if (!ParseJournal(bytes, folder, contents, reason, sameFolder)) {
      say("a journal that is not ours in every line, left alone (" + reason + "): " + shown);
      outcome.stillThere.push_back(name);
      continue;
    }
    keptIn.reset();
    // A run that started before the folder's last finished one: what it
    // kept and changed was overwritten since; replaying it would mix two
    // installations.
    if (!contents.finished && finishedBefore && !contents.run.id.empty() && contents.run.id != last.id &&
        contents.run.started < last.started) {
      const bool removed = RemoveStale(*root, name);
      say(ByteString(removed ? "removed without replaying it, older than the folder's last finished installation: "
                             : "could not be removed, older than the folder's last finished installation: ") +
          shown);
      if (!removed) outcome.stillThere.push_back(name);
      continue;
    }
    // A journal without lines may still hold kept files of an older format:
    // only names that are numbers are ours.
    say(std::string(contents.finished ? "cleaning up after a finished installation: "
                                      : "undoing an installation that did not finish: ") +
        shown);
    // The outer handle goes first: held without delete sharing, it would
    // keep the undo from removing the folder the killed run made.
    root.reset();
    auto again = GuardedFolder::Open(folder);
    if (!again) break;
    const TUndoOutcome undone = ConcludeJournal(std::move(again), name, contents, patience, note, trust.outside);
    outcome.left.insert(outcome.left.end(), undone.left.begin(), undone.left.end());
    if (!undone.complete()) outcome.stillThere.push_back(name);
    // The folder itself may have gone with the undo.
    root = GuardedFolder::Open(folder);
    if (!root) break;
  }
  return outcome;
}

}  // namespace wizard
