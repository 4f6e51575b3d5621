// Catalogue recovery: when the central directory cannot be found or read,
// the catalogue is rebuilt from the local headers in the archive, and the
// central records that can still be read complete what they describe.
#include "catalogue/recovery.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/lereader.h"
#include "base/streams.h"
#include "base/zipformat.h"
#include "catalogue/endcentral.h"
#include "catalogue/entryparts.h"
#include "catalogue/sortedzip.h"
#include "decoding/inflater.h"
#include "widetext/widetext.h"

namespace zipcomp {

namespace fmt = zipformat;

namespace {

// A self-extracting program's own code may hold header signatures; its
// archive is looked for from this offset on when the end record cannot
// tell where the archive begins.
constexpr int64_t kExeScanStart = 14000;
// A data descriptor: an optional signature, the CRC-32, then the compressed
// and uncompressed sizes, of 4 bytes each or (ZIP64) 8.
constexpr uint32_t kDescriptorSignature = 0x08074B50u;
// The most bytes any form of a descriptor and the signature after it take.
constexpr size_t kDescriptorLookahead = 24 + 4;

uint32_t U32At(const uint8_t* b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// at + by, or -1 where no stream position can be that far.
int64_t Advance(int64_t at, uint64_t by) {
  if (at < 0 || by > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - at)) return -1;
  return at + static_cast<int64_t>(by);
}

// The block's bytes as a stream, for reading a header found in them with
// the record's own reader. Positions are those of the archive.
class TBlockStream : public TStream {
 public:
  TBlockStream(const uint8_t* data, size_t length, int64_t base)
      : data_(data), length_(static_cast<int64_t>(length)), base_(base), pos_(base) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t left = base_ + length_ - pos_;
    if (count <= 0 || left <= 0) return 0;
    const int64_t n = std::min(count, left);
    std::memcpy(buffer, data_ + (pos_ - base_), static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    const int64_t from = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : base_ + length_;
    // Positions stay within the block, far from the limits of int64_t.
    if (offset > length_ + base_ || offset < -(length_ + base_)) return -1;
    const int64_t target = from + offset;
    if (target < base_ || target > base_ + length_) return -1;
    pos_ = target;
    return pos_;
  }
  int64_t Size() override { return base_ + length_; }
  bool SetSize(int64_t) override { return false; }

 private:
  const uint8_t* data_;
  int64_t length_;
  int64_t base_;
  int64_t pos_;
};

}  // namespace

// ------------------------------------------------------------ the scan's block

TScanBlock::TScanBlock(TStream& stream, std::function<void()> pump)
    : stream_(stream), pump_(std::move(pump)), block_(static_cast<size_t>(kSize)) {
  // The buffered archive stream counts a position sought past its end into
  // its size; from its start the size is the file's.
  stream_.Seek(0, SeekOrigin::Begin);
  size_ = std::max<int64_t>(stream_.Size(), 0);
}

const uint8_t* TScanBlock::Bytes(int64_t at, size_t want, size_t& got) {
  got = 0;
  if (at < 0 || at >= size_) return nullptr;
  const bool inside = at >= base_ && at < base_ + static_cast<int64_t>(length_);
  const size_t held = inside ? length_ - static_cast<size_t>(at - base_) : 0;
  const size_t toEnd = static_cast<size_t>(std::min<int64_t>(size_ - at, kSize));
  if (!inside || (held < want && held < toEnd)) {
    if (pump_) pump_();
    length_ = 0;
    base_ = at;
    const int64_t n = stream_.Seek(at, SeekOrigin::Begin) == at ? stream_.Read(block_.data(), kSize) : 0;
    // Where the stream delivers less than its size promised, it ends there.
    if (n < std::min<int64_t>(size_ - at, kSize)) size_ = at + std::max<int64_t>(n, 0);
    if (n <= 0) return nullptr;
    length_ = static_cast<size_t>(n);
  }
  got = length_ - static_cast<size_t>(at - base_);
  return block_.data() + (at - base_);
}

bool TScanBlock::HoldsSignature(int64_t at, uint32_t signature) {
  size_t got = 0;
  const uint8_t* b = Bytes(at, 4, got);
  return b != nullptr && got >= 4 && U32At(b) == signature;
}

// ------------------------------------------------------------ signature search

TSignatureSearch::TSignatureSearch(TStream& stream, std::function<void()> pump)
    : own_(std::make_unique<TScanBlock>(stream, std::move(pump))), block_(*own_) {}

TSignatureSearch::TSignatureSearch(TScanBlock& block) : block_(block) {}

TScanHit TSignatureSearch::Next(int64_t from, bool centralToo, int64_t& at) {
  int64_t pos = from;
  for (;;) {
    size_t n = 0;
    // Six bytes decide a match: the signature and the version needed.
    const uint8_t* b = block_.Bytes(pos, 6, n);
    if (b == nullptr || n == 0) return TScanHit::None;
    const bool last = pos + static_cast<int64_t>(n) >= block_.StreamSize();
    size_t i = 0;
    // Whatever cannot be decided within these bytes is looked at again from
    // `i` with the block loaded from there; the block is far longer than a
    // signature, so every round moves the search on.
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
    // At the end of the stream, fewer bytes are left than a match needs.
    if (last) return TScanHit::None;
    pos += static_cast<int64_t>(i);
  }
}

// ------------------------------------------------------------ header walk

namespace {

// Where an entry whose sizes were left for a data descriptor ends.
struct TDeferredEnd {
  TEntryEnd kind = eeUndetermined;
  int64_t next = -1;  // eeKnown: after the descriptor; eeNoDescriptor: after the data
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t uncompressed = 0;
};

class TLocalWalk {
 public:
  TLocalWalk(TStream& stream, const std::function<void()>& pump)
      : block_(stream, pump), search_(block_), sink_(32 * 1024) {
    // Finding a Deflate entry's end costs inflating its data. Real entries
    // take their own bytes once; headers planted in each other's streams
    // could make that quadratic, so the whole scan inflates at most about
    // twice the file. Past that, such an entry's end is not looked for.
    inflateBudget_ = 2 * block_.StreamSize() + (1 << 20);
  }

