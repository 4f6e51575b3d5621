// The record of one archive entry (TZipHeaderInfo) and the values it
// holds: the extra blocks the component understands, how names are decoded
// and what a rebuilt catalogue knows of where an entry's data ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "zipextractor/base.h"

namespace zipcomp {

class TStream;
class TFolderTable;
class TEntryStorage;

// How entry names without the UTF-8 flag are decoded.
enum TOEMConvert : uint8_t {
  oemNever = 0,     // always as UTF-8
  oemFlexible = 1,  // through the OEM code page when that round-trips, else UTF-8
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
  // Where the central record's extra field starts in the archive: after the
  // record's fixed part and name, counted as CentralHeaderOffset is; 0 when
  // the record was read without an extra field.
  uint64_t ExtraFieldPosition() const;

  // ---- plain fields, as read from the archive (widest first, so that
  // they pack without holes)
  uint64_t CentralHeaderOffset = 0;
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
  friend class TEntryStorage;

  bool ReadCentralImpl(TStream*& stream, const NextDiskFunc* nextDisk, bool skipTail, bool keepComment,
                       TFolderTable* folders);
  bool ReadExtra(TStream& stream, uint16_t length, TFolderTable* folders);
  bool ParseExtra(const uint8_t* data, size_t length, TFolderTable* folders);
  void SetNameFromHeader(const uint8_t* bytes, size_t length, TFolderTable* folders);
  void SetNameParts(const char16_t* name, size_t length, TFolderTable* folders);
  // A folder entry known by its MS-DOS directory attribute alone: no
  // trailing slash, no data.
  bool MarkedFolderOnly() const;
  void ClearExtraRecords();
  // The file name, the folder and the extras block, kept in the bytes below
  // in a form only the catalogue's code knows (catalogue/entry_storage.h).
  TEntryStorage& Storage();
  const TEntryStorage& Storage() const;

  uint16_t nameLength_ = 0;
  alignas(uint16_t) unsigned char storage_[4 + 2 * sizeof(void*)];
};

}  // namespace zipcomp
