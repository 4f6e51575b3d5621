// The ZIP extraction component: TZipExtractor, its entry records, its
// enumerations, events and exceptions. The one header users of the component
// include.
//
// Organisation of TZipExtractor:
//   - catalogue side: naming and opening the archive, reading the central
//     directory into the catalogue, sorted view, indexed accessors;
//   - extraction side: UnZip, its properties, events and the decoding
//     pipeline.
// Each side has its section in the class below.
// Every position handed out or taken by the component (Index, FileIndex) is a
// 0-based position in the sorted view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace zipcomp {

using platform::ByteString;
using platform::WideString;

class TStream;
class TEndCentral;
class TSortedZip;
struct TWorkerSystem;
class TFolderTable;
struct TFolderName;
struct TEntryExtras;

// ------------------------------------------------------------ object bases

// Root of the component's classes: what a list of objects holds and frees.
class TObject {
 public:
  virtual ~TObject() = default;
};

// Objects whose state can be copied from another of the same kind.
class TPersistent : public TObject {};

// ------------------------------------------------------------ exceptions

// Every failure that ends an operation of the component. Message only.
class EZipException : public platform::Exception {
 public:
  using platform::Exception::Exception;
};
// The archive is damaged beyond what the catalogue reader can rebuild.
class EBadZipFile : public EZipException {
 public:
  using EZipException::EZipException;
};
// No end record: the archive is probably one part of a disk set.
class EIncompleteZip : public EZipException {
 public:
  using EZipException::EZipException;
};
// No end record and the caller asked to treat that as "not an archive".
class ENotAZipFile : public EZipException {
 public:
  using EZipException::EZipException;
};
// The user declined a dialog the component needed.
class EUserCanceled : public EZipException {
 public:
  using EZipException::EZipException;
};
// Decoding cannot go on (the archive ends inside an entry's data, ...).
class EFatalUnzipError : public EZipException {
 public:
  using EZipException::EZipException;
};
// An entry decodes to more bytes than its recorded uncompressed size.
class EBiggerThanUncompressed : public EZipException {
 public:
  using EZipException::EZipException;
};
// An output file did not take every byte written to it.
class ECantWriteUCF : public EZipException {
 public:
  using EZipException::EZipException;
};

// ------------------------------------------------------------ enumerations

// Order of the sorted view.
enum TZipSortMode : uint8_t {
  ByName = 0,              // Directory + FileName, ascending, case ignored
  ByFileName = 1,          // FileName, ascending, case ignored
  ByDirectoryName = 2,     // Directory, ascending, case ignored
  ByDate = 3,              // newest first
  ByCompressedSize = 4,    // largest first
  ByUnCompressedSize = 5,  // largest first
  ByRate = 6,              // least compressed first
  ByNone = 7,              // physical order: start disk, then local header offset
};

// What to assume when an archive has no end record.
enum TIncompleteZipMode : uint8_t {
  izAssumeMulti = 0,    // one part of a disk set: EIncompleteZip
  izAssumeBad = 1,      // damaged: rebuild the catalogue from the local headers
  izAssumeNotAZip = 2,  // not an archive: ENotAZipFile
};

// How entry names without the UTF-8 flag are decoded.
enum TOEMConvert : uint8_t {
  oemNever = 0,     // always as UTF-8
  oemFlexible = 1,  // through the OEM code page when that round-trips, else UTF-8
};

// What the archive is spread over.
enum TDiskSetKind : uint8_t {
  dskNone = 0,        // one disk
  dskRemovable = 1,   // one file per removable disk, under the same path
  dskSplitFiles = 2,  // numbered part files side by side
};

// What a catalogue rebuilt from local headers knows of where an entry's data
// ends. Every record read from a central record or a complete local header
// is eeKnown; the others have no sizes or CRC to check their data against,
// and are never extracted (they fail with srDataEndUnknown).
enum TEntryEnd : uint8_t {
  eeKnown = 0,         // the sizes and CRC come from a header or a data descriptor
  eeNoDescriptor = 1,  // the data's end was found, but no data descriptor follows it
  eeRunsToEnd = 2,     // no end before the end of the file: the archive is cut inside the entry
  eeUndetermined = 3,  // sizes left for a data descriptor, and the data cannot tell where it ends
  eeHeaderCut = 4,     // the file ends inside the entry's local header: the record holds its offset,
                       // and its name when the header's name was whole, nothing else
};

// Why the catalogue was rebuilt from the local headers.
enum TRebuildReason : uint8_t {
  rrNone = 0,              // it was not
  rrNoEndRecord = 1,       // no end record (IncompleteZipMode izAssumeBad)
  rrUnreadableRecord = 2,  // a central-directory record could not be read
  rrSharedHeader = 3,      // two central records named the same local header
};

// ------------------------------------------------------------ entry record

