// The catalogue side of TZipExtractor: naming and opening the archive,
// reading its central directory into the catalogue, the sorted view and the
// indexed accessors.
#include <limits>
#include <vector>

#include "catalogue/endcentral.h"
#include "catalogue/entryparts.h"
#include "base/lereader.h"
#include "catalogue/sortedzip.h"
#include "base/zipformat.h"
#include "base/zipmessages.h"
#include "base/streams.h"
#include "widetext/widetext.h"
#include "zipextractor.h"

namespace zipcomp {

namespace {

// The archive is read with others allowed to read but not to write.
constexpr uint16_t kArchiveOpenMode = platform::kModeReadShareRead;
// The disk-set configuration file is read without sharing.
constexpr uint16_t kConfigOpenMode = 0x10;

WideString WideMessage(int id) { return platform::AnsiToWide(ZipMessage(id)); }

// Seeks to an unsigned offset from the archive; one that the stream cannot
// reach puts the stream at its end, so the next record read finds nothing.
void SeekToOffset(TStream& stream, uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
      stream.Seek(static_cast<int64_t>(offset), SeekOrigin::Begin) < 0)
    stream.Seek(0, SeekOrigin::End);
}

}  // namespace

TZipExtractor::TZipExtractor() : endRecord_(std::make_unique<TEndCentral>()) {}

TZipExtractor::~TZipExtractor() {
  archiveStream_.reset();
  FreeCatalogue();
}

// ------------------------------------------------------------ naming

void TZipExtractor::SetZipName(const WideString& requested) {
  if (widetext::SameTextIgnoreCase(requested, zipName_)) return;
  WideString value = requested;
  if (!value.empty() && value.back() == u'?') {
    WideString folder = widetext::DirectoryPart(value);
    if (folder.empty() || !platform::IsExistingFolder(folder)) folder = u"C:\\";
    WideString chosen;
    if (!platform::PickFileToOpen(WideMessage(kMsgOpenZipTitle), WideMessage(kMsgOpenZipFilter), folder, chosen))
      throw EUserCanceled(ZipMessage(kMsgUserCanceledZipName));
    value = chosen;
  }
  zipFile_.reset();
  zipName_ = value;
  givenZipName_ = value;
  zipNameStem_ = widetext::PathStem(zipName_);
  FreeCatalogue();
  catalogueDate_ = 0;
  endRecord_->Clear();
  CloseArchiveStream();
  rebuiltFromLocalHeaders_ = false;
  directoryShift_ = archiveStart_ = scanShift_ = 0;
}

// ------------------------------------------------------------ archive stream

void TZipExtractor::SetZipFile(std::unique_ptr<platform::File> file) {
  CloseArchiveStream();
  FreeCatalogue();
  catalogueDate_ = 0;
  zipFile_ = std::move(file);
}

void TZipExtractor::OpenArchiveStream() {
  if (zipFile_) {
    // A handle of its own over the caller's open file, so that closing the
    // stream leaves the caller's file open for the next read.
    std::unique_ptr<platform::File> view = zipFile_->ReopenForReading();
    if (!view) throw EZipException(ZipMessage(kMsgNotAValidZip));
    archiveStream_ = std::make_unique<TLFNFileStream>(std::move(view));
    return;
  }
  archiveStream_ = std::make_unique<TLFNFileStream>(zipName_, kArchiveOpenMode, flushFilesOnClose_,
                                                    TLFNFileStream::kDefaultBufferSize);
}

void TZipExtractor::CloseArchiveStream() { archiveStream_.reset(); }

void TZipExtractor::ReleaseArchive() {
  if (!keepZipOpen_) CloseArchiveStream();
}

uint32_t TZipExtractor::StreamDate(TStream& stream) const {
  uint32_t dos = 0;
  return stream.LastWriteDosTime(dos) ? dos : 0;
}

// ------------------------------------------------------------ catalogue life

void TZipExtractor::FreeCatalogue() {
  ownedView_.reset();
  sortedView_ = nullptr;
  catalogue_.reset();
}

void TZipExtractor::ClearCatalogue() {
  CloseArchiveStream();
  zipFile_.reset();
  FreeCatalogue();
  endRecord_->Clear();
  rebuiltFromLocalHeaders_ = false;
  directoryShift_ = archiveStart_ = scanShift_ = 0;
  catalogueDate_ = 0;
  diskCount_ = 1;
  diskSetKind_ = dskNone;
  zipName_.clear();
  givenZipName_.clear();
  zipNameStem_.clear();
}

