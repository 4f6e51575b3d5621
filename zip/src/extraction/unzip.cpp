// The extraction side of TZipExtractor: UnZip. One TUnzipRun lives for one
// call; it chooses the entries, takes each through the password check, the
// overwrite rule, the creation of its output file, the decoding pipeline and
// the outcome check, and reports every step through the component's events.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "catalogue/endcentral.h"
#include "catalogue/sortedzip.h"
#include "base/zipformat.h"
#include "base/zipmessages.h"
#include "decoding/pipeline.h"
#include "base/discard_stream.h"
#include "extraction/decode_ahead.h"
#include "extraction/entry_metadata.h"
#include "extraction/entry_start.h"
#include "extraction/output_files.h"
#include "extraction/output_paths.h"
#include "platform/private_folder.h"
#include "platform/unnamed_file.h"
#include "base/streams.h"
#include "zipextractor.h"

namespace zipcomp {

namespace {

// The question of the Prompt mode is cut to this many characters.
constexpr size_t kPromptLimit = 300;

[[noreturn]] void RaisePrematureEnd() { throw EFatalUnzipError(ZipMessage(kMsgPrematureEnd)); }

// a + b, or the largest value where that would overflow.
uint64_t AddClamped(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

using outputfiles::TOutputFile;

// The output of a test run whose caller takes the decoded data: each piece
// goes to OnDecodedData, and nothing is kept.
class TDecodedDataStream final : public TStream {
 public:
  TDecodedDataStream(TZipExtractor& z, int index) : z_(z), index_(index) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    z_.OnDecodedData(&z_, index_, static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
    sink_.Write(buffer, count);
    return count;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return sink_.Seek(offset, origin); }
  int64_t Size() override { return sink_.Size(); }
  bool SetSize(int64_t size) override { return sink_.SetSize(size); }

 private:
  TZipExtractor& z_;
  int index_;
  TDiscardStream sink_;
};

// The job a worker decoded ahead for the entry being processed. Unless the
// entry takes it over, the job is dropped (and its file deleted) as the
// entry ends, whichever way it ends.
class TTakenJob {
 public:
  TTakenJob(TDecodeAhead* ahead, std::shared_ptr<TAheadJob> job) : ahead_(ahead), job_(std::move(job)) {}
  TTakenJob(const TTakenJob&) = delete;
  TTakenJob& operator=(const TTakenJob&) = delete;
  ~TTakenJob() { Drop(); }

  explicit operator bool() const { return job_ != nullptr; }
  TAheadJob* operator->() const { return job_.get(); }
  TAheadJob& operator*() const { return *job_; }
  void Drop() {
    if (job_) ahead_->Drop(job_);
    job_.reset();
  }
  // The entry owns the job's file now.
  void Release() { job_.reset(); }

 private:
  TDecodeAhead* ahead_;
  std::shared_ptr<TAheadJob> job_;
};

}  // namespace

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

class TUnzipRun final : public TDecodeHost {
 public:
  explicit TUnzipRun(TZipExtractor& z) : z_(z) {}

  int Run();

 private:
  void SetUp();
  // Whether the run decodes on more threads than the calling one: not when
  // the caller takes the decoded data, which must come in order on its own
  // thread.
  bool OnWorkers() const { return z_.Workers() > 1 && !(z_.TestOnly() && z_.OnDecodedData); }
  void BuildDataLimits();
  void CheckDataEnd(int index, uint64_t end) const;
  // An offset on a disk as a place in the whole set (see BuildDataLimits).
  uint64_t Linear(uint32_t disk, uint64_t offset) const;
  // Where entry `e`'s bytes must end when `next` is the entry placed after
  // it; UINT64_MAX when that says nothing (another disk).
  uint64_t LimitBefore(const TZipHeaderInfo& e, const TZipHeaderInfo& next) const;
  uint64_t EntryLimit(int index) const;
  void EndSteps();
  int SelectionPass();
  void ProcessEntry(int index);
  void ScheduleAhead(int current);
  // Whether the overwrite rule keeps what stands at fname, asked without
  // any event; false for the modes that ask (and for Always).
  // `seen` (if given) takes the verdict when the rule could look.
  bool RuleKeeps(const TZipHeaderInfo& entry, const WideString& fname, TRuleVerdict* seen = nullptr) const;
  bool MissingWhenPlanned(const WideString& folder);
  bool TakeOverUsable(TTakenJob& job);
  // How an entry with a job ended: done with (whichever way), or to be
  // decoded here.
  enum class TPlacing { Done, Redo };
  TPlacing UseJob(int index, const WideString& fname, TTakenJob& job);
  TPlacing WriteFromMemory(int index, const WideString& fname, TTakenJob& job);
  TPlacing LinkUnnamed(int index, const WideString& fname, TTakenJob& job);
  // Whether the entry's job may try its name before the overwrite rule
  // looks, and the try: true when the entry is done.
  bool LinksFirst(const TAheadJob& job) const;
  bool LinkedAtOnce(int index, const WideString& fname, TTakenJob& job);
  // A complete good unnamed file linked at the entry's name where nothing
  // stands and nothing could tell the difference from the steps below.
  bool NameAtOnce(const WideString& fname, const platform::File& file);
  // Where this thread would create the entry's file: a worker's unnamed
  // file takes a temporary name in the entry's folder (into `output`).
  // False when it cannot be named there.
  bool NameWorkersFile(const WideString& fname, const platform::File& file, TOutputFile& output);
  // The steps after a good worker's file: its final name, for an unnamed
  // file made in `madeIn` (null: a staged file) what its folder passes on,
  // and the entry's attributes unless the worker gave them.
  TPlacing CommitWorkersFile(int index, const WideString& fname, const WideString* madeIn, bool attributesGiven,
                             TOutputFile& output, bool named);
  TPlacing PlaceTakenOver(int index, const WideString& fname, TTakenJob& job);
  TPlacing FinishTakenOver(int index, const WideString& fname, TTakenJob& job, TOutputFile& output);

