// Where each entry's bytes must end: before the next entry's local header
// and before the central directory, on one disk or across a split set.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/zipformat.h"
#include "base/zipmessages.h"
#include "catalogue/endcentral.h"
#include "catalogue/sortedzip.h"
#include "extraction/unzip_run.h"

namespace zipcomp {

namespace {

[[noreturn]] void RaisePrematureEnd() { throw EFatalUnzipError(ZipMessage(kMsgPrematureEnd)); }

}  // namespace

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

}  // namespace zipcomp