void TZipExtractor::RaiseBadZip() {
  ClearCatalogue();
  throw EBadZipFile(ZipMessage(kMsgNotAValidZip));
}

void TZipExtractor::PrepareCatalogue() {
  for (;;) {
    try {
      EnsureCatalogue();
      break;
    } catch (const EIncompleteZip&) {
      CloseArchiveStream();
      // A handler has had the chance to supply the missing part or to change
      // IncompleteZipMode; without one the caller's next EnsureCatalogue
      // reports the archive as incomplete.
      if (!OnInCompleteZip) break;
    } catch (...) {
      ClearCatalogue();
      throw;
    }
  }
  ReleaseArchive();
}

void TZipExtractor::EnsureCatalogue() {
  if (!archiveStream_) OpenArchiveStream();
  if (!catalogue_ || StreamDate(*archiveStream_) != catalogueDate_) ReadCatalogue(*archiveStream_);
}

// ------------------------------------------------------------ reading

void TZipExtractor::ReadCatalogue(TStream& stream) {
  catalogueDate_ = StreamDate(stream);
  if (catalogue_ && catalogue_->Count() > 0) FreeCatalogue();
  // The scan runs at most once per catalogue; a file read again (it changed
  // since) is a new catalogue.
  rebuiltFromLocalHeaders_ = false;

  directoryShift_ = 0;
  archiveStart_ = 0;
  scanShift_ = 0;
  TStream* current = &stream;
  // Disk numbers are counted in int from here on (the disk after the last
  // is ThisDisk + 1): a record that numbers its disks beyond that, or puts
  // its directory on a disk after its own, is no end record.
  const auto plausibleDisks = [this] {
    return endRecord_->CentralStartDisk32() <= endRecord_->ThisDisk32() &&
           endRecord_->ThisDisk32() < static_cast<uint32_t>(std::numeric_limits<int>::max());
  };
  bool found = endRecord_->FindEndRecord(stream) && plausibleDisks();

  // A disk set may keep a copy of its central directory, followed by the end
  // record, in a configuration file beside its last disk.
  std::unique_ptr<TLFNFileStream> config;
  // SetZipFile's file is all there is to read: no file beside it by name.
  if (!found && !zipFile_) {
    const WideString configName = widetext::ChangeFileExt(zipName_, u".zfc");
    if (platform::IsExistingFile(configName)) {
      config = std::make_unique<TLFNFileStream>(configName, kConfigOpenMode, false, TLFNFileStream::kDefaultBufferSize);
      if (endRecord_->FindEndRecord(*config) && plausibleDisks())
        found = true;
      else
        config.reset();
    }
  }
  const bool usingConfig = config != nullptr;
  if (usingConfig) current = config.get();
  endRecordFound_ = found;

  if (found) {
    const uint32_t thisDisk = endRecord_->ThisDisk32();
    if (thisDisk != 0 && zipFile_) throw EBadZipFile(ZipMessage(kMsgNotAValidZip));
    openDiskIndex_ = usingConfig ? 0 : static_cast<int>(thisDisk);
    if (thisDisk == 0) {
      diskSetKind_ = dskNone;
    } else if (diskSetKind_ == dskNone) {
      diskSetKind_ = KindOfDiskSet();
    }
    if (!usingConfig && diskSetKind_ == dskNone) FindArchiveStart(stream);
    if (endRecord_->TotalEntries64() > 0) {
      if (!usingConfig && diskSetKind_ != dskNone &&
          endRecord_->CentralStartDisk32() != static_cast<uint32_t>(openDiskIndex_))
        current = OpenDisk(static_cast<int>(endRecord_->CentralStartDisk32()) + 1);
      SeekToOffset(*current, usingConfig ? 0 : endRecord_->CentralOffset64());
    }
  } else {
    if (OnInCompleteZip) OnInCompleteZip(this, incompleteZipMode_);
    switch (incompleteZipMode_) {
      case izAssumeNotAZip: throw ENotAZipFile(ZipMessage(kMsgNotAValidZip));
      case izAssumeBad:
        rebuildReason_ = rrNoEndRecord;
        if (!RecoverFromLocalHeaders()) RaiseBadZip();
        current = archiveStream_.get();
        break;
      case izAssumeMulti:
      default: throw EIncompleteZip(ZipMessage(kMsgIncompleteZip));
    }
  }

  if (!catalogue_ || catalogue_->Count() == 0) {
    FreeCatalogue();
    catalogue_ = std::make_unique<TSortedZip>(dpReject);
    catalogue_->SortMode = ByNone;
    sortedView_ = catalogue_.get();
  }
  diskCount_ = static_cast<int>(endRecord_->ThisDisk32()) + 1;

  ReadCentralDirectory(current);

  const uint32_t thisDisk = endRecord_->ThisDisk32();
  if (thisDisk > 0 && endRecord_->CommentLength > 0) {
    if (usingConfig) {
      ByteString comment(endRecord_->CommentLength, '\0');
      SeekToOffset(*config, endRecord_->CommentPosition);
      config->ReadFully(&comment[0], static_cast<int64_t>(comment.size()));
      endRecord_->ArchiveComment = comment;
      endRecord_->CommentChanged = false;
    } else {
      if (thisDisk != static_cast<uint32_t>(openDiskIndex_)) OpenDisk(static_cast<int>(thisDisk) + 1);
      ArchiveComment();
    }
  }
  openDiskIndex_ = usingConfig ? 0 : static_cast<int>(thisDisk);
  ApplySortMode(sortMode_);
}

