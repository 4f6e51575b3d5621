#include "wizard/install_journal.h"

#include <algorithm>

#include "wizard/install_run.h"

namespace wizard {

namespace {

// The names files are kept aside under, in the installation folder itself
// so that they stay on its volume: a move back is a rename.
const char16_t kAsidePrefix[] = u".setup-kept-";
const char16_t kAsideSuffix[] = u".tmp";

}  // namespace

TInstallJournal::TInstallJournal(const WideString& folder) : folder_(WithTrailingBackslash(folder)) {
  // The folder itself: the wizard's destination page made it before the
  // run, an unattended run makes it itself.
  NoteFolder(folder_);
}

TInstallJournal::~TInstallJournal() {
  if (!done_) Undo();
}

void TInstallJournal::NoteFolder(const WideString& folder) {
  if (!seen_.insert(folder).second) return;
  WideString bare = folder;
  while (bare.size() > 3 && bare.back() == u'\\') bare.pop_back();
  if (!platform::IsExistingFolder(bare)) madeFolders_.push_back(bare);
}

void TInstallJournal::NoteFolders(const WideString& relativeFolder) {
  WideString path = folder_;
  size_t from = 0;
  while (from < relativeFolder.size()) {
    size_t end = relativeFolder.find(u'\\', from);
    if (end == WideString::npos) end = relativeFolder.size();
    if (end > from) {
      path += relativeFolder.substr(from, end - from) + u"\\";
      NoteFolder(path);
    }
    from = end + 1;
  }
}

WideString TInstallJournal::NextAsideName() {
  for (;;) {
    const std::string n = std::to_string(++asideCount_);
    const WideString name = folder_ + kAsidePrefix + WideString(n.begin(), n.end()) + kAsideSuffix;
    if (platform::GetPathKind(name) == platform::PathKind::None) return name;
  }
}

void TInstallJournal::Before(const WideString& path, bool copy) {
  if (path.size() <= folder_.size()) return;
  NoteFolders(ExtractFilePath(path.substr(folder_.size())));
  if (seen_.count(path) > 0) return;
  // A file another program holds open cannot be kept aside (nor replaced):
  // it is looked at again when the extraction tries it again.
  if (!copy && platform::GetPathKind(path) == platform::PathKind::File && !platform::IsFileFree(path)) return;
  seen_.insert(path);
  switch (platform::GetPathKind(path)) {
    case platform::PathKind::None:
      added_.push_back(path);
      return;
    case platform::PathKind::Folder:
      // The extraction refuses to put a file there.
      return;
    case platform::PathKind::Link:
    case platform::PathKind::File:
      break;
  }
  // The record is rewritten in place: it counts as replaced at once.
  TKept kept{path, NextAsideName(), platform::GetAttributes(path), copy};
  if (!platform::KeepAside(path, kept.aside, copy))
    throw EInstallError("The file \"" + platform::WideToUtf8(path) +
                        "\" could not be kept aside for the case that the installation does not finish.");
  kept_.push_back(kept);
}

void TInstallJournal::Written(const WideString& path) {
  for (TKept& kept : kept_) {
    if (kept.path == path) kept.replaced = true;
  }
}

std::vector<WideString> TInstallJournal::Undo() {
  done_ = true;
  std::vector<WideString> left;
  for (const WideString& path : added_) {
    if (platform::GetPathKind(path) == platform::PathKind::File && !platform::DeleteFileAt(path)) {
      // A read-only file the extraction made.
      platform::SetAttributes(path, platform::kAttrNormal);
      if (!platform::DeleteFileAt(path)) left.push_back(path);
    }
  }
  for (const TKept& kept : kept_) {
    if (!kept.replaced) {
      // Still the file at its name (kept by the overwrite rule, or held
      // open by another program): only the second name goes.
      DropAside(kept);
      continue;
    }
    // The extraction may have cleared the attributes that refuse a
    // replacement; the kept file shares them when it is a second link.
    const uint32_t now = platform::GetAttributes(kept.path);
    if (now != platform::kInvalidAttributes && (now & platform::kAttrReadOnly))
      platform::SetAttributes(kept.path, now & ~platform::kAttrReadOnly);
    if (!platform::MoveReplacing(kept.aside, kept.path)) {
      left.push_back(kept.aside);
      continue;
    }
    // Two links to one file: the move may leave the second name.
    platform::DeleteFileAt(kept.aside);
    if (kept.attributes != platform::kInvalidAttributes) platform::SetAttributes(kept.path, kept.attributes);
  }
  // Deepest first: a folder is found missing before the ones below it.
  for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder)
    platform::RemoveEmptyFolder(*folder);
  return left;
}

void TInstallJournal::Finish() {
  done_ = true;
  for (const TKept& kept : kept_) DropAside(kept);
}

void TInstallJournal::DropAside(const TKept& kept) {
  if (platform::DeleteFileAt(kept.aside)) return;
  // A read-only file refuses. When the file at the name was not replaced,
  // the name kept aside is a second link to it and shares its attributes:
  // they go back once the second name is gone.
  const uint32_t attributes = platform::GetAttributes(kept.aside);
  if (attributes == platform::kInvalidAttributes) return;
  platform::SetAttributes(kept.aside, attributes & ~platform::kAttrReadOnly);
  platform::DeleteFileAt(kept.aside);
  if (!kept.replaced && kept.attributes != platform::kInvalidAttributes)
    platform::SetAttributes(kept.path, kept.attributes);
}

}  // namespace wizard