// ZIP64 extended information of an entry (extra block 0x0001).
struct TZip64Values {
  uint16_t Tag = 0x0001;
  uint16_t Size = 0;
  uint64_t UncompressedSize = 0;
  uint64_t CompressedSize = 0;
  uint64_t LocalHeaderOffset = 0;
  uint32_t StartDisk = 0;
};

// WinZip AES parameters of an entry (extra block 0x9901).
struct TAesInfo {
  uint16_t Tag = 0x9901;
  uint16_t Size = 7;
  uint16_t VendorVersion = 1;
  uint16_t VendorId = 0x4541;  // the letters "AE" as they stand in the file
  uint8_t Strength = 0;
  uint16_t Method = 0;
};

// Unicode path block of an entry (extra block 0x7075).
struct TUnicodePathInfo {
  uint16_t Tag = 0x7075;
  uint16_t Size = 0;
  uint8_t Version = 1;
  uint32_t NameCrc32 = 0;
};

// The record of one archive entry: its central-directory values, its name as
// Directory + FileName (backslash separators), and the extra-block values the
// component understands. Outside the reading code only the effective values
// (the ...64 and ...32 getters, EffectiveMethod, IsEncrypted,
// HasDataDescriptor) should be used: they apply the ZIP64 rule.
//
// A catalogue holds one record per entry, so the record is kept small: the
// entries of one folder share its name (read through a TFolderTable), the
// file names of a catalogue's records lie in its name arena (one byte a
// character where every character fits in one), and what few entries have
// (a comment kept in memory, the ZIP64, AES and Unicode path values) lives
// in one block that ordinary entries go without.
class TZipHeaderInfo : public TPersistent {
 public:
  // Hands out the stream of the next disk when a central record continues
  // there; the caller's stream variable is replaced by the answer.
  using NextDiskFunc = std::function<TStream*()>;

  explicit TZipHeaderInfo(TOEMConvert oemConvert = oemFlexible);
  ~TZipHeaderInfo() override;
  TZipHeaderInfo(const TZipHeaderInfo&) = delete;
  TZipHeaderInfo& operator=(const TZipHeaderInfo&) = delete;

  // Reads one central-directory record at the stream's position. True: the
  // stream stands at the record's extra field. False (no record there, or a
  // damaged one): the stream is back where it was and the record is not to
  // be used.
  bool ReadCentral(TStream*& stream, const NextDiskFunc* nextDisk = nullptr);
  // As ReadCentral, but leaves the stream after the record's extra field and
  // comment, where the next record begins. With keepComment the comment's
  // bytes are stored as EntryComment on the way. With folders, the record
  // takes its folder name from the table, shared with the other records
  // read through it.
  bool ReadCentralAndSkip(TStream*& stream, const NextDiskFunc* nextDisk, bool keepComment,
                          TFolderTable* folders = nullptr);
  // Reads one local header at the stream's position. True: the stream stands
  // at the local extra field. False (no header there, or a damaged one): the
  // stream is back where it was.
  bool ReadLocal(TStream& stream, TFolderTable* folders = nullptr);
  // Reads `length` bytes of extra field from the stream and takes the blocks
  // it understands from them. False when the field is damaged: a ZIP64 block
  // too short for the values the header's escapes call for.
  bool ParseExtraField(TStream& stream, uint16_t length);
  // The same over bytes already in memory.
  bool ParseExtraBytes(const uint8_t* data, size_t length);

  // Copies another record (see the .cpp for what is and is not copied).
  void Assign(const TZipHeaderInfo& source);
  void AssignTo(TZipHeaderInfo& target) const { target.Assign(*this); }

  // Name decoding and date repair, exposed for the component and tests.
  WideString DecodeEntryName(const uint8_t* bytes, size_t length) const;
  static uint32_t SanitizeDosDateTime(uint32_t dosDateTime);

  // ---- name parts
  // A copy: the record keeps the name in a compact form.
  WideString FileName() const;
  // The same into an existing string, whose room is reused.
  void CopyFileName(WideString& into) const;
  size_t FileNameLength() const;
  // The same string object for every record sharing the folder; it stays
  // unchanged as long as any of them (or a copy made by Assign) lives.
  const WideString& Directory() const;
  void SetFileName(const WideString& value);
  void SetDirectory(const WideString& value);
  // Splits a name with backslash separators into Directory and FileName.
  void SetName(const WideString& name);
  uint16_t NameLength() const { return nameLength_; }
  void SetNameLength(uint16_t value) { nameLength_ = value; }

  // ---- comment (bytes as stored; no code-page conversion)
  const ByteString& EntryComment() const;
  void SetEntryComment(const ByteString& value);

  // ---- owned extra records, absent until needed
  const TZip64Values* Zip64Values() const;
  const TAesInfo* AesInfo() const;
  const TUnicodePathInfo* UnicodePathInfo() const;
  TZip64Values& EnsureZip64Values();
  TAesInfo& EnsureAesInfo();
  TUnicodePathInfo& EnsureUnicodePathInfo();

