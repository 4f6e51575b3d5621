// TEndCentral: the end-of-central-directory record of an archive, with its
// ZIP64 end record and locator, and the search for it at the end of a stream.
#pragma once

#include <cstdint>
#include <memory>

#include "zipextractor.h"

namespace zipcomp {

// The first 56 bytes of a ZIP64 end-of-central-directory record.
struct TZip64EndRecord {
  uint32_t Signature = 0x06064B50u;
  uint64_t RecordSize = 44;
  uint16_t MadeByVersion = 45;
  uint16_t NeededVersion = 45;
  uint32_t ThisDisk = 0;
  uint32_t CentralStartDisk = 0;
  uint64_t EntriesThisDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t CentralSize = 0;
  uint64_t CentralOffset = 0;
};

// The ZIP64 end-of-central-directory locator.
struct TZip64Locator {
  uint32_t Signature = 0x07064B50u;
  uint32_t EndDisk = 0;
  uint64_t EndOffset = 0;
  uint32_t TotalDisks = 1;
};

class TEndCentral : public TPersistent {
 public:
  TEndCentral() = default;

  // Looks for the end record in the last 65,557 bytes of the stream (one
  // read) and fills this record from the last one found; true when found.
  // An empty stream counts as an archive without entries.
  bool FindEndRecord(TStream& stream);
  // The fixed fields, comment and comment position to their empty state.
  // The ZIP64 records stay.
  void Clear();

  // ---- effective values: the ZIP64 record's where the field holds the escape
  uint32_t ThisDisk32() const;
  uint32_t CentralStartDisk32() const;
  uint64_t TotalEntries64() const;
  uint64_t CentralOffset64() const;
  void SetThisDisk32(uint32_t value);
  void SetCentralStartDisk32(uint32_t value);
  void SetTotalEntries64(uint64_t value);
  void SetCentralOffset64(uint64_t value);

  // The central directory's size: the ZIP64 record's where the field holds
  // the escape.
  uint64_t CentralSize64() const;
  // Where the central directory stands in the file, worked out from the
  // records found (the end record's place, less the ZIP64 end record and
  // locator, less the directory's size), whatever offset the directory
  // claims; false when the sizes cannot fit in front of the end record, or
  // when the end record lies inside an earlier one's comment.
  bool DirectoryPlace(uint64_t& at) const;

  const TZip64EndRecord* Zip64End() const { return zip64End_.get(); }
  const TZip64Locator* Zip64Locator() const { return zip64Locator_.get(); }
  TZip64EndRecord& EnsureZip64End();
  TZip64Locator& EnsureZip64Locator();

  // ---- fields as they stand in the file
  uint32_t Signature = 0x06054B50u;
  uint16_t ThisDisk = 0;
  uint16_t CentralStartDisk = 0;
  uint16_t EntriesThisDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t CentralSize = 0;
  uint32_t CentralOffset = 0;
  uint16_t CommentLength = 0;
  ByteString ArchiveComment;     // bytes as stored; empty until read or set
  uint64_t CommentPosition = 0;  // absolute position of the comment's first byte
  bool CommentChanged = false;
  // Where the records that follow the directory begin: the ZIP64 end record
  // when there is one, else the end record.
  uint64_t DirectoryEnd = 0;
  // The record lies inside the comment of an earlier end record.
  bool InsideComment = false;

 private:
  std::unique_ptr<TZip64EndRecord> zip64End_;
  std::unique_ptr<TZip64Locator> zip64Locator_;
};

}  // namespace zipcomp