void TZipExtractor::FindArchiveStart(TStream& stream) {
  // Bytes in front of an archive (a program, another archive) push its
  // records back while its offsets, counted from its own start, stay. The
  // end record's place, less the records before it and the directory's
  // size, is where the directory really stands. A central record there
  // shows the distance, and the directory is read there with every offset
  // moved by it, as other readers do; what the directory's own offset
  // points at is then some other data.
  uint64_t place = 0;
  if (!endRecord_->DirectoryPlace(place) || place > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return;
  const uint64_t claimed = endRecord_->CentralOffset64();
  if (place == claimed || claimed > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return;
  const int64_t shift = static_cast<int64_t>(place) - static_cast<int64_t>(claimed);
  if (shift > 0) archiveStart_ = shift;
  if (endRecord_->TotalEntries64() == 0) return;
  uint8_t signature[4] = {};
  if (stream.Seek(static_cast<int64_t>(place), SeekOrigin::Begin) < 0 || stream.Read(signature, 4) != 4) return;
  if (LeReader(signature, 4).U32(0) != zipformat::kCentralHeaderSignature) return;
  directoryShift_ = shift;
  endRecord_->SetCentralOffset64(place);
}

namespace {

// The room to set aside for a directory's records: the count the end record
// declares, but no more than the bytes from here to the end of the stream
// can hold (a central record takes at least 46 of them). A directory
// continued on further disks simply grows the list beyond it.
int32_t RecordsToExpect(TStream& stream, uint64_t declared) {
  const int64_t here = stream.Position();
  const int64_t size = stream.Size();
  const uint64_t room = size > here ? static_cast<uint64_t>(size - here) / zipformat::central::kSize : 0;
  const uint64_t expected = declared < room ? declared : room;
  return static_cast<int32_t>(
      expected < static_cast<uint64_t>(TObjectList::kMaxCapacity) ? expected : TObjectList::kMaxCapacity);
}

}  // namespace

namespace {

// The records of a directory are read one after the other, where extraction
// jumps from entry to entry: while the directory is read the archive stream
// has a larger buffer, and fewer reads of the file.
class DirectoryReadAhead {
 public:
  // archive: the extractor's archive stream, read from its current value
  // again at the end, when the reading may have closed it.
  DirectoryReadAhead(const std::unique_ptr<TStream>& archive, bool wanted) : archive_(archive) {
    stream_ = wanted ? dynamic_cast<TS_BufferStream*>(archive.get()) : nullptr;
    if (stream_) {
      usual_ = stream_->BufferSize();
      if (usual_ >= kSize || !stream_->SetBufferSize(kSize)) stream_ = nullptr;
    }
  }
  ~DirectoryReadAhead() {
    if (stream_ && archive_.get() == stream_) stream_->SetBufferSize(usual_);
  }
  DirectoryReadAhead(const DirectoryReadAhead&) = delete;
  DirectoryReadAhead& operator=(const DirectoryReadAhead&) = delete;

 private:
  static constexpr int32_t kSize = 64 * 1024;
  const std::unique_ptr<TStream>& archive_;
  TS_BufferStream* stream_ = nullptr;
  int32_t usual_ = 0;
};

}  // namespace

void TZipExtractor::ReadCentralDirectory(TStream*& current) {
  // A disk set's streams change under the reading; only a directory on one
  // disk reads ahead.
  const DirectoryReadAhead readAhead(archiveStream_, diskSetKind_ == dskNone && current == archiveStream_.get());
  uint64_t done = 0;
  uint16_t prevExtra = 0;
  TZipHeaderInfo* prevEntry = nullptr;
  const TZipHeaderInfo::NextDiskFunc nextDisk = [this]() { return OpenDisk(openDiskIndex_ + 2); };
  // The entries of one folder share its name; the file names go into the
  // catalogue's arena.
  TFolderTable folders;
  if (!rebuiltFromLocalHeaders_) folders.UseNames(&catalogue_->Names());
  // A directory in physical order, the usual one, goes straight into the
  // catalogue. Records out of that order wait here and are placed all at
  // once when the directory ends: one sort, where placing them one by one
  // would move O(n^2) references for a directory in reverse order. Either
  // way the records are made in the catalogue's store.
  std::vector<TZipHeaderInfo*> outOfOrder;
  if (!rebuiltFromLocalHeaders_ && catalogue_->Count() == 0) {
    const int32_t expected = RecordsToExpect(*current, endRecord_->TotalEntries64());
    catalogue_->SetCapacity(expected);
    catalogue_->ExpectRecords(static_cast<size_t>(expected));
  }
  // In merge mode a record only carries its values to the rebuilt one.
  std::unique_ptr<TZipHeaderInfo> merged;
  // Starts over in merge mode, with the catalogue the local-header scan
  // rebuilt; false when the scan finds nothing either.
  auto recover = [&](TRebuildReason why) {
    outOfOrder.clear();
    // The catalogue the scan makes replaces this one, arena and all; the
    // records read from now on only carry their values over.
    folders.UseNames(nullptr);
    rebuildReason_ = why;
    if (!RecoverFromLocalHeaders()) return false;
    // The scan left the stream where the local headers end, normally at the
    // first central record.
    current = archiveStream_.get();
    done = 0;
    prevEntry = nullptr;
    prevExtra = 0;
    return true;
  };

  for (;;) {
    while (done < endRecord_->TotalEntries64()) {
      if (doProcessMessages_) platform::ProcessMessages();
      if (rebuiltFromLocalHeaders_) merged = std::make_unique<TZipHeaderInfo>(oemConvert_);
      TZipHeaderInfo* record = rebuiltFromLocalHeaders_ ? merged.get() : catalogue_->NewRecord(oemConvert_);
      const TZipHeaderInfo::NextDiskFunc* next =
          !rebuiltFromLocalHeaders_ && diskSetKind_ != dskNone ? &nextDisk : nullptr;
      // Entry comments of a disk set are read now; on one disk only when asked for.
      const bool keepComment = endRecord_->ThisDisk32() > 0;

      bool ok = record->ReadCentralAndSkip(current, next, keepComment, &folders);
      if (!ok && prevExtra > 0) {
        // Some writers declare an extra field on a record and leave it out:
        // try the record once more from where it would start then.
        if (prevEntry) prevEntry->CentralExtraLength = 0;
        current->Seek(-static_cast<int64_t>(prevExtra), SeekOrigin::Current);
        prevEntry = nullptr;
        ok = record->ReadCentralAndSkip(current, next, keepComment, &folders);
      }
      prevExtra = 0;

      if (!ok) {
        if (rebuiltFromLocalHeaders_) break;  // keep what the scan found
        if (diskSetKind_ != dskNone || !recover(rrUnreadableRecord)) RaiseBadZip();
        continue;
      }

      if (directoryShift_ != 0) ShiftRecord(*record);
      if (rebuiltFromLocalHeaders_) {
        MergeCentralRecord(*record);
        ++done;
        continue;
      }

      if (record->CentralExtraLength > 0) {
        prevExtra = record->CentralExtraLength;
        prevEntry = record;
      }
      if (!catalogue_->AppendIfLast(record)) outOfOrder.push_back(record);
      ++done;
    }
    if (outOfOrder.empty() || catalogue_->AddAll(outOfOrder)) return;
    // Two records at the same disk and offset: the directory cannot be
    // trusted.
    if (!recover(rrSharedHeader)) RaiseBadZip();
  }
}

void TZipExtractor::ShiftRecord(TZipHeaderInfo& record) const {
  // An offset the shift would take out of the range of positions is left
  // as it is: it names no header either way.
  const uint64_t offset = record.LocalHeaderOffset64();
  if (directoryShift_ > 0) {
    const uint64_t by = static_cast<uint64_t>(directoryShift_);
    if (offset <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - by)
      record.SetLocalHeaderOffset64(offset + by);
  } else {
    const uint64_t by = static_cast<uint64_t>(-(directoryShift_ + 1)) + 1;
    if (offset >= by) record.SetLocalHeaderOffset64(offset - by);
  }
}

// ------------------------------------------------------------ sorted view

TZipSortMode TZipExtractor::ApplySortMode(TZipSortMode mode) {
  ownedView_.reset();
  if (mode == ByNone) {
    sortedView_ = catalogue_.get();
  } else {
    auto view = std::make_unique<TSortedZip>(dpAccept);
    view->SortMode = mode;
    view->OwnsItems = false;
    if (catalogue_) {
      std::vector<TZipHeaderInfo*> records;
      records.reserve(static_cast<size_t>(catalogue_->Count()));
      for (int32_t i = 0; i < catalogue_->Count(); ++i) records.push_back(catalogue_->Entry(i));
      view->SortLikeInserts(records);
      view->LoadRecordsInOrder(records);
    }
    ownedView_ = std::move(view);
    sortedView_ = ownedView_.get();
  }
  sortMode_ = mode;
  return mode;
}

// ------------------------------------------------------------ accessors

int TZipExtractor::Count() const { return catalogue_ ? catalogue_->Count() : 0; }

void TZipExtractor::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count() || !sortedView_ || Index >= sortedView_->Count())
    throw platform::EListError(platform::FormatInt(ZipMessage(kMsgIndexOutOfRange).c_str(), Index));
}