  // ---- effective values (the ZIP64 rule)
  uint64_t CompressedSize64() const;
  uint64_t UncompressedSize64() const;
  uint64_t LocalHeaderOffset64() const;
  uint32_t StartDisk32() const;
  void SetCompressedSize64(uint64_t value);
  void SetUncompressedSize64(uint64_t value);
  void SetLocalHeaderOffset64(uint64_t value);
  void SetStartDisk32(uint32_t value);

  // ---- queries
  bool IsEncrypted() const;
  bool HasDataDescriptor() const;
  uint16_t EffectiveMethod() const;
  // 100 x compressed / uncompressed, rounded half to even, at most 100; 0 for
  // an empty entry.
  int CompressionPercent() const;

  // ---- plain fields, as read from the archive (widest first, so that
  // they pack without holes)
  uint64_t CentralHeaderOffset = 0;
  uint64_t ExtraFieldPosition = 0;
  uint32_t ModifiedDateTime = 0;  // DOS time low half, date high half, sanitized
  uint32_t Crc32 = 0xFFFFFFFFu;
  uint32_t CompressedSize = 0;     // 0xFFFFFFFF: see Zip64Values
  uint32_t UncompressedSize = 0;   // 0xFFFFFFFF: see Zip64Values
  uint32_t ExternalAttributes = 0x20;
  uint32_t LocalHeaderOffset = 0;  // 0xFFFFFFFF: see Zip64Values
  uint16_t MadeByVersion = 45;
  uint16_t NeededVersion = 20;
  uint16_t BitFlags = 0;
  uint16_t CompressionMethod = 8;  // for AES entries the method of the AES block
  uint16_t CentralExtraLength = 0;
  uint16_t LocalExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t StartDisk = 0;          // 0xFFFF: see Zip64Values
  uint16_t InternalAttributes = 1;
  uint16_t CentralExtraLengthAsRead = 0;
  uint16_t Zip64ExtraLength = 0;
  uint8_t AesStrength = 0;         // 1, 2, 3 for AES-128/192/256; 0: not AES
  bool ToProcess = false;
  TOEMConvert OEMConvert = oemFlexible;
  TEntryEnd DataEnd = eeKnown;     // only a rebuilt catalogue has other values

 private:
  bool ReadCentralImpl(TStream*& stream, const NextDiskFunc* nextDisk, bool skipTail, bool keepComment,
                       TFolderTable* folders);
  bool ReadExtra(TStream& stream, uint16_t length, TFolderTable* folders);
  bool ParseExtra(const uint8_t* data, size_t length, TFolderTable* folders);
  void SetNameFromHeader(const uint8_t* bytes, size_t length, TFolderTable* folders);
  void SetNameParts(const char16_t* name, size_t length, TFolderTable* folders);
  // The file name's characters: one byte each (NarrowFileName) or two.
  bool NarrowFileName() const { return (fileForm_ & kFileNarrow) != 0; }
  const uint8_t* FileBytes() const { return static_cast<const uint8_t*>(fileText_); }
  const char16_t* FileUnits() const { return static_cast<const char16_t*>(fileText_); }
  bool FileNameIs(const char16_t* text, size_t length) const;
  bool FileNameIsWidened(const uint8_t* bytes, size_t length) const;
  // Replaces the file name; in the table's name arena when it has one, else
  // in memory of the record's own. widen: the text is ASCII name bytes,
  // taken as WidenedNameByte does.
  void StoreFileName(const void* text, size_t length, bool widen, TFolderTable* folders);
  void FreeFileName();
  // A folder entry known by its MS-DOS directory attribute alone: no
  // trailing slash, no data.
  bool MarkedFolderOnly() const;
  void ClearExtraRecords();

  // The folder: in link_, or in the extras block while there is one.
  const TFolderName* Folder() const { return hasExtras_ ? ExtrasFolder() : link_.folder; }
  const TFolderName* ExtrasFolder() const;
  // Puts a folder in place of the current one; takes over one hold on it.
  void TakeFolder(const TFolderName* folder);
  TEntryExtras& Extras();
  // Frees the extras block once it holds nothing.
  void TrimExtras();

  static constexpr uint8_t kFileOwned = 1;   // fileText_ is the record's own, freed with it
  static constexpr uint8_t kFileNarrow = 2;  // one byte a character (each below 0x100)
  // A file name of kLongName characters or more keeps its length in the
  // 4 bytes in front of its text.
  static constexpr uint16_t kLongName = 0xFFFF;

  uint16_t nameLength_ = 0;
  uint16_t fileLength_ = 0;  // characters of the file name, kLongName: see there
  bool hasExtras_ = false;   // link_ holds extras, not the folder
  uint8_t fileForm_ = 0;     // kFileOwned, kFileNarrow
  const void* fileText_ = nullptr;  // null for an empty file name
  union {
    const TFolderName* folder;  // null: the entry is in no folder
    TEntryExtras* extras;       // owned
  } link_{nullptr};
};

