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

// Forward search for record signatures. The stream is read in blocks and
// every byte is looked at once per search, so a search costs time linear in
// the bytes it passes over; `pump` runs once per block.
class TSignatureSearch {
 public:
  static constexpr int64_t kBlockSize = 10240;

  TSignatureSearch(TStream& stream, std::function<void()> pump);

  // From `from` on: the first local header signature whose version-needed
  // is plausible, or with centralToo the first central-record signature if
  // it comes first. `at` is its position.
  TScanHit Next(int64_t from, bool centralToo, int64_t& at);

 private:
  TStream& stream_;
  std::function<void()> pump_;
  std::vector<uint8_t> block_;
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

// Walks the local headers from `start`: each header found is read, its data
// stepped over by the sizes it gives, and the next header expected right
// after. Where an entry's size is unknown (a data descriptor follows, the
// header says 0) or the next position holds no header, the search goes on
// byte by byte from the end of the last header read, until a central record
// or the end of the stream. Positions only rise, so the whole walk is linear
// in the stream's size.
TLocalScanResult ScanLocalHeaders(TStream& stream, int64_t start, TOEMConvert oemConvert,
                                  const std::function<void()>& pump);

}  // namespace zipcomp
