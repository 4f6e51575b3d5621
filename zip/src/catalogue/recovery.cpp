// Catalogue recovery: when the central directory cannot be found or read,
// the catalogue is rebuilt from the local headers in the archive, and the
// central records that can still be read complete what they describe.
#include "catalogue/recovery.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/streams.h"
#include "base/zipformat.h"
#include "catalogue/endcentral.h"
#include "catalogue/entryparts.h"
#include "catalogue/sortedzip.h"
#include "widetext/widetext.h"

namespace zipcomp {

namespace fmt = zipformat;

namespace {

// A self-extracting program's own code may hold header signatures; its
// archive is looked for from this offset on.
constexpr int64_t kExeScanStart = 14000;
// Bytes a data descriptor may take after an entry's data: with signature,
// without one, and the ZIP64 forms of both. The first is the usual one.
constexpr int64_t kDescriptorLengths[] = {16, 12, 24, 20};

bool HoldsSignature(TStream& stream, int64_t at, uint32_t signature) {
  uint8_t b[4];
  if (at < 0 || stream.Seek(at, SeekOrigin::Begin) != at || stream.Read(b, 4) != 4) return false;
  return (uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24) == signature;
}

bool HoldsRecord(TStream& stream, int64_t at) {
  return HoldsSignature(stream, at, fmt::kLocalHeaderSignature) ||
         HoldsSignature(stream, at, fmt::kCentralHeaderSignature);
}

// at + by, or -1 where no stream position can be that far.
int64_t Advance(int64_t at, uint64_t by) {
  if (at < 0 || by > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - at)) return -1;
  return at + static_cast<int64_t>(by);
}

}  // namespace

// ------------------------------------------------------------ signature search

TSignatureSearch::TSignatureSearch(TStream& stream, std::function<void()> pump)
    : stream_(stream), pump_(std::move(pump)), block_(static_cast<size_t>(kBlockSize)) {}

TScanHit TSignatureSearch::Next(int64_t from, bool centralToo, int64_t& at) {
  int64_t pos = from;
  for (;;) {
    if (pump_) pump_();
    if (pos < 0 || stream_.Seek(pos, SeekOrigin::Begin) != pos) return TScanHit::None;
    const int64_t got = stream_.Read(block_.data(), kBlockSize);
    if (got <= 0) return TScanHit::None;
    const bool last = got < kBlockSize;
    const uint8_t* b = block_.data();
    const size_t n = static_cast<size_t>(got);
    size_t i = 0;
    // Whatever cannot be decided within this block is looked at again from
    // `i` in the next one; a block is far longer than a signature, so every
    // block moves the search on.
    while (i < n) {
      const void* p = std::memchr(b + i, 'P', n - i);
      if (p == nullptr) {
        i = n;
        break;
      }
      i = static_cast<size_t>(static_cast<const uint8_t*>(p) - b);
      if (n - i < 4) break;
      if (b[i + 1] == 'K' && b[i + 2] == 3 && b[i + 3] == 4) {
        if (n - i < 6) break;
        // A version needed of 10.0 or more is no version any writer used:
        // these four bytes are data, and so are the two after them.
        if (b[i + 5] < 10) {
          at = pos + static_cast<int64_t>(i);
          return TScanHit::Local;
        }
        i += 6;
        continue;
      }
      if (centralToo && b[i + 1] == 'K' && b[i + 2] == 1 && b[i + 3] == 2) {
        at = pos + static_cast<int64_t>(i);
        return TScanHit::Central;
      }
      ++i;
    }
    if (last) return TScanHit::None;
    pos += static_cast<int64_t>(i);
  }
}

// ------------------------------------------------------------ header walk

TLocalScanResult ScanLocalHeaders(TStream& stream, int64_t start, TOEMConvert oemConvert,
                                  const std::function<void()>& pump) {
  TLocalScanResult result;
  TSignatureSearch search(stream, pump);
  TFolderTable folders;  // the entries of one folder share its name
  int64_t at = 0;
  if (search.Next(start, false, at) != TScanHit::Local) return result;
  result.found = true;

  for (;;) {
    // `at` holds a local header signature, found or expected.
    if (stream.Seek(at, SeekOrigin::Begin) != at) break;
    auto record = std::make_unique<TZipHeaderInfo>(oemConvert);
    if (!record->ReadLocal(stream, &folders)) break;
    if (pump) pump();
    const int64_t dataStart = Advance(stream.Position(), record->LocalExtraLength);
    const uint64_t size = record->CompressedSize64();
    const bool descriptor = record->HasDataDescriptor();
    result.records.push_back(std::move(record));
    if (dataStart < 0) break;

    int64_t next = Advance(dataStart, size);
    if (next >= 0 && descriptor) {
      // The descriptor's length depends on its writer; the one followed by
      // a record is the one.
      int64_t chosen = -1;
      for (const int64_t length : kDescriptorLengths) {
        const int64_t candidate = Advance(next, static_cast<uint64_t>(length));
        if (candidate >= 0 && HoldsRecord(stream, candidate)) {
          chosen = candidate;
          break;
        }
      }
      next = chosen;
    }
    if (next >= 0 && HoldsSignature(stream, next, fmt::kLocalHeaderSignature)) {
      at = next;
      continue;
    }
    if (next >= 0 && HoldsSignature(stream, next, fmt::kCentralHeaderSignature)) {
      result.stop = next;
      result.stoppedAtCentral = true;
      return result;
    }
    // The sizes did not lead to a record: the entry's size was not known
    // when its header was written, or the header lies. Look for the next
    // record from the end of this header on.
    const TScanHit hit = search.Next(dataStart, true, at);
    if (hit == TScanHit::Central) {
      result.stop = at;
      result.stoppedAtCentral = true;
      return result;
    }
    if (hit == TScanHit::None) {
      result.stop = std::max<int64_t>(stream.Seek(0, SeekOrigin::End), 0);
      return result;
    }
  }
  result.stop = at;
  return result;
}