// True when the pattern matches the whole name; case is ignored. Stars,
// question marks and <set> classes; see the .cpp for the language.
bool MatchesPattern(const WideString& pattern, const WideString& name);

// The text of one of the component's numbered messages (176 to 207); empty
// for a number without a text.
ByteString ZipMessage(int id);

// The name of a compression method the ZIP format knows ("Deflate",
// "BZip2", "PPMd"...), whether or not this build decodes it; null for a
// number without one.
const char* CompressionMethodName(uint16_t method);

// ------------------------------------------------------------ extraction: errors and enumerations

// zlib reported a failure.
class EZLibError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};
// Raw inflate refused an entry's data (the text is "error").
class EZCompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};
// The system had no memory to give for the run (the text is "Not enough
// memory"): raised by UnZip in place of the allocator's own error, and when
// the inflater cannot have its state. Never a verdict on the archive.
class EOutOfMemory : public platform::Exception {
 public:
  EOutOfMemory() : platform::Exception("Not enough memory") {}
};

// What UnZip does when an entry's output file already exists.
enum TUZOverwriteMode : uint8_t {
  Prompt = 0,   // ask OnPromptForOverwrite, or the user through a message box
  Always = 1,   // replace it
  Never = 2,    // keep it
  ifNewer = 3,  // replace it when the entry's date-time is later
  ifOlder = 4,  // replace it when the entry's date-time is earlier
  ifDiff = 5,   // replace it when the two date-times differ
};

// Why an entry is not extracted (OnSkippingFile). Extraction produces
// srBadPassword, srNoOverwrite, srCreateError, srUnsafePath,
// srDataEndUnknown and srBadDecryptedData.
enum TSkipReason : uint8_t {
  srBadPassword = 0,        // the password check gave up
  srNoOverwrite = 1,        // the overwrite rule kept the existing file
  srFileOpenError = 2,      // not produced
  srCreateError = 3,        // the output file could not be created
  srExcludeList = 4,        // not produced
  srArchiveBitNotSet = 5,   // not produced
  srNoFileToFreshen = 6,    // not produced
  srSkippedInStartZip = 7,  // not produced
  srUnsafePath = 8,         // a folder on the output path below DestDir is a link, which is never entered;
                            // Retry walks the path again
  srDataEndUnknown = 9,     // a rebuilt entry without sizes: its data's end was not found (DataEnd says why)
  srBadDecryptedData = 10,  // an encrypted entry passed the password check and its decoded data then failed
                            // (CRC, AES code, inflating): damage, or the rare wrong password the check lets
                            // through; a caller that sees other entries fail the check can still blame the password
};

// How the part files of a split archive are named.
enum TBlockMode : uint8_t {
  bmStandard = 0,  // name.z01, name.z02, ..., name.zip
  bmClassic = 1,   // name.001, name.002, ..., the last one numbered too
};

// Which part of a split archive a name is asked for.
enum TSplitPartType : uint8_t {
  spFirst = 0,   // part 1
  spMiddle = 1,  // neither the first nor the last
  spLast = 2,    // the part holding the end record (also when it is part 1)
};

// What the component asks the system about the drive an archive lies on.
// Tests put a stand-in for a drive in place.
struct TDriveQueries {
  // True when the drive at root (a path's first three characters, upper
  // case, such as "A:\") holds removable media or is a CD-ROM drive.
  std::function<bool(const WideString& root)> IsRemovable;
  // The volume label of the drive at root; false when there is none to read.
  std::function<bool(const WideString& root, WideString& label)> VolumeLabel;
  // The system's own answers.
  static TDriveQueries System();
};

// A list of wide strings (patterns, path prefixes).
using TWideStringList = std::vector<WideString>;

// The processors the process may use, at most 8: how many threads UnZip
// decodes on unless told.
int DefaultWorkers();

// ------------------------------------------------------------ the component

class TZipExtractor : public TObject {
 public:
  // Event: asked what to assume when no end record is found. The component's
  // own IncompleteZipMode is passed; a value the handler sets stays there.
  using TIncompleteZip = std::function<void(TObject* Sender, TIncompleteZipMode& IncompleteMode)>;

  TZipExtractor();
  ~TZipExtractor() override;
  TZipExtractor(const TZipExtractor&) = delete;
  TZipExtractor& operator=(const TZipExtractor&) = delete;

  // ==================================================== catalogue side

