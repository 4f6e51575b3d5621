// TZipHeaderInfo: one entry record, read from a central-directory record or
// a local header.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/lereader.h"
#include "base/zipformat.h"
#include "base/streams.h"
#include "catalogue/entry_storage.h"
#include "catalogue/entryparts.h"
#include "widetext/widetext.h"
#include "zipextractor.h"

namespace zipcomp {

namespace fmt = zipformat;

namespace {

// Room for one variable part of a record (name, extra field, comment: at
// most 65,535 bytes each). Short ones, nearly all of them, stay on the stack.
class ScratchBuffer {
 public:
  uint8_t* Get(size_t size) {
    if (size <= sizeof(local_)) return local_;
    heap_.resize(size);
    return heap_.data();
  }

 private:
  uint8_t local_[512];
  std::vector<uint8_t> heap_;
};

bool AllAscii(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (bytes[i] >= 0x80) return false;
  return true;
}

WideString WidenAscii(const uint8_t* bytes, size_t length) {
  WideString out(length, u'\0');
  for (size_t i = 0; i < length; ++i) out[i] = bytes[i];
  return out;
}

// Moves the stream forward by count bytes by reading through them, which
// keeps the buffered stream's read-ahead; where the stream ends first, the
// position is set to where a seek would have put it.
void SkipForward(TStream& stream, int64_t count, ByteString* keep) {
  if (count <= 0) return;
  const int64_t target = stream.Position() + count;
  bool complete;
  if (keep) {
    keep->assign(static_cast<size_t>(count), '\0');
    complete = stream.ReadFully(&(*keep)[0], count);
  } else {
    uint8_t scratch[1024];
    complete = true;
    for (int64_t left = count; left > 0 && complete;) {
      const int64_t n = left < static_cast<int64_t>(sizeof(scratch)) ? left : static_cast<int64_t>(sizeof(scratch));
      complete = stream.Read(scratch, n) == n;
      left -= n;
    }
  }
  if (!complete) stream.Seek(target, SeekOrigin::Begin);
}

}  // namespace

// One record per entry stays in memory for as long as the catalogue: on
// 64-bit targets 88 bytes, its file name aside. Values that follow from
// others (where the extra field starts) are worked out, not kept.
static_assert(sizeof(void*) != 8 || sizeof(TZipHeaderInfo) <= 88, "entry record grew");

namespace {

const WideString& NoText() {
  static const WideString empty;
  return empty;
}

const ByteString& NoBytes() {
  static const ByteString empty;
  return empty;
}

const WideString& NameOf(const TFolderName* folder) { return folder ? folder->name : NoText(); }

// A name part in a string of exactly its length, as Widened.
WideString ExactCopy(const char16_t* text, size_t length) { return WideString(text, length); }

}  // namespace

TZipHeaderInfo::TZipHeaderInfo(TOEMConvert oemConvert) : OEMConvert(oemConvert) { TEntryStorage::MakeIn(*this); }

TZipHeaderInfo::~TZipHeaderInfo() { TEntryStorage::EndIn(*this); }

// ------------------------------------------------------------ the record's storage

TEntryStorage::~TEntryStorage() {
  FreeFileName();
  TFolderName::Drop(Folder());
  if (HasExtras()) delete ExtrasBlock();
}

void TEntryStorage::TakeFolder(const TFolderName* folder) {
  TFolderName::Drop(Folder());
  if (HasExtras())
    ExtrasBlock()->folder = folder;
  else
    Save(link_, folder);
}

TEntryExtras& TEntryStorage::Extras() {
  if (!HasExtras()) {
    auto* extras = new TEntryExtras;
    extras->folder = LinkedFolder();
    Save(link_, extras);
    form_ |= kHasExtras;
  }
  return *ExtrasBlock();
}

void TEntryStorage::TrimExtras() {
  if (!HasExtras() || !ExtrasBlock()->Empty()) return;
  TEntryExtras* extras = ExtrasBlock();
  Save(link_, extras->folder);
  form_ &= static_cast<uint8_t>(~kHasExtras);
  delete extras;
}

size_t TEntryStorage::FileNameLength() const {
  if (fileLength_ != kLongName) return fileLength_;
  uint32_t length;
  std::memcpy(&length, FileBytes() - sizeof(length), sizeof(length));
  return length;
}

void TEntryStorage::CopyFileName(WideString& into) const {
  const size_t n = FileNameLength();
  if (!NarrowFileName()) {
    into.assign(FileUnits(), n);
    return;
  }
  into.resize(n);
  const uint8_t* bytes = FileBytes();
  for (size_t i = 0; i < n; ++i) into[i] = bytes[i];
}

bool TEntryStorage::FileNameIs(const char16_t* text, size_t length) const {
  if (FileNameLength() != length) return false;
  if (!NarrowFileName()) return length == 0 || std::memcmp(FileUnits(), text, length * sizeof(char16_t)) == 0;
  const uint8_t* bytes = FileBytes();
  for (size_t i = 0; i < length; ++i)
    if (bytes[i] != text[i]) return false;
  return true;
}

bool TEntryStorage::FileNameIsWidened(const uint8_t* bytes, size_t length) const {
  if (FileNameLength() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    const char16_t c = NarrowFileName() ? FileBytes()[i] : FileUnits()[i];
    if (c != WidenedNameByte(bytes[i])) return false;
  }
  return true;
}

void TEntryStorage::FreeFileName() {
  if (form_ & kFileOwned) {
    const uint8_t* block = FileBytes();
    if (fileLength_ == kLongName) block -= sizeof(uint32_t);
    delete[] block;
  }
  Save<const void*>(text_, nullptr);
  fileLength_ = 0;
  form_ &= kHasExtras;
}

void TEntryStorage::StoreFileName(const void* text, size_t length, bool widen, TFolderTable* folders) {
  // One byte a character when every character fits in one: names are
  // nearly always ASCII.
  bool narrow = true;
  if (!widen) {
    const char16_t* units = static_cast<const char16_t*>(text);
    for (size_t i = 0; i < length && narrow; ++i) narrow = units[i] < 0x100;
  }
  FreeFileName();
  if (length == 0) return;
  const size_t unit = narrow ? 1 : sizeof(char16_t);
  const size_t prefix = length >= kLongName ? sizeof(uint32_t) : 0;
  const size_t bytes = prefix + length * unit;
  TNameArena* arena = folders ? folders->Names() : nullptr;
  uint8_t* block = arena ? static_cast<uint8_t*>(arena->Take(bytes, prefix ? 4 : unit)) : new uint8_t[bytes];
  if (prefix) {
    const uint32_t n = static_cast<uint32_t>(length);
    std::memcpy(block, &n, sizeof(n));
  }
  uint8_t* at = block + prefix;
  if (widen) {
    const uint8_t* from = static_cast<const uint8_t*>(text);
    for (size_t i = 0; i < length; ++i) at[i] = static_cast<uint8_t>(WidenedNameByte(from[i]));
  } else if (narrow) {
    const char16_t* from = static_cast<const char16_t*>(text);
    for (size_t i = 0; i < length; ++i) at[i] = static_cast<uint8_t>(from[i]);
  } else {
    std::memcpy(at, text, length * sizeof(char16_t));
  }
  Save<const void*>(text_, at);
  fileLength_ = prefix ? kLongName : static_cast<uint16_t>(length);
  form_ = static_cast<uint8_t>((form_ & kHasExtras) | (arena ? 0 : kFileOwned) | (narrow ? kFileNarrow : 0));
}

// ------------------------------------------------------------ names

const WideString& TZipHeaderInfo::Directory() const { return NameOf(Storage().Folder()); }

size_t TZipHeaderInfo::FileNameLength() const { return Storage().FileNameLength(); }

void TZipHeaderInfo::CopyFileName(WideString& into) const { Storage().CopyFileName(into); }

WideString TZipHeaderInfo::FileName() const {
  WideString name;
  CopyFileName(name);
  return name;
}

void TZipHeaderInfo::SetFileName(const WideString& value) {
  if (Storage().FileNameIs(value.data(), value.size())) return;
  Storage().StoreFileName(value.data(), value.size(), false, nullptr);
  nameLength_ = static_cast<uint16_t>(Directory().size() + value.size());
}

void TZipHeaderInfo::SetDirectory(const WideString& value) {
  if (value == Directory()) return;
  if (value.empty()) {
    Storage().TakeFolder(nullptr);
  } else {
    WideString text = value;
    if (text.back() != widetext::kBackslash) text += widetext::kBackslash;
    Storage().TakeFolder(new TFolderName(std::move(text)));
  }
  nameLength_ = static_cast<uint16_t>(Directory().size() + FileNameLength());
}

void TZipHeaderInfo::SetName(const WideString& name) { SetNameParts(name.data(), name.size(), nullptr); }

namespace {

// Whether a folder part of a name is the text of a folder.
bool SameFolder(const TFolderName* folder, const char16_t* name, size_t length) {
  return NameOf(folder).compare(0, WideString::npos, name, length) == 0;
}

}  // namespace

void TZipHeaderInfo::SetNameParts(const char16_t* name, size_t length, TFolderTable* folders) {
  // The same as setting Directory and FileName from the two parts, without
  // building them as strings first: this runs once for every entry.
  size_t split = length;
  while (split > 0 && name[split - 1] != widetext::kBackslash) --split;
  TEntryStorage& storage = Storage();
  bool changed = false;
  if (!SameFolder(storage.Folder(), name, split)) {
    storage.TakeFolder(folders   ? folders->FromWide(name, split)
               : split ? new TFolderName(ExactCopy(name, split))
                       : nullptr);
    changed = true;
  }
  if (!storage.FileNameIs(name + split, length - split)) {
    storage.StoreFileName(name + split, length - split, false, folders);
    changed = true;
  }
  if (changed) nameLength_ = static_cast<uint16_t>(Directory().size() + FileNameLength());
}

void TZipHeaderInfo::SetEntryComment(const ByteString& value) {
  if (!value.empty()) {
    Storage().Extras().comment = value;
  } else if (TEntryExtras* extras = Storage().ExtrasIfAny()) {
    extras->comment.clear();
    Storage().TrimExtras();
  }
  CommentLength = static_cast<uint16_t>(value.size());
}

const ByteString& TZipHeaderInfo::EntryComment() const {
  const TEntryExtras* extras = Storage().ExtrasIfAny();
  return extras ? extras->comment : NoBytes();
}

WideString TZipHeaderInfo::DecodeEntryName(const uint8_t* bytes, size_t length) const {
  // ASCII reads the same through every route: each code page the component
  // meets keeps ASCII as it is, and UTF-8 is ASCII there. Nearly every name
  // is ASCII, and this spares the code-page conversions.
  if (AllAscii(bytes, length)) return WidenAscii(bytes, length);

  const ByteString raw(reinterpret_cast<const char*>(bytes), length);
  const bool oemRoute = !(BitFlags & fmt::kFlagUtf8) && OEMConvert == oemFlexible &&
                        (MadeByVersion & fmt::kHostNoOemMask) != fmt::kHostNoOemMask;
  if (oemRoute) {
    // OEM names survive a trip to ANSI and back; a name that does not is
    // taken to be UTF-8 written without the flag.
    const ByteString ansi = platform::ConvertOemToAnsi(raw);
    const ByteString back = platform::ConvertAnsiToOem(ansi);
    if (platform::CompareTextIgnoreCase(platform::AnsiToWide(raw), platform::AnsiToWide(back)) == 0)
      return platform::AnsiToWide(ansi);
  }
  WideString name;
  if (platform::Utf8ToWide(raw, name)) return name;
  // Neither route gives a clean name. An empty one would turn a file entry
  // into a folder entry that every operation passes over in silence, so the
  // name keeps what it can: a name without the UTF-8 flag reads in the ANSI
  // code page; a flagged one keeps its well-formed characters, with a
  // replacement character for each byte that is not.
  if (!(BitFlags & fmt::kFlagUtf8)) {
    name = platform::AnsiToWide(raw);
    if (!name.empty()) return name;
  }
  return widetext::Utf8ToWideLenient(bytes, length);
}

void TZipHeaderInfo::SetNameFromHeader(const uint8_t* bytes, size_t length, TFolderTable* folders) {
  if (AllAscii(bytes, length)) {
    // The common case, widened straight into the two parts.
    size_t split = length;
    while (split > 0 && bytes[split - 1] != '/' && bytes[split - 1] != '\\') --split;
    TEntryStorage& storage = Storage();
    bool changed = false;
    if (!SameWidened(Directory(), bytes, split)) {
      storage.TakeFolder(folders   ? folders->FromAscii(bytes, split)
                 : split ? new TFolderName(Widened(bytes, split))
                         : nullptr);
      changed = true;
    }
    if (!storage.FileNameIsWidened(bytes + split, length - split)) {
      storage.StoreFileName(bytes + split, length - split, true, folders);
      changed = true;
    }
    if (changed) nameLength_ = static_cast<uint16_t>(Directory().size() + FileNameLength());
    return;
  }
  WideString name = DecodeEntryName(bytes, length);
  widetext::ReplaceAll(name, u'/', widetext::kBackslash);
  SetNameParts(name.data(), name.size(), folders);
}

// ------------------------------------------------------------ dates

uint32_t TZipHeaderInfo::SanitizeDosDateTime(uint32_t dosDateTime) {
  const uint32_t time = dosDateTime & 0xFFFF, date = dosDateTime >> 16;
  uint32_t hours = time >> 11, minutes = (time >> 5) & 0x3F, seconds = (time & 0x1F) * 2;
  uint32_t year = 1980 + (date >> 9), month = (date >> 5) & 0x0F, day = date & 0x1F;
  bool clamped = false;
  auto clamp = [&clamped](uint32_t& v, uint32_t limit) {
    if (v > limit) {
      v = limit;
      clamped = true;
    }
  };
  clamp(hours, 23);
  clamp(minutes, 59);
  clamp(seconds, 59);
  clamp(year, 2099);
  clamp(month, 12);
  if (month == 0) {
    month = 1;
    clamped = true;
  }
  if (day == 0) {
    day = 1;
    clamped = true;
  }
  if (!clamped) return dosDateTime;
  const uint32_t newTime = (hours << 11) | (minutes << 5) | (seconds / 2);
  const uint32_t newDate = ((year - 1980) << 9) | (month << 5) | day;
  return (newDate << 16) | newTime;
}

// ------------------------------------------------------------ reading

bool TZipHeaderInfo::ReadCentral(TStream*& stream, const NextDiskFunc* nextDisk) {
  return ReadCentralImpl(stream, nextDisk, false, false, nullptr);
}

bool TZipHeaderInfo::ReadCentralAndSkip(TStream*& stream, const NextDiskFunc* nextDisk, bool keepComment,
                                        TFolderTable* folders) {
  return ReadCentralImpl(stream, nextDisk, true, keepComment, folders);
}

bool TZipHeaderInfo::ReadCentralImpl(TStream*& stream, const NextDiskFunc* nextDisk, bool skipTail,
                                     bool keepComment, TFolderTable* folders) {
  const int64_t start = stream->Position();
  uint8_t fixed[fmt::central::kSize];
  int64_t got = stream->Read(fixed, sizeof(fixed));
  if (got < 0) got = 0;

  if (nextDisk && *nextDisk && got < static_cast<int64_t>(sizeof(fixed))) {
    // A record cut by the end of a disk continues on the next one; so does a
    // directory whose next record starts there.
    uint8_t signature[4];
    for (int i = 0; i < 4; ++i) signature[i] = static_cast<uint8_t>(fmt::kCentralHeaderSignature >> (8 * i));
    const bool continues = got == 0 || std::memcmp(fixed, signature, static_cast<size_t>(got < 4 ? got : 4)) == 0;
    if (continues) {
      stream = (*nextDisk)();
      const int64_t more = stream->Read(fixed + got, static_cast<int64_t>(sizeof(fixed)) - got);
      if (more > 0) got += more;
    }
  }

  const LeReader r(fixed, static_cast<size_t>(got));
  if (got < static_cast<int64_t>(sizeof(fixed)) || r.U32(fmt::central::kSignature) != fmt::kCentralHeaderSignature) {
    stream->Seek(start, SeekOrigin::Begin);
    return false;
  }

  const uint16_t nameLength = r.U16(fmt::central::kNameLength);
  ScratchBuffer scratch;
  uint8_t* nameBytes = scratch.Get(nameLength);
  if (nameLength > 0 && stream->Read(nameBytes, nameLength) != nameLength) {
    stream->Seek(start, SeekOrigin::Begin);
    return false;
  }

  MadeByVersion = r.U16(fmt::central::kMadeBy);
  NeededVersion = r.U16(fmt::central::kNeeded);
  BitFlags = r.U16(fmt::central::kFlags);
  CompressionMethod = r.U16(fmt::central::kMethod);
  ModifiedDateTime = SanitizeDosDateTime(r.U32(fmt::central::kDateTime));
  Crc32 = r.U32(fmt::central::kCrc32);
  CompressedSize = r.U32(fmt::central::kCompressedSize);
  UncompressedSize = r.U32(fmt::central::kUncompressedSize);
  nameLength_ = nameLength;
  CentralExtraLength = r.U16(fmt::central::kExtraLength);
  CommentLength = r.U16(fmt::central::kCommentLength);
  StartDisk = r.U16(fmt::central::kStartDisk);
  InternalAttributes = r.U16(fmt::central::kInternalAttributes);
  ExternalAttributes = r.U32(fmt::central::kExternalAttributes);
  LocalHeaderOffset = r.U32(fmt::central::kLocalHeaderOffset);
  DataEnd = eeKnown;

  SetNameFromHeader(nameBytes, nameLength, folders);
  ToProcess = false;
  CentralHeaderOffset = static_cast<uint64_t>(start);

  const int64_t extraStart = stream->Position();
  ClearExtraRecords();
  if (CentralExtraLength > 0) {
    CentralExtraLengthAsRead = CentralExtraLength;
    if (!ReadExtra(*stream, CentralExtraLength, folders)) {
      stream->Seek(start, SeekOrigin::Begin);
      return false;
    }
    if (!skipTail) stream->Seek(extraStart, SeekOrigin::Begin);
  }
  if (skipTail) {
    // Rather than seek back to the extra field and then forward over it and
    // the comment, read on: the buffered stream keeps its read-ahead.
    const int64_t tailEnd = extraStart + CentralExtraLength + CommentLength;
    if (stream->Position() == extraStart + CentralExtraLength) {
      ByteString comment;
      SkipForward(*stream, CommentLength, keepComment ? &comment : nullptr);
      if (keepComment && CommentLength > 0) Storage().Extras().comment = std::move(comment);
    } else {
      // The extra field ran past the end of the stream.
      stream->Seek(tailEnd, SeekOrigin::Begin);
      if (keepComment && CommentLength > 0) Storage().Extras().comment.assign(CommentLength, '\0');
    }
  }

  if (CompressionMethod == fmt::kMethodAes) {
    const TAesInfo* aes = AesInfo();
    AesStrength = aes && aes->Strength >= 1 && aes->Strength <= 3 ? aes->Strength : 0;
    CompressionMethod = aes ? aes->Method : fmt::kMethodStored;
  }
  if (MarkedFolderOnly()) {
    // Written on MS-DOS or Windows, a folder may carry only the directory
    // attribute, without the trailing slash; taken for a file it would
    // stand in the way of everything stored below it.
    WideString name = Directory() + FileName();
    name.push_back(widetext::kBackslash);
    SetNameParts(name.data(), name.size(), folders);
  }
  return true;
}

bool TZipHeaderInfo::MarkedFolderOnly() const {
  const uint8_t host = static_cast<uint8_t>(MadeByVersion >> 8);
  const bool dosAttributes = host == fmt::kHostMsDos || host == fmt::kHostNtfs || host == fmt::kHostVfat;
  return dosAttributes && FileNameLength() != 0 && (ExternalAttributes & fmt::kDosAttrDirectory) != 0 &&
         UncompressedSize64() == 0;
}

bool TZipHeaderInfo::ReadLocal(TStream& stream, TFolderTable* folders) {
  const int64_t start = stream.Position();
  uint8_t fixed[fmt::local::kSize];
  const int64_t got = stream.Read(fixed, sizeof(fixed));
  const LeReader r(fixed, got > 0 ? static_cast<size_t>(got) : 0);
  if (got != static_cast<int64_t>(sizeof(fixed)) || r.U32(fmt::local::kSignature) != fmt::kLocalHeaderSignature) {
    stream.Seek(start, SeekOrigin::Begin);
    return false;
  }
  const uint16_t nameLength = r.U16(fmt::local::kNameLength);
  ScratchBuffer scratch;
  uint8_t* nameBytes = scratch.Get(nameLength);
  if (nameLength > 0 && stream.Read(nameBytes, nameLength) != nameLength) {
    stream.Seek(start, SeekOrigin::Begin);
    return false;
  }

  MadeByVersion = 0;
  NeededVersion = r.U16(fmt::local::kNeeded);
  BitFlags = r.U16(fmt::local::kFlags);
  CompressionMethod = r.U16(fmt::local::kMethod);
  ModifiedDateTime = SanitizeDosDateTime(r.U32(fmt::local::kDateTime));
  Crc32 = r.U32(fmt::local::kCrc32);
  CompressedSize = r.U32(fmt::local::kCompressedSize);
  UncompressedSize = r.U32(fmt::local::kUncompressedSize);
  nameLength_ = nameLength;
  LocalExtraLength = r.U16(fmt::local::kExtraLength);
  CommentLength = 0;
  StartDisk = 0;
  InternalAttributes = 0;
  ExternalAttributes = 0;
  LocalHeaderOffset = 0;
  CentralHeaderOffset = 0;
  DataEnd = eeKnown;

  SetNameFromHeader(nameBytes, nameLength, folders);
  ToProcess = false;

  ClearExtraRecords();
  SetLocalHeaderOffset64(static_cast<uint64_t>(start));
  if (LocalExtraLength > 0) {
    const int64_t extraStart = stream.Position();
    const bool sound = ReadExtra(stream, LocalExtraLength, folders);
    stream.Seek(sound ? extraStart : start, SeekOrigin::Begin);
    return sound;
  }
  return true;
}

bool TZipHeaderInfo::ParseExtraField(TStream& stream, uint16_t length) { return ReadExtra(stream, length, nullptr); }

bool TZipHeaderInfo::ReadExtra(TStream& stream, uint16_t length, TFolderTable* folders) {
  ScratchBuffer scratch;
  uint8_t* bytes = scratch.Get(length);
  stream.ReadFully(bytes, length);  // bytes the stream did not have read as 0
  return ParseExtra(bytes, length, folders);
}

void TZipHeaderInfo::ClearExtraRecords() {
  // The comment too: a record read anew has none in memory.
  TEntryExtras* extras = Storage().ExtrasIfAny();
  if (!extras) return;
  extras->comment.clear();
  extras->zip64.reset();
  extras->aes.reset();
  extras->unicodePath.reset();
  Storage().TrimExtras();
}

bool TZipHeaderInfo::ParseExtraBytes(const uint8_t* data, size_t length) { return ParseExtra(data, length, nullptr); }

bool TZipHeaderInfo::ParseExtra(const uint8_t* data, size_t length, TFolderTable* folders) {
  namespace ex = fmt::extra;
  const LeReader field(data, length);
  bool sound = true;
  size_t at = 0;
  while (field.Has(at, ex::kBlockHeaderSize)) {
    const uint16_t tag = field.U16(at), size = field.U16(at + 2);
    const size_t dataAt = at + ex::kBlockHeaderSize;
    if (!field.Has(dataAt, size)) break;  // a block running past the field ends the walk
    const LeReader block(field.At(dataAt), size);

    if (tag == ex::kZip64Tag) {
      Zip64ExtraLength = static_cast<uint16_t>(size + ex::kBlockHeaderSize);
      // Only the values whose 32-bit (16-bit) field holds the escape are
      // present, in this order.
      // A block too short for a value an escape calls for leaves that
      // value unknown: the 32-bit field would be taken for it, a size or
      // offset that is certainly wrong, so the record is damaged. (A header
      // with escapes and no ZIP64 block at all keeps its raw values.)
      size_t v = 0;
      auto take = [&](size_t width, auto store) {
        if (!block.Has(v, width)) {
          sound = false;
          return;
        }
        TZip64Values& z = EnsureZip64Values();
        z.Size = size;
        store(z, width == 8 ? block.U64(v) : block.U32(v));
        v += width;
      };
      if (UncompressedSize == fmt::kEscape32)
        take(8, [](TZip64Values& z, uint64_t x) { z.UncompressedSize = x; });
      if (CompressedSize == fmt::kEscape32) take(8, [](TZip64Values& z, uint64_t x) { z.CompressedSize = x; });
      if (LocalHeaderOffset == fmt::kEscape32)
        take(8, [](TZip64Values& z, uint64_t x) { z.LocalHeaderOffset = x; });
      if (StartDisk == fmt::kEscape16)
        take(4, [](TZip64Values& z, uint64_t x) { z.StartDisk = static_cast<uint32_t>(x); });
    } else if (tag == ex::kAesTag && size >= ex::kAesDataSize) {
      TAesInfo& aes = EnsureAesInfo();
      aes.Tag = tag;
      aes.Size = size;
      aes.VendorVersion = block.U16(ex::kAesVendorVersion);
      aes.VendorId = block.U16(ex::kAesVendorId);
      aes.Strength = block.U8(ex::kAesStrength);
      aes.Method = block.U16(ex::kAesMethod);
    } else if (tag == ex::kUnicodePathTag && size >= ex::kUnicodePathHeaderSize) {
      TUnicodePathInfo& info = EnsureUnicodePathInfo();
      info.Size = size;
      info.Version = block.U8(ex::kUnicodePathVersion);
      info.NameCrc32 = block.U32(ex::kUnicodePathCrc);
      // The block's name wins over the header's, whatever its CRC says.
      const char* utf8 = reinterpret_cast<const char*>(block.At(ex::kUnicodePathHeaderSize));
      WideString name;
      // A block whose name is not UTF-8 leaves the header's name in place.
      if (platform::Utf8ToWide(ByteString(utf8, size - ex::kUnicodePathHeaderSize), name)) {
        widetext::ReplaceAll(name, u'/', widetext::kBackslash);
        SetNameParts(name.data(), name.size(), folders);
      }
    }
    at = dataAt + size;
  }
  return sound;
}

// ------------------------------------------------------------ copying

void TZipHeaderInfo::Assign(const TZipHeaderInfo& source) {
  if (&source == this) return;
  MadeByVersion = source.MadeByVersion;
  NeededVersion = source.NeededVersion;
  BitFlags = source.BitFlags;
  ModifiedDateTime = source.ModifiedDateTime;
  Crc32 = source.Crc32;
  CompressedSize = source.CompressedSize;
  UncompressedSize = source.UncompressedSize;
  CentralExtraLength = source.CentralExtraLength;
  LocalExtraLength = source.LocalExtraLength;
  CommentLength = source.CommentLength;
  InternalAttributes = source.InternalAttributes;
  ExternalAttributes = source.ExternalAttributes;
  LocalHeaderOffset = source.LocalHeaderOffset;
  CentralHeaderOffset = source.CentralHeaderOffset;
  // The folder name is shared, not copied: it never changes, and it lives as
  // long as any record holding it.
  TEntryStorage& storage = Storage();
  const TEntryStorage& from = source.Storage();
  if (storage.Folder() != from.Folder()) storage.TakeFolder(TFolderName::Hold(from.Folder()));
  // The copy keeps its file name in memory of its own: it may outlive the
  // source's catalogue and its name arena.
  if (from.NarrowFileName() || from.FileNameLength() == 0) {
    const WideString name = source.FileName();
    if (!storage.FileNameIs(name.data(), name.size())) storage.StoreFileName(name.data(), name.size(), false, nullptr);
  } else if (!storage.FileNameIs(from.FileUnits(), from.FileNameLength())) {
    storage.StoreFileName(from.FileUnits(), from.FileNameLength(), false, nullptr);
  }
  nameLength_ = source.nameLength_;
  // A record reused for entry after entry (the working entry of a run) must
  // not keep one entry's extra values for the next.
  if (const TZip64Values* zip64 = source.Zip64Values())
    EnsureZip64Values() = *zip64;
  else if (TEntryExtras* extras = storage.ExtrasIfAny())
    extras->zip64.reset();
  if (const TAesInfo* aes = source.AesInfo())
    EnsureAesInfo() = *aes;
  else if (TEntryExtras* extras = storage.ExtrasIfAny())
    extras->aes.reset();
  SetStartDisk32(source.StartDisk32());
  AesStrength = source.AesStrength;
  if (source.CommentLength > 0 && !source.EntryComment().empty())
    storage.Extras().comment = source.EntryComment();
  else if (TEntryExtras* extras = storage.ExtrasIfAny())
    extras->comment.clear();
  storage.TrimExtras();
  ToProcess = source.ToProcess;
  CompressionMethod = source.CompressionMethod;
  DataEnd = source.DataEnd;
}

// ------------------------------------------------------------ extra records

const TZip64Values* TZipHeaderInfo::Zip64Values() const {
  const TEntryExtras* extras = Storage().ExtrasIfAny();
  return extras && extras->zip64 ? &*extras->zip64 : nullptr;
}

const TAesInfo* TZipHeaderInfo::AesInfo() const {
  const TEntryExtras* extras = Storage().ExtrasIfAny();
  return extras && extras->aes ? &*extras->aes : nullptr;
}

const TUnicodePathInfo* TZipHeaderInfo::UnicodePathInfo() const {
  const TEntryExtras* extras = Storage().ExtrasIfAny();
  return extras && extras->unicodePath ? &*extras->unicodePath : nullptr;
}

TZip64Values& TZipHeaderInfo::EnsureZip64Values() {
  std::optional<TZip64Values>& zip64 = Storage().Extras().zip64;
  if (!zip64) zip64.emplace();
  return *zip64;
}

TAesInfo& TZipHeaderInfo::EnsureAesInfo() {
  std::optional<TAesInfo>& aes = Storage().Extras().aes;
  if (!aes) aes.emplace();
  return *aes;
}

TUnicodePathInfo& TZipHeaderInfo::EnsureUnicodePathInfo() {
  std::optional<TUnicodePathInfo>& info = Storage().Extras().unicodePath;
  if (!info) info.emplace();
  return *info;
}

// ------------------------------------------------------------ effective values

uint64_t TZipHeaderInfo::CompressedSize64() const {
  if (CompressedSize != fmt::kEscape32) return CompressedSize;
  const TZip64Values* zip64 = Zip64Values();
  return zip64 ? zip64->CompressedSize : CompressedSize;
}

uint64_t TZipHeaderInfo::UncompressedSize64() const {
  if (UncompressedSize != fmt::kEscape32) return UncompressedSize;
  const TZip64Values* zip64 = Zip64Values();
  return zip64 ? zip64->UncompressedSize : UncompressedSize;
}

uint64_t TZipHeaderInfo::LocalHeaderOffset64() const {
  if (LocalHeaderOffset != fmt::kEscape32) return LocalHeaderOffset;
  const TZip64Values* zip64 = Zip64Values();
  return zip64 ? zip64->LocalHeaderOffset : LocalHeaderOffset;
}

uint32_t TZipHeaderInfo::StartDisk32() const {
  if (StartDisk != fmt::kEscape16) return StartDisk;
  const TZip64Values* zip64 = Zip64Values();
  return zip64 ? zip64->StartDisk : StartDisk;
}

void TZipHeaderInfo::SetCompressedSize64(uint64_t value) {
  fmt::StoreEscaped(CompressedSize, value, [this]() -> uint64_t& { return EnsureZip64Values().CompressedSize; });
}

void TZipHeaderInfo::SetUncompressedSize64(uint64_t value) {
  fmt::StoreEscaped(UncompressedSize, value, [this]() -> uint64_t& { return EnsureZip64Values().UncompressedSize; });
}

void TZipHeaderInfo::SetLocalHeaderOffset64(uint64_t value) {
  fmt::StoreEscaped(LocalHeaderOffset, value, [this]() -> uint64_t& { return EnsureZip64Values().LocalHeaderOffset; });
}

void TZipHeaderInfo::SetStartDisk32(uint32_t value) {
  fmt::StoreEscaped(StartDisk, value, [this]() -> uint32_t& { return EnsureZip64Values().StartDisk; });
}

// ------------------------------------------------------------ queries

bool TZipHeaderInfo::IsEncrypted() const {
  return (BitFlags & fmt::kFlagEncrypted) != 0 || CompressionMethod == fmt::kMethodAes;
}

bool TZipHeaderInfo::HasDataDescriptor() const { return (BitFlags & fmt::kFlagDataDescriptor) != 0; }

uint16_t TZipHeaderInfo::EffectiveMethod() const {
  if (CompressionMethod != fmt::kMethodAes) return CompressionMethod;
  const TAesInfo* aes = AesInfo();
  return aes ? aes->Method : CompressionMethod;
}

uint64_t TZipHeaderInfo::ExtraFieldPosition() const {
  if (CentralExtraLengthAsRead == 0) return 0;
  return CentralHeaderOffset + fmt::central::kSize + nameLength_;
}

int TZipHeaderInfo::CompressionPercent() const {
  const uint64_t uncompressed = UncompressedSize64();
  if (uncompressed == 0) return 0;
  const uint64_t compressed = CompressedSize64();
  if (compressed >= uncompressed) return 100;
  // nearbyint rounds halves to even in the default rounding mode.
  return static_cast<int>(std::nearbyint(100.0 * static_cast<double>(compressed) / static_cast<double>(uncompressed)));
}

}  // namespace zipcomp