TZipHeaderInfo& TZipExtractor::ItemAt(int Index) const {
  CheckIndex(Index);
  return *sortedView_->Entry(Index);
}

const TZipHeaderInfo& TZipExtractor::EntryInfo(int Index) const { return ItemAt(Index); }

WideString TZipExtractor::EntryFileName(int Index) const { return ItemAt(Index).FileName(); }

WideString TZipExtractor::EntryPath(int Index) const { return ItemAt(Index).Directory(); }

ByteString TZipExtractor::EntryComment(int Index) {
  {
    const TZipHeaderInfo& entry = ItemAt(Index);
    if (entry.CommentLength == 0) return ByteString();
    if (!entry.EntryComment().empty()) return entry.EntryComment();
  }
  EnsureCatalogue();
  // A changed archive file has just been read again: look the entry up anew.
  TZipHeaderInfo& entry = ItemAt(Index);
  if (entry.CommentLength == 0 || !entry.EntryComment().empty()) return entry.EntryComment();

  TStream& stream = *archiveStream_;
  const int64_t back = stream.Position();
  SeekToOffset(stream, entry.CentralHeaderOffset);
  uint8_t fixed[zipformat::central::kSize];
  stream.ReadFully(fixed, sizeof(fixed));
  const LeReader header(fixed, sizeof(fixed));
  const uint16_t nameLength = header.U16(zipformat::central::kNameLength);
  const uint16_t extraLength = header.U16(zipformat::central::kExtraLength);
  const uint16_t commentLength = header.U16(zipformat::central::kCommentLength);
  stream.Seek(nameLength + extraLength, SeekOrigin::Current);
  ByteString comment(commentLength, '\0');
  if (commentLength > 0) stream.ReadFully(&comment[0], commentLength);
  entry.SetEntryComment(comment);
  stream.Seek(back, SeekOrigin::Begin);
  if (diskSetKind_ == dskNone) ReleaseArchive();
  return entry.EntryComment();
}