  // ---- properties
  const WideString& ZipName() const { return zipName_; }
  // Records the path; reads nothing. A value ending in "?" asks for a file
  // first. The same path in other letter case changes nothing.
  void SetZipName(const WideString& value);
  // The archive named ZipName, opened by the caller (who checked what it
  // holds): from now on every read of the archive, the catalogue's, the
  // entries' and the decoding threads', goes through this open file, never
  // through the name again, nor any file beside it: an archive that spans
  // disks is refused (EBadZipFile). Setting ZipName forgets it.
  void SetZipFile(std::unique_ptr<platform::File> file);
  TZipSortMode SortMode() const { return sortMode_; }
  // Only stored: the view follows at the next read or ApplySortMode.
  void SetSortMode(TZipSortMode value) { sortMode_ = value; }
  TIncompleteZipMode IncompleteZipMode() const { return incompleteZipMode_; }
  void SetIncompleteZipMode(TIncompleteZipMode value) { incompleteZipMode_ = value; }
  bool KeepZipOpen() const { return keepZipOpen_; }
  void SetKeepZipOpen(bool value) { keepZipOpen_ = value; }
  TOEMConvert OEMConvert() const { return oemConvert_; }
  void SetOEMConvert(TOEMConvert value) { oemConvert_ = value; }
  bool DoProcessMessages() const { return doProcessMessages_; }
  void SetDoProcessMessages(bool value) { doProcessMessages_ = value; }
  bool FlushFilesOnClose() const { return flushFilesOnClose_; }
  void SetFlushFilesOnClose(bool value) { flushFilesOnClose_ = value; }

  // ---- events
  TIncompleteZip OnInCompleteZip;
  // Asked for disk NextDisk (from 1) of a set on removable media; FName
  // enters holding the path to open, and an empty FName cancels.
  using TGetNextDisk = std::function<void(TObject* Sender, int NextDisk, WideString& FName)>;
  TGetNextDisk OnGetNextDisk;
  // Asked for the path of part PartNum (from 1) of a split archive; FName
  // enters holding ZipNameStem and must leave holding the whole path.
  using TFileNameForSplitPartEvent =
      std::function<void(TObject* Sender, WideString& FName, int PartNum, TSplitPartType SplitType)>;
  TFileNameForSplitPartEvent OnFileNameForSplitPart;

  // The drive questions of disk sets (removable media, volume labels).
  void SetDriveQueries(TDriveQueries queries);

  // ---- operations
  // Makes sure the catalogue is read, retrying through OnInCompleteZip while
  // the archive is incomplete; releases the archive unless KeepZipOpen.
  void PrepareCatalogue();
  // Opens the archive when needed and reads the catalogue when there is none
  // or the file changed since it was read.
  void EnsureCatalogue();
  // Closes the archive unless KeepZipOpen.
  void ReleaseArchive();
  // Forgets the archive: stream, catalogue, end record and ZipName.
  void ClearCatalogue();
  // Finds the end record in the stream and reads the central directory.
  void ReadCatalogue(TStream& stream);
  // Rebuilds the sorted view in the given order; returns the mode.
  TZipSortMode ApplySortMode(TZipSortMode mode);

  // ---- catalogue
  int Count() const;
  // Index: position in the sorted view; EListError "Index %d is out of
  // range" outside 0 .. Count-1.
  WideString EntryFileName(int Index) const;
  WideString EntryPath(int Index) const;
  ByteString EntryComment(int Index);
  void SetEntryComment(int Index, const ByteString& comment);
  // The whole record at Index, for front ends that show more than the name.
  const TZipHeaderInfo& EntryInfo(int Index) const;
  ByteString ArchiveComment();
  void SetArchiveComment(const ByteString& comment);

  // ---- state, read-only
  const TEndCentral& EndRecord() const { return *endRecord_; }
  const WideString& ZipNameStem() const { return zipNameStem_; }
  bool RebuiltFromLocalHeaders() const { return rebuiltFromLocalHeaders_; }
  // Why the current catalogue was rebuilt; rrNone when it was not.
  TRebuildReason RebuildReason() const { return rebuiltFromLocalHeaders_ ? rebuildReason_ : rrNone; }
  // The distance by which the archive's offsets fall short of where its
  // records are in the file (bytes in front of it, offsets not adjusted);
  // every record read from the directory was moved by it.
  int64_t DirectoryShift() const { return directoryShift_; }
  int OpenDiskIndex() const { return openDiskIndex_; }
  int DiskCount() const { return diskCount_; }
  TDiskSetKind DiskSetKind() const { return diskSetKind_; }
  uint32_t CatalogueDate() const { return catalogueDate_; }
  bool ArchiveIsOpen() const { return archiveStream_ != nullptr; }

  // ==================================================== extraction side
  // UnZip, its published properties, its events and the decoding pipeline.
  // Code: zip/src/extraction/unzip.cpp.

