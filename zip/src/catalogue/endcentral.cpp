// Finding, reading and checking the end-of-central-directory record and its
// ZIP64 record and locator.
#include "catalogue/endcentral.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/lereader.h"
#include "base/zipformat.h"
#include "base/streams.h"

namespace zipcomp {

namespace fmt = zipformat;

void TEndCentral::Clear() {
  Signature = fmt::kEndSignature;
  ThisDisk = CentralStartDisk = EntriesThisDisk = TotalEntries = 0;
  CentralSize = CentralOffset = 0;
  CommentLength = 0;
  CommentPosition = 0;
  DirectoryEnd = 0;
  InsideComment = false;
  ArchiveComment.clear();
  CommentChanged = false;
}

bool TEndCentral::FindEndRecord(TStream& stream) {
  // ZIP64 records describe the archive they were found in. One left from an
  // earlier archive would otherwise stand in for the escape values of this
  // one (an archive of exactly 65,535 entries written without ZIP64 records
  // carries the escape value as a plain count).
  zip64End_.reset();
  zip64Locator_.reset();

  const int64_t size = stream.Size();
  if (size < static_cast<int64_t>(fmt::end::kSize)) {
    if (size != 0) return false;
    ThisDisk = CentralStartDisk = EntriesThisDisk = TotalEntries = 0;
    CentralSize = CentralOffset = 0;
    CommentLength = 0;
    CommentPosition = 0;
    DirectoryEnd = 0;
    InsideComment = false;
    return true;
  }

  const int64_t window = std::min<int64_t>(static_cast<int64_t>(fmt::end::kSearchWindow), size);
  const int64_t windowStart = size - window;
  std::vector<uint8_t> tail(static_cast<size_t>(window));
  if (stream.Seek(windowStart, SeekOrigin::Begin) != windowStart) return false;
  if (stream.Read(tail.data(), window) != window) return false;

  const LeReader buf(tail.data(), tail.size());
  int64_t at = window - static_cast<int64_t>(fmt::end::kSize);
  for (; at >= 0; --at)
    if (tail[static_cast<size_t>(at)] == 'P' && buf.U32(static_cast<size_t>(at)) == fmt::kEndSignature) break;
  if (at < 0) return false;

  // Whatever follows the record (a comment, or bytes appended to the file)
  // is not checked: the last signature in the window wins.
  const size_t rec = static_cast<size_t>(at);
  Signature = fmt::kEndSignature;
  ThisDisk = buf.U16(rec + fmt::end::kThisDisk);
  CentralStartDisk = buf.U16(rec + fmt::end::kCentralStartDisk);
  EntriesThisDisk = buf.U16(rec + fmt::end::kEntriesThisDisk);
  TotalEntries = buf.U16(rec + fmt::end::kTotalEntries);
  CentralSize = buf.U32(rec + fmt::end::kCentralSize);
  CentralOffset = buf.U32(rec + fmt::end::kCentralOffset);
  CommentLength = buf.U16(rec + fmt::end::kCommentLength);
  CommentPosition = static_cast<uint64_t>(windowStart) + rec + fmt::end::kSize;
  DirectoryEnd = static_cast<uint64_t>(windowStart) + rec;
  // A signature inside an earlier end record's comment may be the end of
  // an archive kept in that comment; it is still the record taken, but
  // the place of its directory tells nothing about this file.
  InsideComment = false;
  for (int64_t earlier = at - 1; earlier >= 0 && !InsideComment; --earlier) {
    const size_t e = static_cast<size_t>(earlier);
    if (tail[e] == 'P' && buf.U32(e) == fmt::kEndSignature &&
        e + fmt::end::kSize + buf.U16(e + fmt::end::kCommentLength) >= rec + fmt::end::kSize)
      InsideComment = true;
  }

  if (rec >= fmt::locator::kSize && buf.U32(rec - fmt::locator::kSize) == fmt::kZip64LocatorSignature) {
    const size_t loc = rec - fmt::locator::kSize;
    TZip64Locator& locator = EnsureZip64Locator();
    locator.EndDisk = buf.U32(loc + fmt::locator::kEndDisk);
    locator.EndOffset = buf.U64(loc + fmt::locator::kEndOffset);
    locator.TotalDisks = buf.U32(loc + fmt::locator::kTotalDisks);

    // The ZIP64 end record is taken where the locator points, unchecked.
    // Bytes that are not there (an offset past the end) read as 0.
    const auto readAt = [&stream](uint64_t at, uint8_t* into) {
      std::fill(into, into + fmt::zip64end::kSize, uint8_t{0});
      if (at <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
          stream.Seek(static_cast<int64_t>(at), SeekOrigin::Begin) >= 0)
        stream.ReadFully(into, fmt::zip64end::kSize);
      return LeReader(into, fmt::zip64end::kSize).U32(fmt::zip64end::kSignature) == fmt::kZip64EndSignature;
    };
    uint8_t raw[fmt::zip64end::kSize] = {};
    const uint64_t locatorAt = static_cast<uint64_t>(windowStart) + loc;
    DirectoryEnd = locator.EndOffset;
    if (readAt(locator.EndOffset, raw)) {
      DirectoryEnd = locator.EndOffset;
    } else if (locatorAt >= fmt::zip64end::kSize) {
      // An archive with bytes in front of it whose offsets were not moved
      // (a self-extractor made by joining the two) has its locator point
      // short of the record; the record right before the locator is the one.
      uint8_t before[fmt::zip64end::kSize] = {};
      if (readAt(locatorAt - fmt::zip64end::kSize, before)) {
        std::copy(before, before + fmt::zip64end::kSize, raw);
        DirectoryEnd = locatorAt - fmt::zip64end::kSize;
      }
    }
    const LeReader z(raw, sizeof(raw));
    TZip64EndRecord& end = EnsureZip64End();
    end.Signature = z.U32(fmt::zip64end::kSignature);
    end.RecordSize = z.U64(fmt::zip64end::kRecordSize);
    end.MadeByVersion = z.U16(fmt::zip64end::kMadeBy);
    end.NeededVersion = z.U16(fmt::zip64end::kNeeded);
    end.ThisDisk = z.U32(fmt::zip64end::kThisDisk);
    end.CentralStartDisk = z.U32(fmt::zip64end::kCentralStartDisk);
    end.EntriesThisDisk = z.U64(fmt::zip64end::kEntriesThisDisk);
    end.TotalEntries = z.U64(fmt::zip64end::kTotalEntries);
    end.CentralSize = z.U64(fmt::zip64end::kCentralSize);
    end.CentralOffset = z.U64(fmt::zip64end::kCentralOffset);
  }
  return true;
}

uint64_t TEndCentral::CentralSize64() const {
  return CentralSize == fmt::kEscape32 && zip64End_ ? zip64End_->CentralSize : CentralSize;
}

bool TEndCentral::DirectoryPlace(uint64_t& at) const {
  const uint64_t size = CentralSize64();
  if (InsideComment || DirectoryEnd < size) return false;
  at = DirectoryEnd - size;
  return true;
}

TZip64EndRecord& TEndCentral::EnsureZip64End() {
  if (!zip64End_) zip64End_ = std::make_unique<TZip64EndRecord>();
  return *zip64End_;
}

TZip64Locator& TEndCentral::EnsureZip64Locator() {
  if (!zip64Locator_) zip64Locator_ = std::make_unique<TZip64Locator>();
  return *zip64Locator_;
}

uint32_t TEndCentral::ThisDisk32() const {
  return ThisDisk == fmt::kEscape16 && zip64End_ ? zip64End_->ThisDisk : ThisDisk;
}

uint32_t TEndCentral::CentralStartDisk32() const {
  return CentralStartDisk == fmt::kEscape16 && zip64End_ ? zip64End_->CentralStartDisk : CentralStartDisk;
}

uint64_t TEndCentral::TotalEntries64() const {
  return TotalEntries == fmt::kEscape16 && zip64End_ ? zip64End_->TotalEntries : TotalEntries;
}

uint64_t TEndCentral::CentralOffset64() const {
  return CentralOffset == fmt::kEscape32 && zip64End_ ? zip64End_->CentralOffset : CentralOffset;
}

void TEndCentral::SetThisDisk32(uint32_t value) {
  fmt::StoreEscaped(ThisDisk, value, [this]() -> uint32_t& { return EnsureZip64End().ThisDisk; });
}

void TEndCentral::SetCentralStartDisk32(uint32_t value) {
  fmt::StoreEscaped(CentralStartDisk, value, [this]() -> uint32_t& { return EnsureZip64End().CentralStartDisk; });
}

void TEndCentral::SetTotalEntries64(uint64_t value) {
  fmt::StoreEscaped(TotalEntries, value, [this]() -> uint64_t& { return EnsureZip64End().TotalEntries; });
  // A ZIP64 end record already there keeps the count as well.
  if (zip64End_) zip64End_->TotalEntries = value;
}

void TEndCentral::SetCentralOffset64(uint64_t value) {
  fmt::StoreEscaped(CentralOffset, value, [this]() -> uint64_t& { return EnsureZip64End().CentralOffset; });
}

}  // namespace zipcomp