  bool PasswordCheck(int index, TStream& stream, int64_t& compressed);
  // `seen`: the rule's verdict on fname a moment ago, with nothing run since
  // that could change what stands there (null: the rule looks now).
  bool OverwriteAllowed(int index, WideString& fname, const TRuleVerdict* seen = nullptr);
  bool FolderReady(const WideString& folder);
  bool FinalNameUsable(const WideString& fname);
  bool CreateOutput(int index, const WideString& fname, TOutputFile& output);
  bool CommitOutput(int index, const WideString& fname, TOutputFile& output);
  bool OutcomeIsGood(TDecodeEnd end, bool aesCodeOk) const;
  void BadOutcome(int index, uint32_t crc, TDecodeEnd end, uint64_t written);
  // With RestoreMetadata: the entry's mode and times for its complete file,
  // before it takes its name; a link entry made as a link (true) or left a
  // plain file.
  void ApplyMetadata(const WideString& path);
  // The same through the file's own handle as it closes (not for a link).
  void SetMetadataAtClose(TOutputFile& output);
  void SetAttributesAtClose(TOutputFile& output);
  // The entry's attributes for the file at its name, with RetainAttributes;
  // on POSIX the mode ApplyMetadata gave stays as it is.
  void RetainAttributesOf(const WideString& fname);
  // Whether a worker's unnamed file takes the entry's attributes from its
  // worker (as RetainAttributesOf would give them).
  bool AttributesOnUnnamed() const { return z_.RetainAttributes() && !z_.RestoreMetadata(); }
  // With RemoveDeadTemporaries, once per folder: a killed run's leftovers go.
  void SweepFolder(const WideString& folder);
  bool MakeLink(int index, const WideString& fname, TOutputFile& output);

  void FireSkipping(TSkipReason reason, const WideString& fname, int index);
  void SkipAccounting() { runTotalBytes_ -= working_.UncompressedSize64(); }
  bool FireBadPassword(int index);
  WideString StoredPath() const { return working_.Directory() + working_.FileName(); }
  bool SpansDisks() const { return z_.EndRecord().ThisDisk32() != 0; }

  // TDecodeHost
  void BeforeInputBlock() override {
    if (z_.DoProcessMessages()) platform::ProcessMessages();
  }
  void BlockWritten(uint32_t count, uint64_t entryWritten) override;
  bool NextDisk(TStream*& stream) override;
  void NoDecoder(uint16_t method) override;