  // ---- events
  using TStartUnzipInfo = std::function<void(TObject* Sender, int NumFiles, int64_t TotalBytes, bool& StopNow)>;
  using TStartUnZipEvent = std::function<void(TObject* Sender, int FileIndex, WideString& FName, bool& Skip)>;
  using TPromptForOverwrite =
      std::function<void(TObject* Sender, bool& OverWriteIt, int FileIndex, WideString& FName)>;
  using TSkippingFile =
      std::function<void(TObject* Sender, TSkipReason Reason, const WideString& FName, int FileIndex, bool& Retry)>;
  using TBadPassword = std::function<void(TObject* Sender, int FileIndex, ByteString& NewPassword)>;
  using TBadCRC = std::function<void(TObject* Sender, uint32_t CalcCRC, uint32_t StoredCRC, int FileIndex)>;
  using TFilePercentDone = std::function<void(TObject* Sender, int Percent)>;
  using TTotalPercentDone = std::function<void(TObject* Sender, int Percent)>;
  using TEndUnZipEvent = std::function<void(TObject* Sender, int FileIndex, const WideString& FName)>;
  using TUnZipComplete = std::function<void(TObject* Sender, int FileCount)>;
  using THandleMessageEvent = std::function<void(TObject* Sender, int MessageID, const ByteString& Msg1,
                                                 const ByteString& Msg2, uint32_t flags, int& Return)>;
  // Raised on the calling thread when an entry's file, decoded and proved
  // good, is about to take the place of whatever stands at FName (a file or
  // a link), after the overwrite rule allowed it and before anything there
  // changes: the one moment a caller can keep the old file elsewhere. Not
  // raised when nothing stands at FName, nor when testing. An exception
  // thrown by the handler ends the run with the old file untouched.
  using TReplacingFile = std::function<void(TObject* Sender, int FileIndex, const WideString& FName)>;
  // Raised on the calling thread where nothing stands at an entry's final
  // name FName as its file is about to be made: the handler may return that
  // file itself, new at FName and open for writing, or null for the
  // component's own way (a temporary name beside FName, moved over it once
  // the entry proved good). A file given here is under its final name
  // while it is written, an exception to the rule that only a good entry
  // shows: only a caller that has written down FName as its run's own, and
  // removes it should the run not finish (a killed run too), may give one.
  // The component deletes it when the entry fails. Unassigned (the
  // default, and zipextract), every file takes the temporary name.
  using TCreateAtFinalName =
      std::function<std::unique_ptr<platform::File>(TObject* Sender, int FileIndex, const WideString& FName)>;

  TStartUnzipInfo OnStartUnZipInfo;
  TStartUnZipEvent OnStartUnZip;
  TPromptForOverwrite OnPromptForOverwrite;
  TSkippingFile OnSkippingFile;
  TBadPassword OnBadPassword;
  TBadCRC OnBadCRC;
  TFilePercentDone OnFilePercentDone;
  TTotalPercentDone OnTotalPercentDone;
  TEndUnZipEvent OnEndUnZip;
  TUnZipComplete OnUnZipComplete;
  THandleMessageEvent OnHandleMessage;
  TReplacingFile OnReplacingFile;
  TCreateAtFinalName OnCreateAtFinalName;
  // While testing (TestOnly): each piece of a chosen entry's decoded data,
  // in order, as the decoder hands it on, before the entry's checks are
  // done (the entry's outcome follows through OnEndUnZip, OnBadCRC or
  // OnSkippingFile). Assigned, it keeps the run on the calling thread, as
  // one worker would.
  using TDecodedData = std::function<void(TObject* Sender, int FileIndex, const uint8_t* Data, size_t Count)>;
  TDecodedData OnDecodedData;
  // Raised with RestoreMetadata for a symbolic-link entry that is written as
  // a plain file holding its target instead (Target, as stored): a target
  // that would lead out of DestDir, or a system that makes no such links.
  using TLinkRefused =
      std::function<void(TObject* Sender, int FileIndex, const WideString& FName, const ByteString& Target)>;
  TLinkRefused OnLinkRefused;