// ------------------------------------------------------------ the component's hooks

bool TZipExtractor::RecoverFromLocalHeaders() {
  if (rebuiltFromLocalHeaders_) return false;
  rebuiltFromLocalHeaders_ = true;
  FreeCatalogue();
  TStream& stream = *archiveStream_;

  const std::function<void()> pump = [this] {
    if (doProcessMessages_) platform::ProcessMessages();
  };
  int64_t start = 0;
  if (platform::UpperCase(widetext::FileExt(zipName_)) == u".EXE") {
    start = kExeScanStart;
    // Where the end record tells where the archive begins (the directory's
    // place in the file less the offset it claims), a shorter program is
    // not skipped over with its archive.
    if (endRecordFound_ && endRecord_->CommentPosition >= fmt::end::kSize + endRecord_->CentralSize) {
      const uint64_t centralAt = endRecord_->CommentPosition - fmt::end::kSize - endRecord_->CentralSize;
      if (centralAt >= endRecord_->CentralOffset && centralAt - endRecord_->CentralOffset < kExeScanStart)
        start = static_cast<int64_t>(centralAt - endRecord_->CentralOffset);
    }
  }
  TLocalScanResult scan = ScanLocalHeaders(stream, start, oemConvert_, pump);
  if (!scan.found && start > 0) scan = ScanLocalHeaders(stream, 0, oemConvert_, pump);
  if (!scan.found) return false;

  // An archive written after other data, with offsets counted from its own
  // start, has its directory where the scan stopped and every offset short
  // by the same distance. The distance is taken from a directory the end
  // record found; the merge uses it where an offset names no header.
  scanShift_ = 0;
  if (endRecordFound_ && scan.stoppedAtCentral && endRecord_->CentralOffset64() < static_cast<uint64_t>(scan.stop))
    scanShift_ = scan.stop - static_cast<int64_t>(endRecord_->CentralOffset64());

  catalogue_ = std::make_unique<TSortedZip>(dpReject);
  catalogue_->SortMode = ByNone;
  sortedView_ = catalogue_.get();
  for (auto& record : scan.records) {
    // Offsets rise along the walk, so no two records share one.
    catalogue_->Add(record.get());
    record.release();
  }

  stream.Seek(scan.stop, SeekOrigin::Begin);
  endRecord_->SetThisDisk32(0);
  endRecord_->SetCentralStartDisk32(0);
  endRecord_->SetCentralOffset64(static_cast<uint64_t>(scan.stop));
  endRecord_->SetTotalEntries64(static_cast<uint64_t>(catalogue_->Count()));
  openDiskIndex_ = 0;
  diskCount_ = 1;
  return true;
}

void TZipExtractor::MergeCentralRecord(TZipHeaderInfo& record) {
  if (!catalogue_) return;
  const auto find = [this, &record](uint64_t offset) -> TZipHeaderInfo* {
    TZipHeaderInfo key;
    key.SetStartDisk32(record.StartDisk32());
    key.SetLocalHeaderOffset64(offset);
    int32_t index = 0;
    return catalogue_->Find(&key, index) ? catalogue_->Entry(index) : nullptr;
  };
  const uint64_t offset = record.LocalHeaderOffset64();
  TZipHeaderInfo* found = find(offset);
  if (found == nullptr && scanShift_ > 0 && offset <= std::numeric_limits<uint64_t>::max() - scanShift_)
    found = find(offset + static_cast<uint64_t>(scanShift_));
  // A header already completed keeps the first central record that named
  // it: a second one naming the same header cannot describe other data.
  if (found == nullptr || found->CentralHeaderOffset != 0) return;
  const uint64_t kept = found->LocalHeaderOffset64();
  found->Assign(record);
  found->SetLocalHeaderOffset64(kept);
}

}  // namespace zipcomp
