// The extraction side of TZipExtractor: UnZip. One TUnzipRun lives for one
// call; it chooses the entries, takes each through the password check, the
// overwrite rule, the creation of its output file, the decoding pipeline and
// the outcome check, and reports every step through the component's events.
// This file holds the properties, the run's set-up and end, the selection
// and what the decoding pipeline asks of its host.
#include <algorithm>
#include <memory>
#include <vector>

#include "base/zipmessages.h"
#include "catalogue/sortedzip.h"
#include "extraction/output_files.h"
#include "extraction/output_paths.h"
#include "extraction/unzip_run.h"
#include "platform/private_folder.h"
#include "base/streams.h"

namespace zipcomp {

// ------------------------------------------------------------ properties

int DefaultWorkers() {
  // One calling thread takes every entry through its events and writes the
  // small ones: beyond a few workers, more only wait on it.
  return std::max(1, std::min(platform::UsableProcessors(), 8));
}

void TZipExtractor::SetDestDir(const WideString& value) { destDir_ = outputpaths::NormaliseDestDir(value); }

void TZipExtractor::SetRootDir(const WideString& value) {
  rootDir_ = outputpaths::NormaliseRootDir(value);
  relativePathList_.clear();
  relativePathList_.push_back(rootDir_);
}

// ------------------------------------------------------------ one run

int TZipExtractor::UnZip() {
  try {
    PrepareCatalogue();
    EnsureCatalogue();
    TUnzipRun run(*this);
    const int done = run.Run();
    ReleaseArchive();
    return done;
  } catch (const std::bad_alloc&) {
    // Named for what it is, the same on every system and library.
    throw EOutOfMemory();
  }
}

int TUnzipRun::Run() {
  z_.leftBehind_.clear();
  z_.entryInHand_ = -1;
  try {
    SetUp();
    const int chosen = SelectionPass();
    bool stopNow = false;
    if (z_.OnStartUnZipInfo)
      z_.OnStartUnZipInfo(&z_, chosen, static_cast<int64_t>(runTotalBytes_), stopNow);
    filesDone_ = 0;
    if (chosen > 0 && !stopNow) {
      TSortedZip* view = z_.SortedView();
      const int n = view != nullptr ? view->Count() : 0;
      for (int i = 0; i < n; ++i) {
        if (!view->Entry(i)->ToProcess) continue;
        // An error that ends the run leaves the entry in hand named.
        z_.entryInHand_ = i;
        do {
          ProcessEntry(i);
        } while (repeatEntry_);
        z_.entryInHand_ = -1;
      }
    }
  } catch (...) {
    EndSteps();
    throw;
  }
  EndSteps();
  return filesDone_;
}

void TUnzipRun::SetUp() {
  savedKeepZipOpen_ = z_.KeepZipOpen();
  // Asked before any worker runs: the mask is read by setting it.
  if (z_.RestoreMetadata()) creationMask_ = platform::CreationMask();
  z_.SetKeepZipOpen(true);
  retry_ = false;
  pipeline_.Allocate();
  pipeline_.SetLegacyDecoder(&LegacyMethods());
  // One worker is the run on one thread, all of it.
  pipeline_.SetStageOverlap(OnWorkers());
  outputfiles::AllowOutput();
  outputfiles::HoldTemporaryFiles(z_.RemoveDeadTemporaries());
  swept_.clear();
  if (!z_.TestOnly() && !z_.DestDir().empty() && !platform::IsExistingFolder(z_.DestDir())) {
    try {
      outputfiles::ForceFolderPath(z_.DestDir());
    } catch (const platform::Exception&) {
      // Not reported here: the first file then fails to be created.
    }
  }
  if (!z_.TestOnly() && !z_.DestDir().empty()) {
    // What a killed run left in the destination goes before anything of
    // this run is made, whatever the number of workers.
    WideString destFolder = z_.DestDir();
    if (destFolder.back() != u'\\') destFolder.push_back(u'\\');
    for (const WideString& left : outputfiles::RemoveDeadStagingFolders(destFolder)) z_.leftBehind_.push_back(left);
    SweepFolder(destFolder);
  }
  if (SpansDisks() && z_.SortMode() != ByNone) {
    savedSortMode_ = z_.SortMode();
    sortChanged_ = true;
    z_.ApplySortMode(ByNone);
  }
  runTotalBytes_ = 0;
  runBytesDone_ = 0;
  BuildDataLimits();
  // A disk set changes disks under the calling thread's feet; it is read
  // on that thread alone. The workers read the file this thread opened,
  // through handles of their own; without one the run stays on this
  // thread.
  auto* archive = dynamic_cast<TLFNFileStream*>(z_.ArchiveStream());
  if (OnWorkers() && !SpansDisks() && archive != nullptr) {
    WideString destFolder = z_.DestDir();
    if (!destFolder.empty() && destFolder.back() != u'\\') destFolder.push_back(u'\\');
    if (std::unique_ptr<platform::File> own = archive->Handle().ReopenForReading()) {
      ahead_ = std::make_unique<TDecodeAhead>(std::move(own), destFolder, z_.Workers(), z_.workerSystem_.get());
      nextAhead_ = 0;
      if (z_.DoProcessMessages()) pump_ = [] { platform::ProcessMessages(); };
    }
  }
}

void TUnzipRun::EndSteps() {
  if (ahead_) {
    ahead_->Stop();
    for (const WideString& left : ahead_->LeftBehind()) z_.leftBehind_.push_back(left);
    ahead_.reset();
  }
  // Deepest first, so that setting a folder's time is the last change in
  // its parent too.
  std::stable_sort(folderMeta_.begin(), folderMeta_.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& folder : folderMeta_) platform::SetPathMetadata(folder.first, folder.second.mode, folder.second.times);
  folderMeta_.clear();
  pipeline_.Release();
  z_.FilesList().clear();
  z_.ExcludeList().clear();
  if (sortChanged_) {
    z_.ApplySortMode(savedSortMode_);
    sortChanged_ = false;
  }
  if (z_.OnUnZipComplete) z_.OnUnZipComplete(&z_, filesDone_);
  z_.SetKeepZipOpen(savedKeepZipOpen_);
}

int TUnzipRun::SelectionPass() {
  TSortedZip* view = z_.SortedView();
  const int n = view != nullptr ? view->Count() : 0;
  int chosen = n;
  std::vector<WideString> patterns;
  if (!z_.DoAll()) {
    patterns.reserve(z_.FilesList().size());
    for (const auto& p : z_.FilesList()) patterns.push_back(platform::UpperCase(p));
  }
  std::vector<WideString> excluded;
  excluded.reserve(z_.ExcludeList().size());
  for (const auto& p : z_.ExcludeList()) excluded.push_back(platform::UpperCase(p));
  for (int i = 0; i < n; ++i) {
    if (z_.DoProcessMessages()) platform::ProcessMessages();
    TZipHeaderInfo& entry = *view->Entry(i);
    entry.ToProcess = z_.DoAll();
    if (entry.FileName().empty() && !z_.RecreateDirs() && entry.DataEnd != eeHeaderCut) {
      entry.ToProcess = false;
      --chosen;
      continue;
    }
    if (!z_.DoAll()) {
      const WideString path = platform::UpperCase(entry.Directory() + entry.FileName());
      for (const auto& pattern : patterns) {
        if (MatchesPattern(pattern, path)) {
          entry.ToProcess = true;
          break;
        }
      }
    }
    if (entry.ToProcess && !excluded.empty()) {
      const WideString path = platform::UpperCase(entry.Directory() + entry.FileName());
      for (const auto& pattern : excluded) {
        if (MatchesPattern(pattern, path)) {
          entry.ToProcess = false;
          break;
        }
      }
    }
    if (entry.ToProcess)
      runTotalBytes_ += entry.UncompressedSize64();
    else
      --chosen;
  }
  return chosen;
}
// ------------------------------------------------------------ pipeline host

void TUnzipRun::BlockWritten(uint32_t count, uint64_t entryWritten) {
  if (shownAlready_ != 0) {
    if (entryWritten <= shownAlready_) return;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, entryWritten - shownAlready_));
    shownAlready_ = 0;
  }
  if (z_.OnFilePercentDone) {
    const uint64_t size = working_.UncompressedSize64();
    z_.OnFilePercentDone(&z_, Percent(static_cast<int64_t>(entryWritten), static_cast<int64_t>(size)));
  }
  if (z_.OnTotalPercentDone) {
    runBytesDone_ += count;
    z_.OnTotalPercentDone(&z_, Percent(static_cast<int64_t>(runBytesDone_), static_cast<int64_t>(runTotalBytes_)));
  }
}

bool TUnzipRun::NextDisk(TStream*& stream) {
  if (!SpansDisks()) return false;
  stream = z_.OpenDisk(z_.OpenDiskIndex() + 2);
  return true;
}

void TUnzipRun::NoDecoder(uint16_t) {
  z_.ShowMessage(kMsgUnknownMethod, ZipMessage(kMsgUnknownMethod), "Zip Error", platform::kMbOk);
}

}  // namespace zipcomp
