// A small ZIP writer for tests: builds archives in memory, record by record,
// with every field open to override, so that a test can make exactly the
// archive it needs, well-formed or broken in one chosen way.
//
//   ziptest::ZipBuilder zip;
//   zip.Add(ziptest::Stored("docs/readme.txt", "hello"));
//   zip.Add(ziptest::Deflated("big.bin", bytes));
//   ziptest::Bytes archive = zip.Build();
//   ziptest::Layout where = zip.LastLayout();   // offsets of what was written
//
// Entries are written in the order added (local header, data, optional data
// descriptor), then the central directory in `centralOrder` (default: the
// same), then optional ZIP64 end record and locator, the end record, its
// comment and any trailer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s);
uint32_t Crc32(const Bytes& data);
// Raw Deflate (no zlib header), level 9.
Bytes DeflateRaw(const Bytes& data);
// A DOS date-time (time in the low half, date in the high half).
uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);

// Little-endian appends and patches.
void Put16(Bytes& out, uint16_t v);
void Put32(Bytes& out, uint32_t v);
void Put64(Bytes& out, uint64_t v);
void Patch16(Bytes& data, size_t at, uint16_t v);
void Patch32(Bytes& data, size_t at, uint32_t v);
void Patch64(Bytes& data, size_t at, uint64_t v);

// Extra blocks: tag, 16-bit size, data.
Bytes ExtraBlock(uint16_t tag, const Bytes& data);
// ZIP64 block with the given values, in the format's order, each only when set.
Bytes Zip64Block(std::optional<uint64_t> uncompressed, std::optional<uint64_t> compressed,
                 std::optional<uint64_t> localOffset, std::optional<uint32_t> startDisk);
// AES block: vendor version, "AE", strength code, real method.
Bytes AesBlock(uint16_t vendorVersion, uint8_t strength, uint16_t method);
// Unicode path block: version 1, CRC-32 of the header name, UTF-8 name.
Bytes UnicodePathBlock(uint32_t headerNameCrc, const std::string& utf8Name);

struct Entry {
  std::string name;  // bytes as stored in the headers
  Bytes data;        // the bytes stored after the local header, as they are
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t madeBy = 20;  // host 0 (MS-DOS), version 2.0
  uint16_t needed = 20;
  uint32_t dosDateTime = 0x50A16000;  // 2020-05-01 12:00:00
  uint32_t crc = 0;                   // set by the helpers from the plain bytes
  uint64_t uncompressedSize = 0;      // set by the helpers
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0x20;
  uint16_t startDisk = 0;
  Bytes localExtra;
  Bytes centralExtra;
  std::string comment;

  // Write a data descriptor (signature, CRC, sizes) after the data and set
  // flag bit 3; the local header then carries zeros unless localSizesToo.
  bool dataDescriptor = false;
  bool localSizesToo = false;
  // The descriptor's form: without its signature, and with 8-byte sizes.
  bool descriptorSignature = true;
  bool descriptorZip64 = false;
  // Escape the central record's sizes and offset to 0xFFFFFFFF and append a
  // ZIP64 block with the real values (in the central extra field).
  bool zip64 = false;
  // Leave out the local header and data (a central record only).
  bool centralOnly = false;

  // Overrides of what the writer would put in the fields.
  std::optional<uint32_t> centralCompressedField, centralUncompressedField;
  std::optional<uint32_t> localCompressedField, localUncompressedField;
  std::optional<uint32_t> centralOffsetField;
  std::optional<uint16_t> centralNameLengthField, centralExtraLengthField, centralCommentLengthField;
  std::optional<uint32_t> centralSignature, localSignature;
};

// A stored entry holding the given bytes.
Entry Stored(const std::string& name, const Bytes& plain);
Entry Stored(const std::string& name, const std::string& plain);
// A deflated entry of the given plain bytes.
Entry Deflated(const std::string& name, const Bytes& plain);
// An entry with a raw payload already in its stored form (any method).
Entry Raw(const std::string& name, uint16_t method, const Bytes& payload, uint32_t crc, uint64_t uncompressedSize);
// A folder entry (the name should end in "/").
Entry Folder(const std::string& name);

struct End {
  std::optional<uint16_t> thisDisk, centralStartDisk, entriesThisDisk, totalEntries;
  std::optional<uint32_t> centralSize, centralOffset;
  std::string comment;
  std::optional<uint16_t> commentLengthField;
  // Write a ZIP64 end record and locator; the end record's fields then hold
  // the escape values unless overridden above.
  bool zip64 = false;
  std::optional<uint64_t> zip64TotalEntries, zip64CentralOffset;
  std::optional<uint32_t> zip64ThisDisk, zip64CentralStartDisk;
  std::optional<uint64_t> locatorOffsetField;  // where the locator says the ZIP64 end record is
  bool omitEndRecord = false;
  Bytes trailer;  // bytes after the end record and its comment
};

// Where things landed in the last archive built.
struct Layout {
  std::vector<uint64_t> localOffsets;    // per entry, in the order added
  std::vector<uint64_t> centralOffsets;  // per entry, in the order added
  uint64_t centralStart = 0, centralSize = 0;
  uint64_t zip64EndOffset = 0, locatorOffset = 0, endOffset = 0;
};

class ZipBuilder {
 public:
  ZipBuilder& Prefix(const Bytes& bytes) {
    prefix_ = bytes;
    return *this;
  }
  ZipBuilder& Add(const Entry& entry) {
    entries_.push_back(entry);
    return *this;
  }
  // Central records in this order of entry indexes (entries left out get no
  // central record; an index may repeat).
  ZipBuilder& CentralOrder(const std::vector<size_t>& order) {
    centralOrder_ = order;
    return *this;
  }
  End& EndRecord() { return end_; }

  Bytes Build();
  const Layout& LastLayout() const { return layout_; }

 private:
  Bytes prefix_;
  std::vector<Entry> entries_;
  std::optional<std::vector<size_t>> centralOrder_;
  End end_;
  Layout layout_;
};

}  // namespace ziptest
