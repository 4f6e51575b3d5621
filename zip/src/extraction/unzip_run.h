// TUnzipRun: one call of TZipExtractor::UnZip, shared by the files that
// hold its parts (unzip.cpp the run, unzip_limits.cpp where each entry's
// bytes must end, unzip_entry.cpp one entry, unzip_ahead.cpp the entries
// handed to workers, unzip_takeover.cpp taking over what they decoded).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "catalogue/endcentral.h"
#include "decoding/pipeline.h"
#include "extraction/decode_ahead.h"
#include "extraction/entry_metadata.h"
#include "extraction/entry_start.h"
#include "extraction/output_files.h"
#include "zipextractor.h"

namespace zipcomp {

// a + b, or the largest value where that would overflow.
inline uint64_t AddClamped(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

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

class TUnzipRun final : public TDecodeHost {
 public:
  explicit TUnzipRun(TZipExtractor& z) : z_(z) {}

  int Run();

 private:
  using TOutputFile = outputfiles::TOutputFile;
  using TBlockRuns = std::vector<std::pair<uint32_t, uint32_t>>;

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
  // The entry's local header checked and its data reached (the disk it is
  // on opened), its metadata read with RestoreMetadata; the stream to read.
  TStream* ReadLocalHeader(bool testOnly, uint16_t& localNameLength, uint16_t& localExtraLength);
  // A folder entry: its folder made (not in a test run) and counted.
  void MakeFolderEntry(int index, const WideString& folder, bool testOnly);
  // Whether the entry's job is still of use before the overwrite rule
  // asks (dropped if not), and true when it placed the entry at once.
  // `looked`: the rule's verdict in `seen` stands for OverwriteAllowed.
  bool WeighJob(int index, const WideString& fname, TTakenJob& job, TRuleVerdict& seen, bool& looked);
  // The entry decoded on this thread into its own file, checked and placed.
  void DecodeHere(int index, const WideString& fname, bool testOnly, TStream* stream, int64_t compressed,
                  uint16_t localNameLength, uint16_t localExtraLength);
  void ScheduleAhead(int current);
  // Whether the overwrite rule keeps what stands at fname, asked without
  // any event; false for the modes that ask (and for Always).
  // `seen` (if given) takes the verdict when the rule could look.
  bool RuleKeeps(const TZipHeaderInfo& entry, const WideString& fname, TRuleVerdict* seen = nullptr) const;
  // Decoding ahead: whether the folder was missing when first planned.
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
  // A worker's good unnamed file: its mode and times unless the worker gave
  // them.
  void GiveUnnamedMetadata(TAheadJob& job);
  // The ending of a worker's good unnamed file (`output` null: it has its
  // name already); the job is dropped.
  TPlacing EndUnnamed(int index, const WideString& fname, TTakenJob& job, TOutputFile* output);
  // The progress of blocks a worker decoded, shown as this thread's own
  // decoding shows it; `written` counts the entry's bytes. With `pumpEach`
  // the message pump runs before each block, and `write` (if given) writes
  // it first, at its offset in the entry.
  void ReplayProgress(const TBlockRuns& blocks, uint64_t& written, bool pumpEach,
                      const std::function<void(uint64_t, uint32_t)>& write = nullptr);
  TPlacing PlaceTakenOver(int index, const WideString& fname, TTakenJob& job);
  TPlacing FinishTakenOver(int index, const WideString& fname, TTakenJob& job, TOutputFile& output);

  bool PasswordCheck(int index, TStream& stream, int64_t& compressed);
  // `seen`: the rule's verdict on fname a moment ago, with nothing run since
  // that could change what stands there (null: the rule looks now).
  bool OverwriteAllowed(int index, WideString& fname, const TRuleVerdict* seen = nullptr);
  bool FolderReady(const WideString& folder);
  bool FinalNameUsable(const WideString& fname);
  // `attempt` until it succeeds or the OnSkippingFile handler, told
  // `reason` about `name`, asks for no retry (false).
  bool Retrying(TSkipReason reason, const WideString& name, int index, const std::function<bool()>& attempt);
  // Whether the entry's file may take fname (the handler may retry);
  // false when the entry is skipped.
  bool FinalNameReady(int index, const WideString& fname);
  bool CreateOutput(int index, const WideString& fname, TOutputFile& output);
  bool CommitOutput(int index, const WideString& fname, TOutputFile& output);
  // The ending every placed entry shares: its file takes fname (`output`
  // null: it has it, or a test run made none), an unnamed file made in
  // `madeIn` (if given) takes what its own folder passes on, the entry's
  // attributes (with `retainAttributes`), OnEndUnZip, and the entry counts
  // as done; a file given its attributes as it closed keeps them. False
  // when the file could not take its name.
  bool EndPlaced(int index, const WideString& fname, TOutputFile* output, bool retainAttributes,
                 const WideString* madeIn = nullptr);
  bool OutcomeIsGood(TDecodeEnd end, bool aesCodeOk) const;
  void BadOutcome(int index, uint32_t crc, TDecodeEnd end, uint64_t written);
  // With RestoreMetadata: the entry's mode and times for its complete file,
  // before it takes its name; a link entry made as a link (true) or left a
  // plain file.
  void ApplyMetadata(const WideString& path);
  // A good file's time, and with RestoreMetadata its mode and times (not
  // for a link), through its own handle as it closes; its attributes too
  // where the system takes them so (SetAttributesAtClose).
  void SetAtClose(TOutputFile& output);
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
  // The entry skipped: the handler told, and its bytes out of the total.
  void SkipEntry(TSkipReason reason, const WideString& fname, int index);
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

}  // namespace zipcomp