  TLocalScanResult Run(int64_t start, TOEMConvert oemConvert, const std::function<void()>& pump);

 private:
  bool HoldsRecordSignature(int64_t at);
  bool DescriptorAt(int64_t at, uint64_t compressed, const uint64_t* uncompressed, TDeferredEnd& end);
  TDeferredEnd StoredEnd(int64_t dataStart, bool encrypted);
  TDeferredEnd DeflateEnd(int64_t dataStart);
  TDeferredEnd ClaimedEnd(int64_t dataStart, uint64_t claimed);
  std::unique_ptr<TZipHeaderInfo> CutHeader(int64_t at, TOEMConvert oemConvert, TFolderTable& folders);

  TScanBlock block_;
  TSignatureSearch search_;
  TInflater inflater_;
  std::vector<uint8_t> sink_;
  int64_t inflateBudget_ = 0;
};

bool TLocalWalk::HoldsRecordSignature(int64_t at) {
  // The end of the file counts: an archive whose directory is lost ends
  // with its last entry's descriptor.
  if (at == block_.StreamSize()) return true;
  for (const uint32_t signature : {fmt::kLocalHeaderSignature, fmt::kCentralHeaderSignature, fmt::kEndSignature,
                                   fmt::kZip64EndSignature, kDescriptorSignature})
    if (block_.HoldsSignature(at, signature)) return true;
  return false;
}

bool TLocalWalk::DescriptorAt(int64_t at, uint64_t compressed, const uint64_t* uncompressed, TDeferredEnd& end) {
  // The forms writers use: with the signature or without, sizes of 4 bytes
  // or (ZIP64) 8. The compressed size must be the data's length. A form
  // without signature is twelve or twenty bytes of anything, so it must also
  // give the expected uncompressed size where one is known and be followed
  // by a record (or the end of the file). Where two forms fit (a ZIP64 descriptor of a small entry
  // reads as a 32-bit one too), the one followed by a record wins.
  struct Form {
    bool signature;
    size_t width;
  };
  static constexpr Form kForms[] = {{true, 4}, {true, 8}, {false, 4}, {false, 8}};
  size_t got = 0;
  const uint8_t* b = block_.Bytes(at, kDescriptorLookahead, got);
  if (b == nullptr) return false;
  const LeReader r(b, got);
  int best = -1;
  for (const Form& form : kForms) {
    const size_t head = form.signature ? 4 : 0;
    const size_t length = head + 4 + 2 * form.width;
    if (!r.Has(0, length)) continue;
    if (form.signature && r.U32(0) != kDescriptorSignature) continue;
    const uint64_t c = form.width == 4 ? r.U32(head + 4) : r.U64(head + 4);
    const uint64_t u = form.width == 4 ? r.U32(head + 4 + 4) : r.U64(head + 4 + 8);
    if (c != compressed) continue;
    const bool sizeFits = uncompressed == nullptr || u == *uncompressed;
    const bool followed = HoldsRecordSignature(at + static_cast<int64_t>(length));
    if (!form.signature && (!sizeFits || !followed)) continue;
    const int score = (followed ? 2 : 0) + (sizeFits ? 1 : 0);
    if (score <= best) continue;
    best = score;
    end.kind = eeKnown;
    end.next = at + static_cast<int64_t>(length);
    end.crc = r.U32(head);
    end.compressed = c;
    end.uncompressed = u;
  }
  return best >= 0;
}

TDeferredEnd TLocalWalk::StoredEnd(int64_t dataStart, bool encrypted) {
  // The first descriptor whose compressed size is its distance from the
  // data's start. A descriptor inside the data (a stored archive holds its
  // own) gives the distance from another start, so it does not fit.
  const int64_t size = block_.StreamSize();
  int64_t p = dataStart;
  while (p < size) {
    size_t got = 0;
    const uint8_t* b = block_.Bytes(p, kDescriptorLookahead, got);
    if (b == nullptr || got == 0) break;
    const bool toEnd = p + static_cast<int64_t>(got) >= size;
    // Positions whose every form the block holds; at the end of the stream,
    // all of them.
    const size_t usable = toEnd ? got : got - kDescriptorLookahead + 1;
    for (size_t i = 0; i < usable; ++i) {
      const uint64_t distance = static_cast<uint64_t>(p - dataStart) + i;
      const uint32_t low = static_cast<uint32_t>(distance);
      // The compressed size of a form without signature is at +4, with one at +8.
      const bool maybe = (i + 8 <= got && U32At(b + i + 4) == low) || (i + 12 <= got && U32At(b + i + 8) == low);
      if (!maybe) continue;
      TDeferredEnd end;
      // A plain stored entry is as long as its data; an encrypted one is
      // longer by its encryption header.
      const uint64_t plain = distance;
      if (DescriptorAt(p + static_cast<int64_t>(i), distance, encrypted ? nullptr : &plain, end)) return end;
      b = block_.Bytes(p, kDescriptorLookahead, got);
      if (b == nullptr) break;
    }
    p += static_cast<int64_t>(usable);
  }
  // No descriptor before the end of the file: everything from the data's
  // start on is this entry's, as far as anything can tell.
  TDeferredEnd end;
  end.kind = eeRunsToEnd;
  return end;
}

TDeferredEnd TLocalWalk::DeflateEnd(int64_t dataStart) {
  TDeferredEnd end;
  if (inflateBudget_ <= 0) return end;
  inflater_.Begin(false);
  int64_t pos = dataStart;  // where the bytes given next begin
  uint64_t produced = 0;
  // The inflater copies what it is given into a buffer of its own, and most
  // entries are short: the pieces start small and grow. The first holds a
  // little more than the inflater wants in hand before it reads a block's
  // header (320 bytes), so that one call does for a short entry.
  size_t piece = 384;
  for (;; piece = std::min<size_t>(piece * 4, 1u << 20)) {
    size_t got = 0;
    const uint8_t* b = block_.Bytes(pos, 1, got);
    const size_t feed = b == nullptr ? 0 : std::min(got, piece);
    if (feed == 0) {
      // The file ends: the inflater may still hold the stream's last bits,
      // which it decodes once it knows no more input follows.
      inflater_.SetInputEnd();
    } else {
      inflater_.SetInput(b, feed);
    }
    TInflateStatus status;
    do {
      inflater_.SetOutput(sink_.data(), sink_.size());
      status = inflater_.Inflate();
      produced += sink_.size() - inflater_.OutputLeft();
    } while (status == TInflateStatus::OutputFull);
    if (status == TInflateStatus::Done) {
      // Negative when the stream ended in bytes an earlier piece gave, which
      // the inflater still held.
      const int64_t taken = static_cast<int64_t>(feed) - static_cast<int64_t>(inflater_.BytesAfterEnd());
      pos += taken;
      inflateBudget_ -= taken;
      break;
    }
    // Damaged data: where the entry really ends is unknown.
    if (status == TInflateStatus::Damaged) return end;
    if (feed == 0) {
      end.kind = eeRunsToEnd;
      return end;
    }
    pos += static_cast<int64_t>(feed);
    inflateBudget_ -= static_cast<int64_t>(feed);
    if (inflateBudget_ <= 0) return end;
  }
  const uint64_t compressed = static_cast<uint64_t>(pos - dataStart);
  if (DescriptorAt(pos, compressed, &produced, end)) return end;
  end.kind = eeNoDescriptor;
  end.next = pos;
  return end;
}

TDeferredEnd TLocalWalk::ClaimedEnd(int64_t dataStart, uint64_t claimed) {
  // Other methods cannot tell where their data ends; a header that gives the
  // size after all is believed when the descriptor it leads to agrees.
  TDeferredEnd end;
  const int64_t at = Advance(dataStart, claimed);
  if (claimed > 0 && at >= 0 && DescriptorAt(at, claimed, nullptr, end)) return end;
  end.kind = eeUndetermined;
  return end;
}

std::unique_ptr<TZipHeaderInfo> TLocalWalk::CutHeader(int64_t at, TOEMConvert oemConvert, TFolderTable& folders) {
  // An entry is never lost without a word: bytes from `at` to the end of the
  // file that begin a local header (down to a lone "P") and end before its
  // name and extra field do are an entry, cut.
  const int64_t left = block_.StreamSize() - at;
  if (at < 0 || left <= 0) return nullptr;
  size_t got = 0;
  const uint8_t* b = block_.Bytes(at, static_cast<size_t>(std::min<int64_t>(left, fmt::local::kSize)), got);
  if (b == nullptr) return nullptr;
  static const uint8_t kSignature[4] = {'P', 'K', 3, 4};
  if (std::memcmp(b, kSignature, std::min<size_t>(got, 4)) != 0) return nullptr;
  auto record = std::make_unique<TZipHeaderInfo>(oemConvert);
  bool named = false;
  if (got >= fmt::local::kSize) {
    const LeReader r(b, got);
    const int64_t nameEnd = static_cast<int64_t>(fmt::local::kSize) + r.U16(fmt::local::kNameLength);
    if (nameEnd + r.U16(fmt::local::kExtraLength) <= left) return nullptr;  // the header is whole
    if (nameEnd <= left) {
      // The name is whole: it names the entry. The extra field is not read.
      b = block_.Bytes(at, static_cast<size_t>(nameEnd), got);
      if (b != nullptr && got >= static_cast<size_t>(nameEnd)) {
        std::vector<uint8_t> header(b, b + nameEnd);
        header[fmt::local::kExtraLength] = header[fmt::local::kExtraLength + 1] = 0;
        TBlockStream stream(header.data(), header.size(), at);
        named = record->ReadLocal(stream, &folders);
      }
    }
  }
  if (!named) record = std::make_unique<TZipHeaderInfo>(oemConvert);
  record->SetLocalHeaderOffset64(static_cast<uint64_t>(at));
  record->SetCompressedSize64(0);
  record->SetUncompressedSize64(0);
  record->Crc32 = 0;
  record->DataEnd = eeHeaderCut;
  return record;
}

TLocalScanResult TLocalWalk::Run(int64_t start, TOEMConvert oemConvert, const std::function<void()>& pump) {
  TLocalScanResult result;
  TFolderTable folders;  // the entries of one folder share its name
  const int64_t size = block_.StreamSize();
  int64_t at = 0;
  if (search_.Next(start, false, at) != TScanHit::Local) {
    // Too short for a search to match: the first header, cut.
    if (auto cut = CutHeader(start, oemConvert, folders)) {
      result.found = true;
      result.stop = size;
      result.records.push_back(std::move(cut));
    }
    return result;
  }
  result.found = true;
  result.stop = size;

  for (;;) {
    if (pump) pump();
    // `at` holds a local header signature, found or expected. Either the
    // next record is expected at `next`, or searched for from `searchFrom`.
    int64_t next = -1;
    int64_t searchFrom = -1;
    std::unique_ptr<TZipHeaderInfo> record;
    int64_t dataStart = -1;
    size_t got = 0;
    const uint8_t* h = block_.Bytes(at, fmt::local::kSize, got);
    if (h != nullptr && got >= fmt::local::kSize) {
      // The header's own lengths are checked against the file before it is read.
      const LeReader r(h, got);
      const int64_t length = static_cast<int64_t>(fmt::local::kSize) + r.U16(fmt::local::kNameLength) +
                             r.U16(fmt::local::kExtraLength);
      if (at + length <= size) {
        h = block_.Bytes(at, static_cast<size_t>(length), got);
        if (h != nullptr && got >= static_cast<size_t>(length)) {
          TBlockStream header(h, static_cast<size_t>(length), at);
          record = std::make_unique<TZipHeaderInfo>(oemConvert);
          if (record->ReadLocal(header, &folders))
            dataStart = at + length;
          else
            record.reset();
        }
      }
    }

    if (!record) {
      if (auto cut = CutHeader(at, oemConvert, folders)) {
        result.records.push_back(std::move(cut));
        return result;
      }
      // Four bytes that look like a header and are none: the search goes
      // on from the next byte.
      searchFrom = at + 1;
    } else {
      TZipHeaderInfo& entry = *record;
      if (!entry.HasDataDescriptor()) {
        next = Advance(dataStart, entry.CompressedSize64());
        if (next < 0 || next > size) {
          // The data runs past the end of the file: nothing follows it.
          result.records.push_back(std::move(record));
          return result;
        }
      } else {
        const uint16_t method = entry.EffectiveMethod();
        TDeferredEnd end;
        if (method == fmt::kMethodStored)
          end = StoredEnd(dataStart, entry.IsEncrypted());
        else if (method == fmt::kMethodDeflate && !entry.IsEncrypted())
          end = DeflateEnd(dataStart);
        else
          end = ClaimedEnd(dataStart, entry.CompressedSize64());
        entry.DataEnd = end.kind;
        switch (end.kind) {
          case eeKnown:
            entry.Crc32 = end.crc;
            entry.SetCompressedSize64(end.compressed);
            entry.SetUncompressedSize64(end.uncompressed);
            next = end.next;
            break;
          case eeNoDescriptor:
            searchFrom = end.next;
            break;
          case eeRunsToEnd:
            result.records.push_back(std::move(record));
            return result;
          case eeUndetermined:
          case eeHeaderCut:  // not an end a data's search gives
            searchFrom = dataStart;
            break;
        }
      }
      result.records.push_back(std::move(record));
    }

    if (next >= 0) {
      if (next >= size) return result;
      if (block_.HoldsSignature(next, fmt::kLocalHeaderSignature)) {
        at = next;
        continue;
      }
      if (block_.HoldsSignature(next, fmt::kCentralHeaderSignature)) {
        result.stop = next;
        result.stoppedAtCentral = true;
        return result;
      }
      if (auto cut = CutHeader(next, oemConvert, folders)) {
        result.records.push_back(std::move(cut));
        return result;
      }
      // No record where this entry ends: the next one is searched for from
      // there, never inside the entry's data.
      searchFrom = next;
    }
    const TScanHit hit = search_.Next(searchFrom, true, at);
    if (hit == TScanHit::Central) {
      result.stop = at;
      result.stoppedAtCentral = true;
      return result;
    }
    if (hit == TScanHit::None) return result;
  }
}

}  // namespace

TLocalScanResult ScanLocalHeaders(TStream& stream, int64_t start, TOEMConvert oemConvert,
                                  const std::function<void()>& pump) {
  TLocalWalk walk(stream, pump);
  return walk.Run(start, oemConvert, pump);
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
  // Where the end record places the archive's first byte, and a header
  // stands there, the scan starts there: whatever lies in front (a
  // program, another archive) is not this archive, even when it holds
  // headers of its own. Otherwise a self-extractor's program is skipped.
  int64_t start = 0;
  const bool exe = platform::UpperCase(widetext::FileExt(zipName_)) == u".EXE";
  if (archiveStart_ > 0 && TScanBlock(stream, nullptr).HoldsSignature(archiveStart_, fmt::kLocalHeaderSignature))
    start = archiveStart_;
  else if (exe)
    start = kExeScanStart;
  TLocalScanResult scan = ScanLocalHeaders(stream, start, oemConvert_, pump);
  if (!scan.found && start > 0) scan = ScanLocalHeaders(stream, 0, oemConvert_, pump);
  if (!scan.found) return false;

  // An archive written after other data, with offsets counted from its own
  // start, has its directory where the scan stopped and every offset short
  // by the same distance. Unless a central record where the end record
  // places the directory showed the distance already, it is taken from a
  // directory the end record found; the merge then uses it where an offset
  // names no header.
  scanShift_ = 0;
  if (directoryShift_ == 0 && endRecordFound_ && scan.stoppedAtCentral &&
      endRecord_->CentralOffset64() < static_cast<uint64_t>(scan.stop))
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
  // The directory's records were moved by the shift already when it was
  // known from the directory's place; then an unmoved offset that happens
  // to name another header is no match.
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