  TZipExtractor& z_;
  TDecodePipeline pipeline_;
  TZipHeaderInfo working_;
  // 64-bit totals kept modulo 2^64 so that absurd declared sizes cannot
  // overflow; read as signed values.
  uint64_t runTotalBytes_ = 0;
  uint64_t runBytesDone_ = 0;
  int filesDone_ = 0;
  bool repeatEntry_ = false;
  bool retry_ = false;  // shared by every OnSkippingFile call of the run
  // Where each entry's bytes must end at the latest: the next local header
  // (on its disk, or in the whole set; see BuildDataLimits).
  // UINT64_MAX: none. Indexed like the sorted view; empty when the view is
  // in the order of the entries' places (limitsInViewOrder_): each limit is
  // then the next entry's header.
  std::vector<uint64_t> entryLimit_;
  bool limitsInViewOrder_ = false;
  // Where each part of a split archive starts in the whole set; empty when
  // the part sizes are not known (or on one disk).
  std::vector<uint64_t> diskBase_;
  WideString readyFolder_;  // the last output folder made (or found) below DestDir
  // The last few folders this run made (not found): what stands in them
  // is this run's, so the look-ahead spares the overwrite rule's look.
  std::deque<WideString> madeFolders_;
  platform::PathKind finalKind_ = platform::PathKind::None;  // what stood at the entry's name before decoding
  // Decoding ahead on worker threads (Workers above 1).
  std::unique_ptr<TDecodeAhead> ahead_;
  int nextAhead_ = 0;     // the next entry to consider for a job
  // Entries passed over without a look after a batch that the overwrite
  // rule kept whole (a re-extraction over the same tree): they are taken
  // on this thread as with one worker, and the rule is not asked twice for
  // each of them. Doubles with each such batch, back to none at a job.
  int passOver_ = 0;
  // Progress of the entry in hand already shown from a job that then failed
  // in the worker's output: the entry's decoding here does not show it
  // twice.
  uint64_t shownAlready_ = 0;
  // Folders a staged file could not be moved into (another volume mounted
  // there): their large entries are decoded here from then on.
  std::set<WideString> unplaceable_;
  std::map<WideString, bool> plannedFolders_;  // decoding ahead: whether a folder was missing when first planned
  std::function<void()> pump_;              // the message pump while waiting on a worker, or null
  bool savedKeepZipOpen_ = false;
  uint32_t creationMask_ = 0;
  std::set<WideString> swept_;  // folders swept of a killed run's files
  entrymeta::TEntryMetadata meta_;  // of the entry in hand, with RestoreMetadata
  // Folders made by entries, with their metadata: set once their contents
  // are in, at the end of the run.
  std::vector<std::pair<WideString, entrymeta::TEntryMetadata>> folderMeta_;
  bool sortChanged_ = false;
  TZipSortMode savedSortMode_ = ByNone;
};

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

void TUnzipRun::BuildDataLimits() {
  // An entry's header and data must end before the next entry's local
  // header. Entries that share bytes let a small archive expand into any
  // amount of output (each one decoding the same compressed kernel), so
  // such an archive is refused before anything is written. The least each
  // entry takes (its fixed header and compressed size) is checked here; the
  // exact end, with the local name and extra field, when the entry is
  // reached. Data that runs into the central directory is checked then too:
  // it means that the archive was cut short.
  //
  // On a split archive the parts are one run of bytes, each part's size
  // placing the next one: data that runs from one part into the next is
  // checked against the entries there. Without the sizes (disks asked for
  // one by one) only entries on the same disk are checked.
  entryLimit_.clear();
  diskBase_.clear();
  if (SpansDisks()) {
    std::vector<uint64_t> sizes;
    if (z_.PartSizes(sizes)) {
      uint64_t base = 0;
      for (uint64_t size : sizes) {
        diskBase_.push_back(base);
        base = AddClamped(base, size);
      }
    }
  }
  TSortedZip* view = z_.SortedView();
  const int n = view != nullptr ? view->Count() : 0;
  const auto before = [view](int ia, int ib) {
    const TZipHeaderInfo* a = view->Entry(ia);
    const TZipHeaderInfo* b = view->Entry(ib);
    if (a->StartDisk32() != b->StartDisk32()) return a->StartDisk32() < b->StartDisk32();
    return a->LocalHeaderOffset64() < b->LocalHeaderOffset64();
  };
  // Most archives list their entries in the order of their places: each
  // entry's limit is then its successor's header, found when needed, and
  // no table of 100,000 entries is built for it.
  limitsInViewOrder_ = true;
  for (int i = 0; i + 1 < n && limitsInViewOrder_; ++i) limitsInViewOrder_ = !before(i + 1, i);
  std::vector<int> byPlace;
  if (!limitsInViewOrder_) {
    // View indexes in the order of the entries' places in the archive.
    byPlace.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) byPlace[static_cast<size_t>(i)] = i;
    std::sort(byPlace.begin(), byPlace.end(), before);
    entryLimit_.assign(static_cast<size_t>(n), UINT64_MAX);
  }
  for (int i = 0; i + 1 < n; ++i) {
    const int at = limitsInViewOrder_ ? i : byPlace[static_cast<size_t>(i)];
    const TZipHeaderInfo& e = *view->Entry(at);
    const uint64_t limit = LimitBefore(e, *view->Entry(limitsInViewOrder_ ? i + 1 : byPlace[static_cast<size_t>(i) + 1]));
    if (limit == UINT64_MAX) continue;
    if (!limitsInViewOrder_) entryLimit_[static_cast<size_t>(at)] = limit;
    const uint64_t start = Linear(e.StartDisk32(), e.LocalHeaderOffset64());
    if (AddClamped(AddClamped(start, zipformat::local::kSize), e.CompressedSize64()) > limit)
      throw EBadZipFile(kTextOverlappingEntries);
  }
}

uint64_t TUnzipRun::LimitBefore(const TZipHeaderInfo& e, const TZipHeaderInfo& next) const {
  if (diskBase_.empty() ? next.StartDisk32() != e.StartDisk32() : next.StartDisk32() >= diskBase_.size())
    return UINT64_MAX;
  return Linear(next.StartDisk32(), next.LocalHeaderOffset64());
}

uint64_t TUnzipRun::EntryLimit(int index) const {
  if (!limitsInViewOrder_)
    return static_cast<size_t>(index) < entryLimit_.size() ? entryLimit_[static_cast<size_t>(index)] : UINT64_MAX;
  TSortedZip* view = z_.SortedView();
  if (index + 1 >= view->Count()) return UINT64_MAX;
  return LimitBefore(*view->Entry(index), *view->Entry(index + 1));
}

uint64_t TUnzipRun::Linear(uint32_t disk, uint64_t offset) const {
  if (diskBase_.empty()) return offset;
  return disk < diskBase_.size() ? AddClamped(diskBase_[disk], offset) : UINT64_MAX;
}

void TUnzipRun::CheckDataEnd(int index, uint64_t end) const {
  const TZipHeaderInfo& entry = *z_.SortedView()->Entry(index);
  const uint32_t disk = entry.StartDisk32();
  if (Linear(disk, end) > EntryLimit(index))
    throw EBadZipFile(kTextOverlappingEntries);
  const TEndCentral& record = z_.EndRecord();
  const uint32_t centralDisk = record.CentralStartDisk32();
  if (diskBase_.empty() || centralDisk >= diskBase_.size()) {
    if (disk == centralDisk && entry.LocalHeaderOffset64() < record.CentralOffset64() && end > record.CentralOffset64())
      RaisePrematureEnd();
    return;
  }
  const uint64_t central = Linear(centralDisk, record.CentralOffset64());
  if (Linear(disk, entry.LocalHeaderOffset64()) < central && Linear(disk, end) > central) RaisePrematureEnd();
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

// ------------------------------------------------------------ one entry

void TUnzipRun::ProcessEntry(int index) {
  repeatEntry_ = false;
  shownAlready_ = 0;
  working_.Assign(*z_.SortedView()->Entry(index));
  const bool testOnly = z_.TestOnly();
  TTakenJob job(ahead_.get(), ahead_ ? ahead_->Take(index) : nullptr);
  ScheduleAhead(index);

  // A rebuilt entry whose local header the file ends inside: nothing of it
  // can be read, nameless or not.
  if (working_.DataEnd == eeHeaderCut) {
    FireSkipping(srDataEndUnknown, StoredPath(), index);
    SkipAccounting();
    return;
  }

  TStream* stream = z_.ArchiveStream();
  uint16_t localNameLength = 0, localExtraLength = 0;
  if (!working_.FileName().empty()) {
    // A disk after the last (0 to OpenDisk) is the set ending too early.
    const uint32_t disk = working_.StartDisk32();
    if (SpansDisks() && disk != static_cast<uint32_t>(z_.OpenDiskIndex()))
      stream = z_.OpenDisk(disk <= z_.EndRecord().ThisDisk32() ? static_cast<int>(disk) + 1 : 0);
    z_.CheckEntryStart(*stream, working_);
    if (z_.RestoreMetadata()) {
      // The extra field holds the exact times.
      std::vector<uint8_t> extra;
      SeekEntryData(*stream, working_.LocalHeaderOffset64(), localNameLength, localExtraLength, &extra);
      meta_ = entrymeta::ForEntry(working_, false, extra.data(), extra.size(), creationMask_);
    } else {
      SeekEntryData(*stream, working_.LocalHeaderOffset64(), localNameLength, localExtraLength);
    }
  } else if (z_.RestoreMetadata() && !testOnly) {
    // A folder's times are in its local header's extra field too; a header
    // that cannot be read leaves it the time of its making.
    std::vector<uint8_t> extra;
    try {
      uint16_t nameLength = 0, extraLength = 0;
      if (SpansDisks() || !SeekEntryData(*stream, working_.LocalHeaderOffset64(), nameLength, extraLength, &extra))
        extra.clear();
    } catch (const std::exception&) {
      extra.clear();
    }
    meta_ = entrymeta::ForEntry(working_, true, extra.data(), extra.size(), creationMask_);
  }

  const WideString folder = outputpaths::BuildOutputFolder(z_.DestDir(), z_.RecreateDirs(), working_.Directory(),
                                                           z_.RelativePathList());
  if (working_.FileName().empty()) {
    if (!testOnly) {
      // A link on the way may be taken away while the handler asks: Retry
      // walks the path again.
      while (!FolderReady(folder)) {
        FireSkipping(srUnsafePath, folder, index);
        if (!retry_) return;
      }
      if (z_.RetainAttributes()) platform::SetAttributes(folder, working_.ExternalAttributes);
      if (z_.RestoreMetadata()) folderMeta_.emplace_back(folder, meta_);
    }
    ++filesDone_;
    return;
  }

  WideString fname = folder + outputpaths::SafeFileName(working_.FileName());
  bool skip = false;
  if (z_.OnStartUnZip) z_.OnStartUnZip(&z_, index, fname, skip);
  if (skip) return;

  // A rebuilt entry without sizes to check its data against would come out
  // as whatever its header's zeros say: it fails instead.
  if (working_.DataEnd != eeKnown) {
    FireSkipping(srDataEndUnknown, StoredPath(), index);
    SkipAccounting();
    return;
  }

  // The entry's bytes as its local header places them, before any of them
  // is read.
  const uint64_t headerEnd = AddClamped(working_.LocalHeaderOffset64(),
                                        uint64_t{zipformat::local::kSize} + localNameLength + localExtraLength);
  CheckDataEnd(index, AddClamped(headerEnd, working_.CompressedSize64()));

  if (!testOnly) {
    while (!FolderReady(outputpaths::FolderPartWithSlash(fname))) {
      FireSkipping(srUnsafePath, fname, index);
      if (!retry_) {
        SkipAccounting();
        return;
      }
    }
  }

  // A worker's result is used only where it equals what this thread would
  // make; otherwise the entry is decoded here. What the overwrite rule
  // keeps is not waited for.
  TRuleVerdict seen = TRuleVerdict::Ask;
  bool looked = false;
  if (job) {
    looked = true;
    const bool linkFirst = LinksFirst(*job);
    if ((!linkFirst && RuleKeeps(working_, fname, &seen)) || !TakeOverUsable(job)) {
      job.Drop();
      looked = false;
    } else if (linkFirst) {
      if (LinkedAtOnce(index, fname, job)) return;
      // Something stands at the name, or the job made no good file: the
      // rule looks now, as it would have.
      if (RuleKeeps(working_, fname, &seen)) {
        job.Drop();
        looked = false;
      }
    }
  }
  // Without a message pump, nothing ran meanwhile but the wait for the
  // job: the rule's look stands, and is not taken twice.
  if (looked && (pump_ || seen == TRuleVerdict::Ask)) looked = false;

  int64_t compressed = static_cast<int64_t>(std::min<uint64_t>(working_.CompressedSize64(), INT64_MAX));
  if (!job && working_.IsEncrypted() && !PasswordCheck(index, *stream, compressed)) {
    FireSkipping(srBadPassword, StoredPath(), index);
    SkipAccounting();
    return;
  }

  if (!testOnly && !OverwriteAllowed(index, fname, looked ? &seen : nullptr)) {
    FireSkipping(srNoOverwrite, fname, index);
    SkipAccounting();
    return;
  }

  if (job) {
    switch (UseJob(index, fname, job)) {
      case TPlacing::Done:
        return;
      case TPlacing::Redo:
        // Decoded here after all, as if no worker had been: the worker
        // checked the same password on the same bytes, so the check here
        // passes without a question.
        job.Drop();
        if (working_.IsEncrypted() && !PasswordCheck(index, *stream, compressed)) {
          FireSkipping(srBadPassword, StoredPath(), index);
          SkipAccounting();
          return;
        }
        break;
    }
  }

  TOutputFile output;
  if (!CreateOutput(index, fname, output)) {
    SkipAccounting();
    return;
  }

  TDecodeEntry entry;
  entry.method = working_.EffectiveMethod();
  entry.bitFlags = working_.BitFlags;
  entry.encrypted = working_.IsEncrypted();
  entry.aesStrength = working_.AesStrength;
  entry.compressedSize = compressed;
  entry.uncompressedSize = working_.UncompressedSize64();
  entry.localHeaderOffset = working_.LocalHeaderOffset64();
  entry.localNameLength = localNameLength;
  entry.localExtraLength = localExtraLength;

  // A run-ending error from here on leaves through TOutputFile, which
  // deletes the partial file before the error reaches the caller.
  TDecodeEnd end;
  try {
    end = pipeline_.Decode(stream, entry, output.Stream(), !z_.Password().empty(), *this);
  } catch (const EZCompressionError&) {
    // The header check lets one wrong password in 256 through, and its
    // garbage then fails to inflate. That is the password's fault, not
    // damage to the archive: the entry is bad and the password handling
    // decides, instead of the whole run ending.
    if (!entry.encrypted) throw;
    end = TDecodeEnd::Garbled;
  }
  const bool aes = entry.encrypted && entry.aesStrength != 0;
  const bool aesCodeOk = aes && pipeline_.AesCodeMatches(*stream);

  const bool good = OutcomeIsGood(end, aesCodeOk);
  // A good file takes the entry's time through its own handle as it closes.
  if (good && !testOnly) {
    output.SetTimeAtClose(TZipHeaderInfo::SanitizeDosDateTime(working_.ModifiedDateTime));
    SetMetadataAtClose(output);
    SetAttributesAtClose(output);
  }
  output.Close();
  if (!good) {
    BadOutcome(index, pipeline_.Crc(), end, pipeline_.BytesWritten());
    // `output` deletes the file now; an older file of that name stays.
    return;
  }
  if (!testOnly) {
    if (z_.RestoreMetadata() && meta_.isLink) {
      output.LetGoOfHandle();
      if (MakeLink(index, fname, output)) return;
      ApplyMetadata(output.Path());
    }
    if (!CommitOutput(index, fname, output)) return;
    if (!output.AttributesGiven()) RetainAttributesOf(fname);
  }
  if (z_.OnEndUnZip) z_.OnEndUnZip(&z_, index, fname);
  ++filesDone_;
}

bool TUnzipRun::PasswordCheck(int index, TStream& stream, int64_t& compressed) {
  const int strength = working_.AesStrength;
  const int64_t overhead = TDecodePipeline::EncryptionOverhead(strength);
  const uint8_t check = TTraditionalCipher::CheckByte(working_.HasDataDescriptor(), working_.ModifiedDateTime,
                                                      working_.Crc32);
  for (;;) {
    if (PasswordFits(pipeline_, stream, strength, z_.Password(), check)) {
      compressed -= overhead;
      return true;
    }
    if (!FireBadPassword(index)) return false;
    // A failed AES check leaves the stream where the salt starts; the
    // traditional header was read.
    if (strength == 0) stream.Seek(-overhead, SeekOrigin::Current);
  }
}

bool TUnzipRun::FireBadPassword(int index) {
  if (!z_.OnBadPassword) return false;
  ByteString newPassword = z_.Password();
  z_.OnBadPassword(&z_, index, newPassword);
  if (newPassword == z_.Password()) return false;
  z_.SetPassword(newPassword);
  return true;
}

bool TUnzipRun::OverwriteAllowed(int index, WideString& fname, const TRuleVerdict* seen) {
  switch (seen != nullptr ? *seen : OverwriteRuleVerdict(z_.OverwriteMode(), working_.ModifiedDateTime, fname)) {
    case TRuleVerdict::Write:
      return true;
    case TRuleVerdict::Keep:
      return false;
    case TRuleVerdict::Ask:
      break;
  }
  if (z_.OnPromptForOverwrite) {
    bool overwrite = false;
    z_.OnPromptForOverwrite(&z_, overwrite, index, fname);
    return overwrite;
  }
  ByteString text = ZipMessage(kMsgReplaceExisting);
  const size_t at = text.find("%s");
  if (at != ByteString::npos) text.replace(at, 2, platform::WideToAnsi(working_.FileName()));
  if (text.size() > kPromptLimit) text.resize(kPromptLimit);
  return z_.ShowMessage(kMsgReplaceExisting, text, "File Exists Alert", platform::kMbYesNo) == platform::kIdYes;
}

bool TUnzipRun::FolderReady(const WideString& folder) {
  // Entries come folder by folder: the folder of the previous file needs no
  // second walk.
  if (!folder.empty() && folder == readyFolder_) return true;
  std::vector<WideString> made;
  if (outputfiles::MakeFolderBelow(z_.DestDir(), folder, &made) == outputfiles::TFolderOutcome::LinkInPath)
    return false;
  readyFolder_ = folder;
  if (ahead_ && !made.empty() && made.back().size() + 1 == folder.size() &&
      folder.compare(0, made.back().size(), made.back()) == 0) {
    if (madeFolders_.size() == 8) madeFolders_.pop_front();
    madeFolders_.push_back(folder);
  }
  SweepFolder(folder);
  // Entries after this one that a worker decoded into memory while their
  // folder was not there yet can be written by the workers now.
  if (ahead_ && !z_.TestOnly()) ahead_->FolderMade(folder);
  return true;
}

bool TUnzipRun::FinalNameUsable(const WideString& fname) {
  finalKind_ = platform::GetPathKind(fname);
  switch (finalKind_) {
    case platform::PathKind::None:
    case platform::PathKind::Link:
      // A link at the name is replaced by the new file, never written through.
      return true;
    case platform::PathKind::Folder:
      z_.systemReason_ = "a folder stands at its name";
      return false;
    case platform::PathKind::File:
      break;
  }
  if (!platform::IsFileFree(fname)) {
    z_.systemReason_ = "another program holds the file at its name";
    return false;
  }
  const uint32_t attributes = platform::GetAttributes(fname);
  const bool usable = z_.ReplaceReadOnly() || attributes == platform::kInvalidAttributes ||
                      !(attributes & platform::kAttrReadOnly);
  if (!usable) z_.systemReason_ = "the file at its name is read-only";
  return usable;
}

bool TUnzipRun::CreateOutput(int index, const WideString& fname, TOutputFile& output) {
  if (z_.TestOnly()) {
    if (z_.OnDecodedData) {
      output.Open(std::make_unique<TDecodedDataStream>(z_, index), fname, false);
    } else {
      output.Open(std::make_unique<TDiscardStream>(), fname, false);
    }
    return true;
  }
  // Whether the file can take the final name is asked now, before any
  // decoding, so that a file held open by another program is reported
  // (and retried) at the same point as a file that cannot be created.
  // The caller's file under the final name is an atomic create-new, which
  // fails where anything stands: made, it answers the look at the name.
  // A link entry's data is its target, written to a file of its own.
  std::unique_ptr<platform::File> made;
  if (z_.OnCreateAtFinalName && !(z_.RestoreMetadata() && meta_.isLink)) {
    try {
      made = z_.OnCreateAtFinalName(&z_, index, fname);
    } catch (const platform::Exception&) {
      // Something stands there: looked at below.
    }
  }
  for (;;) {
    if (made) finalKind_ = platform::PathKind::None;
    if (made || FinalNameUsable(fname)) {
      try {
        WideString path;
        std::unique_ptr<TLFNFileStream> stream;
        const bool atFinalName = made != nullptr;
        if (atFinalName) {
          path = fname;
          stream = outputfiles::AdoptNewFile(std::move(made), fname, z_.FlushFilesOnClose());
        } else {
          stream = outputfiles::CreateTemporaryFile(outputpaths::FolderPartWithSlash(fname), z_.FlushFilesOnClose(),
                                                    path);
        }
        // Private until complete, when its own mode keeps from others what
        // a new file would show them.
        if (z_.RestoreMetadata() && meta_.mode >= 0 && ((0666u & ~creationMask_) & ~static_cast<uint32_t>(meta_.mode) & 066u))
          stream->Handle().SetMetadata(0600, platform::FileTimes());
        output.Open(std::move(stream), path, true, atFinalName);
        return true;
      } catch (const platform::Exception& e) {
        // What the failed attempt opened is gone already.
        z_.systemReason_ = e.what();
      }
    }
    FireSkipping(srCreateError, fname, index);
    if (!retry_) return false;
  }
}

bool TUnzipRun::CommitOutput(int index, const WideString& fname, TOutputFile& output) {
  // Made under its final name, where nothing stood: nothing is replaced.
  if (output.AtFinalName() && output.Commit(fname)) return true;
  bool told = false;
  for (;;) {
    // The caller hears of a replacement once, as late as it can: only a good
    // entry reaches this point, and what stands at the name is looked at now.
    if (!told && z_.OnReplacingFile && platform::GetPathKind(fname) != platform::PathKind::None) {
      told = true;
      z_.OnReplacingFile(&z_, index, fname);
    }
    // Only a file that stood at the name before decoding can carry them.
    if (z_.ReplaceReadOnly() && finalKind_ == platform::PathKind::File) {
      // Read-only, hidden and system files refuse to be replaced on Windows.
      constexpr uint32_t kGuarded = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
      const uint32_t attributes = platform::GetAttributes(fname);
      if (attributes != platform::kInvalidAttributes && (attributes & kGuarded))
        platform::SetAttributes(fname, attributes & ~kGuarded);
    }
    if (output.Commit(fname)) return true;
    FireSkipping(srCreateError, fname, index);
    if (!retry_) return false;
  }
}

bool TUnzipRun::OutcomeIsGood(TDecodeEnd end, bool aesCodeOk) const {
  return DecodedEntryIsGood(end, pipeline_.BytesWritten(), pipeline_.Crc(), working_.UncompressedSize64(),
                            working_.Crc32, working_.IsEncrypted() && working_.AesStrength != 0, aesCodeOk);
}

void TUnzipRun::BadOutcome(int index, uint32_t crc, TDecodeEnd end, uint64_t written) {
  if (working_.IsEncrypted()) {
    // A wrong password can pass the header check by chance; a bad result is
    // taken as that rather than as damage.
    if (FireBadPassword(index)) repeatEntry_ = true;
    if (!repeatEntry_) {
      FireSkipping(srBadDecryptedData, StoredPath(), index);
    }
  } else if (z_.OnBadCRC) {
    const uint64_t declared = working_.UncompressedSize64();
    z_.decodedSizeOrder_ = end == TDecodeEnd::TooLarge || written > declared ? 1 : written < declared ? -1 : 0;
    z_.OnBadCRC(&z_, crc, working_.Crc32, index);
    z_.decodedSizeOrder_ = 0;
  }
}

void TUnzipRun::SweepFolder(const WideString& folder) {
  if (!z_.RemoveDeadTemporaries() || !swept_.insert(folder).second) return;
  for (const WideString& left : outputfiles::RemoveDeadTemporaryFiles(folder)) z_.leftBehind_.push_back(left);
}

void TUnzipRun::RetainAttributesOf(const WideString& fname) {
  if (!z_.RetainAttributes()) return;
#ifndef _WIN32
  if (z_.RestoreMetadata()) return;
#endif
  platform::SetAttributes(fname, working_.ExternalAttributes);
}

void TUnzipRun::SetAttributesAtClose(TOutputFile& output) {
  // Through the handle that wrote the file where the system takes them so
  // (Windows), sparing an open of the file by its name afterwards.
  if (!z_.RetainAttributes()) return;
#ifndef _WIN32
  if (z_.RestoreMetadata()) return;
#endif
  output.SetAttributesAtClose(working_.ExternalAttributes);
}

void TUnzipRun::SetMetadataAtClose(TOutputFile& output) {
  if (z_.RestoreMetadata() && !meta_.isLink) output.SetMetadataAtClose(meta_.mode, meta_.times);
}

void TUnzipRun::ApplyMetadata(const WideString& path) {
  if (z_.RestoreMetadata() && !path.empty()) platform::SetPathMetadata(path, meta_.mode, meta_.times);
}

bool TUnzipRun::MakeLink(int index, const WideString& fname, TOutputFile& output) {
  // The decoded data is the link's target, which no system takes longer
  // than this.
  constexpr int64_t kLongestTarget = 4095;
  std::string target;
  try {
    auto file = platform::File::Open(output.Path(), platform::kModeReadShareAll | platform::kModeRegularOnly);
    target.resize(static_cast<size_t>(kLongestTarget) + 1);
    target.resize(static_cast<size_t>(std::max<int64_t>(file->Read(&target[0], kLongestTarget + 1), 0)));
  } catch (const platform::Exception&) {
    return false;
  }
  const WideString folder = outputpaths::FolderPartWithSlash(fname);
  if (target.size() <= static_cast<size_t>(kLongestTarget) && entrymeta::LinkStaysInside(z_.DestDir(), fname, target)) {
    // The link is made under a temporary name of its own, which a file
    // reserves first, and then takes the entry's name as a file would.
    WideString linkName;
    try {
      outputfiles::CreateTemporaryFile(folder, false, linkName).reset();
    } catch (const platform::Exception&) {
      linkName.clear();
    }
    if (!linkName.empty()) {
      TOutputFile link;
      link.Adopt(linkName);
      if (platform::DeleteFileAt(linkName) && platform::MakeSymbolicLink(linkName, target)) {
        output.Discard();
        if (CommitOutput(index, fname, link)) {
          if (z_.OnEndUnZip) z_.OnEndUnZip(&z_, index, fname);
          ++filesDone_;
        }
        return true;
      }
    }
  }
  // A plain file holding the target, with a word.
  meta_.mode = static_cast<int>(0666u & ~creationMask_);
  if (z_.OnLinkRefused) z_.OnLinkRefused(&z_, index, fname, target);
  return false;
}

void TUnzipRun::FireSkipping(TSkipReason reason, const WideString& fname, int index) {
  if (z_.OnSkippingFile) z_.OnSkippingFile(&z_, reason, fname, index, retry_);
  z_.systemReason_.clear();
}

// ------------------------------------------------------------ decoding ahead

void TUnzipRun::ScheduleAhead(int current) {
  if (!ahead_) return;
  // The look-ahead is bounded in entries, in declared bytes (which bound
  // what a job may write) and in the bytes held in memory, so that memory
  // stays fixed per worker and the files in progress stay few.
  const size_t workers = static_cast<size_t>(z_.Workers());
  const size_t maxJobs = 16 * workers;
  const uint64_t maxBytes = uint64_t{64} * 1024 * 1024 * workers;
  const uint64_t maxMemory = kMemoryPerWorker * workers;
  TSortedZip* view = z_.SortedView();
  const int n = view != nullptr ? view->Count() : 0;
  if (nextAhead_ <= current) nextAhead_ = current + 1;
  // Refilled in batches, from half empty: each refill wakes the workers,
  // and waking them for every entry costs more than small entries take.
  if (ahead_->Waiting() > maxJobs / 2 || !ahead_->Working()) return;
  bool added = false;
  size_t kept = 0;
  while (nextAhead_ < n) {
    const size_t waiting = ahead_->Waiting();
    if (waiting >= maxJobs || (waiting >= workers && ahead_->WaitingBytes() >= maxBytes)) break;
    if (kept == maxJobs) {
      passOver_ = passOver_ == 0 ? static_cast<int>(maxJobs) : std::min(passOver_ * 2, 1 << 16);
      nextAhead_ += std::min(passOver_, n - nextAhead_);
      break;
    }
    const TZipHeaderInfo& e = *view->Entry(nextAhead_);
    const bool inMemory = !z_.TestOnly() && e.UncompressedSize64() <= kMemoryEntryBytes;
    if (inMemory && waiting > 0 && ahead_->WaitingMemory() + e.UncompressedSize64() > maxMemory) break;
    const int j = nextAhead_++;
    if (!e.ToProcess || e.FileName().empty() || e.DataEnd != eeKnown) continue;
    // A link is made on this thread, from its target.
    if (z_.RestoreMetadata() && !z_.TestOnly() && entrymeta::IsUnixLink(e)) continue;
    const uint16_t method = e.EffectiveMethod();
    // An unknown method shows a message: that entry stays on this thread.
    if (!MethodHasDecoder(method)) continue;
    if (e.IsEncrypted() && z_.Password().empty()) continue;
    // What the overwrite rule will keep is not decoded at all: one look at
    // the name now (a handler may still rename the entry; it is then
    // decoded here).
    WideString folder;
    if (!z_.TestOnly()) {
      folder = outputpaths::BuildOutputFolder(z_.DestDir(), z_.RecreateDirs(), e.Directory(), z_.RelativePathList());
      if (!inMemory && unplaceable_.count(folder) != 0) continue;
      // In a folder this run made, only a name the archive holds twice
      // (or a handler made) can stand; the entry is then dropped in turn.
      const bool fresh = std::find(madeFolders_.begin(), madeFolders_.end(), folder) != madeFolders_.end();
      if (!fresh && !MissingWhenPlanned(folder) && RuleKeeps(e, folder + outputpaths::SafeFileName(e.FileName()))) {
        ++kept;
        continue;
      }
    }
    passOver_ = 0;
    kept = 0;
    TAheadRequest r;
    r.index = j;
    r.entry.method = method;
    r.entry.bitFlags = e.BitFlags;
    r.entry.encrypted = e.IsEncrypted();
    r.entry.aesStrength = e.AesStrength;
    r.entry.compressedSize = static_cast<int64_t>(std::min<uint64_t>(e.CompressedSize64(), INT64_MAX));
    r.entry.uncompressedSize = e.UncompressedSize64();
    r.entry.localHeaderOffset = e.LocalHeaderOffset64();
    r.declaredCrc = e.Crc32;
    r.dosDateTime = TZipHeaderInfo::SanitizeDosDateTime(e.ModifiedDateTime);
    r.traditionalCheck = TTraditionalCipher::CheckByte(e.HasDataDescriptor(), e.ModifiedDateTime, e.Crc32);
    r.password = z_.Password();
    r.testOnly = z_.TestOnly();
    r.inMemory = inMemory;
    r.folder = folder;
    r.flushOnClose = z_.FlushFilesOnClose();
    r.retainAttributes = z_.RetainAttributes();
    r.attributesOnUnnamed = AttributesOnUnnamed();
    r.externalAttributes = e.ExternalAttributes;
    if (z_.RestoreMetadata() && !z_.TestOnly()) {
      // The mode as this thread takes it when it reaches the entry (the
      // times are in the local header, which the worker reads).
      r.restoreMetadata = true;
      r.mode = entrymeta::ForEntry(e, false, nullptr, 0, creationMask_).mode;
    }
    ahead_->Add(std::move(r));
    added = true;
  }
  if (added) ahead_->Wake();
}

bool TUnzipRun::MissingWhenPlanned(const WideString& folder) {
  // A folder not there yet holds nothing the rule keeps: one look for all
  // of its entries (the rule looks again as each is reached).
  auto found = plannedFolders_.find(folder);
  if (found == plannedFolders_.end())
    found = plannedFolders_.emplace(folder, platform::GetPathKind(folder) == platform::PathKind::None).first;
  return found->second;
}

bool TUnzipRun::RuleKeeps(const TZipHeaderInfo& entry, const WideString& fname, TRuleVerdict* seen) const {
  try {
    const TRuleVerdict verdict = OverwriteRuleVerdict(z_.OverwriteMode(), entry.ModifiedDateTime, fname);
    if (seen != nullptr) *seen = verdict;
    return verdict == TRuleVerdict::Keep;
  } catch (const platform::Exception&) {
    // The rule itself says so, in its turn.
    return false;
  }
}

bool TUnzipRun::TakeOverUsable(TTakenJob& job) {
  // What the worker was given must still be what this thread would use.
  // The name is not among it: the bytes (or the staged file) go wherever
  // the entry goes now, a name changed by a handler included.
  const TAheadRequest& r = job->request;
  if (r.testOnly != z_.TestOnly() || r.flushOnClose != z_.FlushFilesOnClose() ||
      r.retainAttributes != z_.RetainAttributes() || r.attributesOnUnnamed != AttributesOnUnnamed() ||
      r.restoreMetadata != (z_.RestoreMetadata() && !z_.TestOnly()) || (r.restoreMetadata && r.mode != meta_.mode))
    return false;
  if (working_.IsEncrypted() && r.password != z_.Password()) return false;
  // A password that did not fit, or anything else that stopped the worker
  // before decoding, is met again here in its own order.
  return ahead_->WaitStarted(*job, pump_);
}

TUnzipRun::TPlacing TUnzipRun::UseJob(int index, const WideString& fname, TTakenJob& job) {
  if (z_.TestOnly()) {
    TOutputFile none;
    return FinishTakenOver(index, fname, job, none);
  }
  if (job->request.inMemory) return WriteFromMemory(index, fname, job);
  return PlaceTakenOver(index, fname, job);
}

TUnzipRun::TPlacing TUnzipRun::WriteFromMemory(int index, const WideString& fname, TTakenJob& job) {
  ahead_->WaitDone(*job, pump_);
  if (job->result != TAheadJob::Result::Decoded) return TPlacing::Redo;
  if (job->unnamed) return LinkUnnamed(index, fname, job);
  ahead_->Used();
  // From here on as if this thread decoded the entry, block by block: the
  // same file, folder and events, the decoding left out.
  TOutputFile output;
  if (!CreateOutput(index, fname, output)) {
    SkipAccounting();
    return TPlacing::Done;
  }
  const std::vector<uint8_t>& data = job->data;
  uint64_t written = 0;
  for (const auto& run : job->blocks) {
    for (uint32_t k = 0; k < run.second; ++k) {
      BeforeInputBlock();
      if (written + run.first > data.size() ||
          output.Stream().Write(data.data() + written, run.first) < static_cast<int64_t>(run.first)) {
        throw ECantWriteUCF(ZipMessage(kMsgCantWriteUCF));
      }
      written += run.first;
      BlockWritten(run.first, written);
    }
  }
  if (job->end == TDecodeEnd::NoDecoder) NoDecoder(job->request.entry.method);
  if (!job->good) {
    output.Close();
    BadOutcome(index, job->crc, job->end, job->written);
    return TPlacing::Done;
  }
  output.SetTimeAtClose(TZipHeaderInfo::SanitizeDosDateTime(working_.ModifiedDateTime));
  SetMetadataAtClose(output);
  SetAttributesAtClose(output);
  output.Close();
  job.Drop();
  if (!CommitOutput(index, fname, output)) return TPlacing::Done;
  if (!output.AttributesGiven()) RetainAttributesOf(fname);
  if (z_.OnEndUnZip) z_.OnEndUnZip(&z_, index, fname);
  ++filesDone_;
  return TPlacing::Done;
}

TUnzipRun::TPlacing TUnzipRun::LinkUnnamed(int index, const WideString& fname, TTakenJob& job) {
  // The worker wrote the good file, unnamed, into the folder the entry had
  // then. The steps and events are those of CreateOutput and CommitOutput.
  TOutputFile output;
  if (z_.RestoreMetadata() && !job->unnamedMetadata) job->unnamed->SetMetadata(meta_.mode, meta_.times);
  const bool named = NameAtOnce(fname, *job->unnamed);
  if (!named) {
    while (!FinalNameUsable(fname)) {
      FireSkipping(srCreateError, fname, index);
      if (!retry_) {
        SkipAccounting();
        return TPlacing::Done;
      }
    }
    // Where this thread would create the file, the worker's takes a name
    // in the entry's folder; no progress of the entry shows before.
    if (!NameWorkersFile(fname, *job->unnamed, output)) return TPlacing::Redo;
  }
  uint64_t written = 0;
  for (const auto& run : job->blocks) {
    for (uint32_t k = 0; k < run.second; ++k) {
      BeforeInputBlock();
      written += run.first;
      BlockWritten(run.first, written);
    }
  }
  ahead_->Used();
  const WideString madeIn = job->request.folder;
  const bool attributesGiven = job->unnamedAttributes;
  job.Drop();
  return CommitWorkersFile(index, fname, &madeIn, attributesGiven, output, named);
}

bool TUnzipRun::LinksFirst(const TAheadJob& job) const {
#ifdef _WIN32
  // No unnamed files: a job in memory is written here, after the rule's
  // look.
  (void)job;
  return false;
#else
  // Only where nothing between the rule's look and the link can be seen:
  // no message pump, no progress handler (NameAtOnce), a file in memory.
  return job.request.inMemory && !z_.TestOnly() && !pump_ && !z_.OnFilePercentDone && !z_.OnTotalPercentDone;
#endif
}

bool TUnzipRun::LinkedAtOnce(int index, const WideString& fname, TTakenJob& job) {
  // A good unnamed file that takes the name in one step shows that nothing
  // stood there, which every overwrite rule writes over: the rule need not
  // look first. The steps after are those of LinkUnnamed.
  ahead_->WaitDone(*job, pump_);
  if (job->result != TAheadJob::Result::Decoded || !job->good || !job->unnamed) return false;
  if (z_.RestoreMetadata() && !job->unnamedMetadata) job->unnamed->SetMetadata(meta_.mode, meta_.times);
  if (!NameAtOnce(fname, *job->unnamed)) return false;
  ahead_->Used();
  const WideString madeIn = job->request.folder;
  const bool attributesGiven = job->unnamedAttributes;
  job.Drop();
  TOutputFile output;
  CommitWorkersFile(index, fname, &madeIn, attributesGiven, output, true);
  return true;
}

bool TUnzipRun::NameAtOnce(const WideString& fname, const platform::File& file) {
  // Nothing at the name, and no handler to see what stands there before
  // the entry ends: the good file takes its name in one step, which is
  // refused when anything stands there.
  if (z_.OnFilePercentDone || z_.OnTotalPercentDone || !platform::LinkUnnamedFile(file, fname)) return false;
  finalKind_ = platform::PathKind::None;
  return true;
}

bool TUnzipRun::NameWorkersFile(const WideString& fname, const platform::File& file, TOutputFile& output) {
  const WideString folder = outputpaths::FolderPartWithSlash(fname);
  WideString temporary;
  // The folder went, or is on another volume: the entry is decoded here,
  // and its own file meets the same.
  if (!outputfiles::LinkUnnamed(file, folder, temporary)) return false;
  output.Adopt(temporary);
  return true;
}

TUnzipRun::TPlacing TUnzipRun::CommitWorkersFile(int index, const WideString& fname, const WideString* madeIn,
                                                 bool attributesGiven, TOutputFile& output, bool named) {
  if (!named && !CommitOutput(index, fname, output)) return TPlacing::Done;
  if (madeIn != nullptr) {
    // An unnamed file made in another folder than its own (a handler moved
    // the entry) takes what its own passes on.
    const WideString folder = outputpaths::FolderPartWithSlash(fname);
    if (folder != *madeIn) platform::TakeFolderInheritance(fname, folder);
  }
  // A staged file got the entry's attributes from its worker, and so did
  // most unnamed ones.
  if (!attributesGiven) RetainAttributesOf(fname);
  if (z_.OnEndUnZip) z_.OnEndUnZip(&z_, index, fname);
  ++filesDone_;
  return TPlacing::Done;
}

TUnzipRun::TPlacing TUnzipRun::PlaceTakenOver(int index, const WideString& fname, TTakenJob& job) {
  // The file exists already; whether it may take the final name is asked
  // at the same point as when it is created here.
  while (!FinalNameUsable(fname)) {
    FireSkipping(srCreateError, fname, index);
    if (!retry_) {
      SkipAccounting();
      return TPlacing::Done;
    }
  }
  // Where this thread would now create the entry's file, the worker's file
  // comes in from the staging folder, or its unnamed file takes a
  // temporary name in the entry's folder, while the worker may still be
  // writing it.
  const WideString folder = outputpaths::FolderPartWithSlash(fname);
  TOutputFile output;
  if (job->unnamed) {
    if (!NameWorkersFile(fname, *job->unnamed, output)) return TPlacing::Redo;
  } else if (!ahead_->PlaceIn(*job, folder)) {
    unplaceable_.insert(folder);
    return TPlacing::Redo;
  }
  return FinishTakenOver(index, fname, job, output);
}

TUnzipRun::TPlacing TUnzipRun::FinishTakenOver(int index, const WideString& fname, TTakenJob& job,
                                               TOutputFile& output) {
  const bool testOnly = z_.TestOnly();
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  uint64_t written = 0;
  for (;;) {
    BeforeInputBlock();
    if (!ahead_->TakeBlocks(*job, blocks, pump_)) break;
    for (const auto& run : blocks) {
      for (uint32_t k = 0; k < run.second; ++k) {
        written += run.first;
        BlockWritten(run.first, written);
      }
    }
    blocks.clear();
  }
  // The job has ended: its results stay as they are.
  if (job->result == TAheadJob::Result::Failed) std::rethrow_exception(job->error);
  if (job->result == TAheadJob::Result::NotAhead) {
    // The worker's output failed: decoded here again, without showing
    // twice the progress shown already.
    shownAlready_ = written;
    return TPlacing::Redo;
  }
  ahead_->Used();
  if (job->end == TDecodeEnd::NoDecoder) NoDecoder(job->request.entry.method);
  if (!job->good) {
    BadOutcome(index, job->crc, job->end, job->written);
    return TPlacing::Done;
  }
  if (testOnly) {
    if (z_.OnEndUnZip) z_.OnEndUnZip(&z_, index, fname);
    ++filesDone_;
    return TPlacing::Done;
  }
  if (!job->unnamed) {
    output.Adopt(job->temporary);
    job.Release();
    // The worker gave the file its attributes already.
    ApplyMetadata(output.Path());
    return CommitWorkersFile(index, fname, nullptr, true, output, false);
  }
  // Its mode and times now that the worker has written every byte, unless
  // the worker gave them.
  if (z_.RestoreMetadata() && !job->unnamedMetadata) job->unnamed->SetMetadata(meta_.mode, meta_.times);
  const WideString madeIn = job->request.folder;
  const bool attributesGiven = job->unnamedAttributes;
  job.Drop();
  return CommitWorkersFile(index, fname, &madeIn, attributesGiven, output, false);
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