  // ---- properties
  const WideString& DestDir() const { return destDir_; }
  // One trailing backslash is dropped: C:\Dest\ is kept as C:\Dest, C:\ as C:.
  void SetDestDir(const WideString& value);
  const WideString& RootDir() const { return rootDir_; }
  // Kept with a trailing backslash (empty stays empty), and made the only
  // item of RelativePathList.
  void SetRootDir(const WideString& value);
  // Stored-folder prefixes dropped from entries' folders, first match wins.
  TWideStringList& RelativePathList() { return relativePathList_; }
  bool RecreateDirs() const { return recreateDirs_; }
  void SetRecreateDirs(bool value) { recreateDirs_ = value; }
  TUZOverwriteMode OverwriteMode() const { return overwriteMode_; }
  void SetOverwriteMode(TUZOverwriteMode value) { overwriteMode_ = value; }
  // Patterns choosing entries when DoAll is off; emptied by every run.
  TWideStringList& FilesList() { return filesList_; }
  bool DoAll() const { return doAll_; }
  void SetDoAll(bool value) { doAll_ = value; }
  // Patterns leaving entries out that DoAll or FilesList chose; emptied by
  // every run.
  TWideStringList& ExcludeList() { return excludeList_; }
  bool RetainAttributes() const { return retainAttributes_; }
  void SetRetainAttributes(bool value) { retainAttributes_ = value; }
  // What the Unix and Windows peers keep, off unless asked for: the stored
  // Unix mode of each file and folder (never set-ID or sticky bits; an
  // entry without one gets 0666, a folder 0777, under the creation mask),
  // the times of the NTFS and extended-time extra fields before the DOS
  // time, folder times and modes set once their contents are in, and
  // symbolic-link entries made as links when their target stays inside
  // DestDir (OnLinkRefused otherwise). A file is private to its owner
  // until it is complete.
  bool RestoreMetadata() const { return restoreMetadata_; }
  void SetRestoreMetadata(bool value) { restoreMetadata_ = value; }
  // Temporary files that a killed run left beside final names (the pattern's
  // names) are removed from each folder this run writes into, when no live
  // run holds them; this run holds its own while they are pending. POSIX
  // only; off unless asked for (the setup's journal recovers its own).
  bool RemoveDeadTemporaries() const { return removeDeadTemporaries_; }
  void SetRemoveDeadTemporaries(bool value) { removeDeadTemporaries_ = value; }
  bool ReplaceReadOnly() const { return replaceReadOnly_; }
  void SetReplaceReadOnly(bool value) { replaceReadOnly_ = value; }
  TBlockMode BlockMode() const { return blockMode_; }
  void SetBlockMode(TBlockMode value) { blockMode_ = value; }
  // The component's version stamp: fixed, whatever is written.
  int ThisVersion() const { return 451; }
  void SetThisVersion(int) {}
  int ThisBuild() const { return 1; }
  void SetThisBuild(int) {}
  ByteString ThisReleaseLevel() const { return "Release"; }
  void SetThisReleaseLevel(const ByteString&) {}
  // The archive password: 8-bit characters, used as they are.
  const ByteString& Password() const { return password_; }
  void SetPassword(const ByteString& value) { password_ = value; }
  // Testing instead of extracting: every chosen entry is decoded and checked
  // as UnZip would, into a sink that keeps nothing. No folder or file is
  // created, replaced, timed or deleted, and the overwrite rule is not asked.
  bool TestOnly() const { return testOnly_; }
  void SetTestOnly(bool value) { testOnly_ = value; }
  // How many threads UnZip decodes on. With more than one, the entries
  // after the current one are decoded ahead while the calling thread still
  // raises every event in order; files, events and result are those of a
  // run on one thread. 1 decodes everything on the calling thread. Starts
  // as the number of processors, at most 8; values below 1 are taken as 1.
  int Workers() const { return workers_; }
  void SetWorkers(int value) { workers_ = value < 1 ? 1 : value; }
  // What those threads ask of the system (extraction/decode_ahead.h); null
  // (the default) takes the system's own answers.
  void SetWorkerSystem(std::shared_ptr<const TWorkerSystem> system) { workerSystem_ = std::move(system); }

  // Inside OnBadCRC: how the entry's decoded data compares in size with the
  // size the entry declares: 0 the same (only the CRC differs), 1 larger
  // (decoding stopped where it passed that size), -1 smaller.
  int DecodedSizeOrder() const { return decodedSizeOrder_; }
  // Inside OnSkippingFile with srCreateError: why the file could not be made,
  // in the system's words where it gave any (empty when nothing is known).
  const std::string& CreateErrorReason() const { return systemReason_; }
  // During UnZip, and after an UnZip that ended on an error: the index (in
  // the sorted view) of the entry in hand, from its first step to its last;
  // -1 between entries, before the first and after a run that finished.
  int EntryInHand() const { return entryInHand_; }

  // After UnZip, also one that ended on an error: the temporary names in
  // DestDir that could not be removed (a staging folder of this run whose
  // file something still held, or a dead run's that would not go). Empty
  // normally; a later run into the same destination tries them again.
  const std::vector<WideString>& LeftBehind() const { return leftBehind_; }

  // ---- operation
  // Extracts the chosen entries of ZipName into DestDir; returns the number
  // extracted (folders included when RecreateDirs is on).
  int UnZip();

 protected:
  // ---- hook points of the catalogue reader
  // Rebuilds the catalogue from the local headers of ArchiveStream; true
  // when at least the first header was found.
  virtual bool RecoverFromLocalHeaders();
  // Closes the open disk and opens disk n (counted from 1) of a disk set;
  // returns the new ArchiveStream.
  virtual TStream* OpenDisk(int n);
  // On a disk set, an entry whose local header is not where its record
  // says is reported with the disk it was looked for on.
  void CheckEntryStart(TStream& stream, const TZipHeaderInfo& entry);
  // The sizes of the parts of a split archive, in order; false (and none)
  // when the set is on removable disks, a handler names the parts or a
  // part cannot be opened.
  bool PartSizes(std::vector<uint64_t>& sizes) const;
  // Completes the matching record of a rebuilt catalogue from a central
  // record read after the scan; the record itself is dropped afterwards.
  virtual void MergeCentralRecord(TZipHeaderInfo& record);

