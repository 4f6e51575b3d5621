// Decoding ahead: which entries the run hands to its workers, within what
// bounds, and the overwrite rule's silent look that keeps some from them.
#include <algorithm>
#include <cstdint>

#include "catalogue/sortedzip.h"
#include "extraction/entry_metadata.h"
#include "extraction/output_paths.h"
#include "extraction/unzip_run.h"

namespace zipcomp {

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

}  // namespace zipcomp
