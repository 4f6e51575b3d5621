// Rebuilding a catalogue from the local headers of a damaged archive: the
// forward search for header signatures and the walk from header to header.
// TZipExtractor::RecoverFromLocalHeaders (recovery.cpp) drives them; they
// are exposed here for the tests and the fuzz target.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "zipextractor.h"

namespace zipcomp {

class TStream;

// What a forward search stopped at.
enum class TScanHit {
  None,     // the stream ended first
  Local,    // "PK" 03 04 with a version-needed below 10.0
  Central,  // "PK" 01 02 (only when asked for)
};

// A block of the stream held in memory, through which the scan reads
// everything it looks at: the search for signatures, the headers, the data
// stepped over while looking for an entry's end. A position the block does
// not hold loads the block from there, so that bytes looked at more than
// once (a header just found, then read) are read from the file once.
class TScanBlock {
 public:
  // Large enough for the longest local header (30 bytes, then a name and an
  // extra field of up to 65,535 bytes each).
  static constexpr int64_t kSize = 256 * 1024;

  TScanBlock(TStream& stream, std::function<void()> pump);

  int64_t StreamSize() const { return size_; }
  // The bytes from `at` on that the block holds, after loading the block
  // from `at` when it holds fewer than `want` of them; `got` tells how many
  // (fewer than want only where the stream ends first). Nullptr when there
  // is none.
  const uint8_t* Bytes(int64_t at, size_t want, size_t& got);
  // Whether the four bytes at `at` hold the signature.
  bool HoldsSignature(int64_t at, uint32_t signature);

 private:
  TStream& stream_;
  std::function<void()> pump_;
  int64_t size_ = 0;
  int64_t base_ = 0;    // stream position of block_[0]
  size_t length_ = 0;   // bytes of block_ in use
  std::vector<uint8_t> block_;
};

// Forward search for record signatures. Every byte is looked at once per
// search, so a search costs time linear in the bytes it passes over; the
// message pump runs once per block loaded.
class TSignatureSearch {
 public:
  static constexpr int64_t kBlockSize = TScanBlock::kSize;

  TSignatureSearch(TStream& stream, std::function<void()> pump);
  // A search over the scan's own block.
  explicit TSignatureSearch(TScanBlock& block);

  // From `from` on: the first local header signature whose version-needed
  // is plausible, or with centralToo the first central-record signature if
  // it comes first. `at` is its position.
  TScanHit Next(int64_t from, bool centralToo, int64_t& at);

 private:
  std::unique_ptr<TScanBlock> own_;
  TScanBlock& block_;
};

// The local headers of a stream, walked from the first one found.
struct TLocalScanResult {
  // Records in the order found (offsets rising), owned by the caller.
  std::vector<std::unique_ptr<TZipHeaderInfo>> records;
  // Where the walk ended: normally the first central record.
  int64_t stop = 0;
  // True when `stop` holds a central-record signature.
  bool stoppedAtCentral = false;
  // False when no local header was found at all.
  bool found = false;
};

// Walks the local headers from `start`: each header found is read and its
// data stepped over, never searched: by the sizes the header gives, or, for
// an entry whose sizes were left for a data descriptor, to where its data
// ends (a Deflate stream's own end; for Stored, the descriptor whose
// compressed size is the distance from the data's start), taking its CRC and
// sizes from that descriptor. An entry whose end cannot be found keeps
// DataEnd saying why, and nothing about it is to be trusted. Where no
// record follows an entry, and after a header that cannot be read, the
// search for the next one goes on; it ends at a central record or at the
// end of the stream, and where an entry's data runs past the end of the
// stream. A local header the stream ends inside (from its first byte on,
// where the previous entry ends or where a header was found) is the last
// record, DataEnd eeHeaderCut. Positions only rise, so the whole walk is linear in the stream's
// size.
TLocalScanResult ScanLocalHeaders(TStream& stream, int64_t start, TOEMConvert oemConvert,
                                  const std::function<void()>& pump);

}  // namespace zipcomp