  // ---- state shared with the extraction side
  TStream* ArchiveStream() const { return archiveStream_.get(); }
  TSortedZip* SortedView() const { return sortedView_; }
  TSortedZip* Catalogue() const { return catalogue_.get(); }

 private:
  void OpenArchiveStream();
  void CloseArchiveStream();
  void FreeCatalogue();
  void ReadCentralDirectory(TStream*& current);
  // Where the end record places the directory and the archive's start
  // (directoryShift_, archiveStart_), and the central offset to read from.
  void FindArchiveStart(TStream& stream);
  // Moves a directory record's local header offset by directoryShift_.
  void ShiftRecord(TZipHeaderInfo& record) const;
  void CheckIndex(int Index) const;
  TZipHeaderInfo& ItemAt(int Index) const;
  uint32_t StreamDate(TStream& stream) const;
  [[noreturn]] void RaiseBadZip();
  // The disk-set part of the catalogue reader and OpenDisk (disksets.cpp).
  TDiskSetKind KindOfDiskSet() const;
  WideString PartFileName(int n) const;
  WideString AskForDisk(int n, WideString fname);
  // The component's message routine: OnHandleMessage when assigned, else
  // the system's message box. The answer is the button chosen.
  int ShowMessage(int id, const ByteString& msg1, const ByteString& msg2, uint32_t flags);
  // The drive queries in use: the ones set, else the system's.
  TDriveQueries Drives() const;

  // catalogue-side state
  WideString zipName_;
  WideString zipNameStem_;
  WideString givenZipName_;  // the name as set: the last part of a split archive
  TZipSortMode sortMode_ = ByNone;
  TIncompleteZipMode incompleteZipMode_ = izAssumeMulti;
  bool keepZipOpen_ = false;
  TOEMConvert oemConvert_ = oemFlexible;
  bool doProcessMessages_ = true;
  bool flushFilesOnClose_ = false;
  std::unique_ptr<TStream> archiveStream_;
  std::unique_ptr<platform::File> zipFile_;  // SetZipFile's
  std::unique_ptr<TSortedZip> catalogue_;
  TSortedZip* sortedView_ = nullptr;  // the catalogue itself, or ownedView_
  std::unique_ptr<TSortedZip> ownedView_;
  std::unique_ptr<TEndCentral> endRecord_;
  uint32_t catalogueDate_ = 0;  // DOS date-time of the archive file; 0: none
  bool rebuiltFromLocalHeaders_ = false;
  bool endRecordFound_ = false;  // the last read found an end record (or its configuration file)
  int64_t scanShift_ = 0;        // distance by which the directory's offsets fall short, after a scan
  int64_t directoryShift_ = 0;   // the same, shown by a central record where the end record places the directory
  int64_t archiveStart_ = 0;     // where the end record places the archive's first byte; 0: unknown
  TRebuildReason rebuildReason_ = rrNone;
  int openDiskIndex_ = 0;
  int diskCount_ = 1;
  TDiskSetKind diskSetKind_ = dskNone;
  std::unique_ptr<TDriveQueries> driveQueries_;

  // ==================================================== extraction-side state
  friend class TUnzipRun;
  WideString destDir_;
  WideString rootDir_;
  TWideStringList relativePathList_;
  bool recreateDirs_ = false;
  TUZOverwriteMode overwriteMode_ = Prompt;
  TWideStringList filesList_;
  TWideStringList excludeList_;
  bool doAll_ = false;
  bool retainAttributes_ = true;
  bool replaceReadOnly_ = false;
  TBlockMode blockMode_ = bmStandard;
  ByteString password_;
  bool testOnly_ = false;
  int workers_ = DefaultWorkers();
  std::shared_ptr<const TWorkerSystem> workerSystem_;
  bool restoreMetadata_ = false;
  bool removeDeadTemporaries_ = false;
  int decodedSizeOrder_ = 0;
  std::string systemReason_;
  int entryInHand_ = -1;
  std::vector<WideString> leftBehind_;
};

// Removes the temporary files of entries still being written. An entry is
// written under a temporary name and gets its own name only once it proved
// good; a handler that ends the process from inside UnZip (the installer's
// Cancel) calls this first, so that nothing half-written stays behind.
// Until the next UnZip begins, no output file can be created any more: a
// worker thread still decoding ahead cannot leave one behind either.
void DiscardPendingOutput();

}  // namespace zipcomp