void TZipExtractor::SetEntryComment(int Index, const ByteString& comment) {
  ItemAt(Index).SetEntryComment(comment);
  endRecord_->CommentChanged = true;
}

ByteString TZipExtractor::ArchiveComment() {
  if (endRecord_->CommentLength == 0) return ByteString();
  if (!endRecord_->ArchiveComment.empty()) return endRecord_->ArchiveComment;
  EnsureCatalogue();
  if (endRecord_->CommentLength == 0 || !endRecord_->ArchiveComment.empty()) return endRecord_->ArchiveComment;
  TStream& stream = *archiveStream_;
  const int64_t back = stream.Position();
  ByteString comment(endRecord_->CommentLength, '\0');
  SeekToOffset(stream, endRecord_->CommentPosition);
  stream.ReadFully(&comment[0], static_cast<int64_t>(comment.size()));
  endRecord_->ArchiveComment = comment;
  stream.Seek(back, SeekOrigin::Begin);
  if (diskSetKind_ == dskNone) ReleaseArchive();
  return endRecord_->ArchiveComment;
}

void TZipExtractor::SetArchiveComment(const ByteString& comment) {
  endRecord_->ArchiveComment = comment;
  endRecord_->CommentLength = static_cast<uint16_t>(comment.size());
  endRecord_->CommentChanged = true;
}

}  // namespace zipcomp
