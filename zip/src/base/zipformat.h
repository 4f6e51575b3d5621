// The ZIP format as this component reads it: every signature, record size,
// field offset and flag in one place. Records are read whole into a buffer
// and their fields taken through LeReader (lereader.h) at these offsets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipcomp {
namespace zipformat {

// Record signatures: 32-bit little-endian values, "PK" and two digits.
constexpr uint32_t kLocalHeaderSignature = 0x04034B50u;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50u;
constexpr uint32_t kEndSignature = 0x06054B50u;
constexpr uint32_t kZip64EndSignature = 0x06064B50u;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50u;

// Escape values: the real value is in a ZIP64 record.
constexpr uint32_t kEscape32 = 0xFFFFFFFFu;
constexpr uint16_t kEscape16 = 0xFFFF;

// Sets a record's value through its narrow field: the value itself when it
// lies below the escape, else the escape, with the value stored in the ZIP64
// record's field that zip64Field() hands out (making that record when
// needed).
template <typename Narrow, typename Value, typename ZipField>
void StoreEscaped(Narrow& field, Value value, ZipField zip64Field) {
  constexpr Narrow kEscape = static_cast<Narrow>(~Narrow{0});
  static_assert(kEscape == kEscape16 || kEscape == kEscape32, "a 16-bit or 32-bit field");
  if (value >= kEscape) {
    zip64Field() = value;
    field = kEscape;
  } else {
    field = static_cast<Narrow>(value);
  }
}

// Central-directory record: 46 bytes, then name, extra field, comment.
namespace central {
constexpr size_t kSize = 46;
constexpr size_t kSignature = 0;
constexpr size_t kMadeBy = 4;
constexpr size_t kNeeded = 6;
constexpr size_t kFlags = 8;
constexpr size_t kMethod = 10;
constexpr size_t kDateTime = 12;  // time, then date: one 32-bit DOS date-time
constexpr size_t kCrc32 = 16;
constexpr size_t kCompressedSize = 20;
constexpr size_t kUncompressedSize = 24;
constexpr size_t kNameLength = 28;
constexpr size_t kExtraLength = 30;
constexpr size_t kCommentLength = 32;
constexpr size_t kStartDisk = 34;
constexpr size_t kInternalAttributes = 36;
constexpr size_t kExternalAttributes = 38;
constexpr size_t kLocalHeaderOffset = 42;
}  // namespace central

// Local file header: 30 bytes, then name and extra field; the data follows.
namespace local {
constexpr size_t kSize = 30;
constexpr size_t kSignature = 0;
constexpr size_t kNeeded = 4;
constexpr size_t kFlags = 6;
constexpr size_t kMethod = 8;
constexpr size_t kDateTime = 10;
constexpr size_t kCrc32 = 14;
constexpr size_t kCompressedSize = 18;
constexpr size_t kUncompressedSize = 22;
constexpr size_t kNameLength = 26;
constexpr size_t kExtraLength = 28;
// Taken as the length of a data descriptor after an entry's data: signature,
// CRC-32 and the two sizes.
constexpr size_t kDataDescriptorSize = 16;
}  // namespace local

// End-of-central-directory record: 22 bytes, then the archive comment.
namespace end {
constexpr size_t kSize = 22;
constexpr size_t kSignature = 0;
constexpr size_t kThisDisk = 4;
constexpr size_t kCentralStartDisk = 6;
constexpr size_t kEntriesThisDisk = 8;
constexpr size_t kTotalEntries = 10;
constexpr size_t kCentralSize = 12;
constexpr size_t kCentralOffset = 16;
constexpr size_t kCommentLength = 20;
constexpr size_t kMaxCommentLength = 65535;
// The end record lies within this many bytes of the end of the file.
constexpr size_t kSearchWindow = kMaxCommentLength + kSize;
}  // namespace end

// ZIP64 end-of-central-directory locator: 20 bytes, right before the end record.
namespace locator {
constexpr size_t kSize = 20;
constexpr size_t kSignature = 0;
constexpr size_t kEndDisk = 4;
constexpr size_t kEndOffset = 8;
constexpr size_t kTotalDisks = 16;
}  // namespace locator

// ZIP64 end-of-central-directory record: the first 56 bytes are read.
namespace zip64end {
constexpr size_t kSize = 56;
constexpr size_t kSignature = 0;
constexpr size_t kRecordSize = 4;
constexpr size_t kMadeBy = 12;
constexpr size_t kNeeded = 14;
constexpr size_t kThisDisk = 16;
constexpr size_t kCentralStartDisk = 20;
constexpr size_t kEntriesThisDisk = 24;
constexpr size_t kTotalEntries = 32;
constexpr size_t kCentralSize = 40;
constexpr size_t kCentralOffset = 48;
}  // namespace zip64end

// Extra field: blocks of a 16-bit tag, a 16-bit data size and the data.
namespace extra {
constexpr size_t kBlockHeaderSize = 4;
constexpr uint16_t kZip64Tag = 0x0001;
constexpr uint16_t kAesTag = 0x9901;
constexpr uint16_t kUnicodePathTag = 0x7075;
// AES block data: vendor version (2), vendor id (2), strength (1), method (2).
constexpr size_t kAesDataSize = 7;
constexpr size_t kAesVendorVersion = 0;
constexpr size_t kAesVendorId = 2;
constexpr size_t kAesStrength = 4;
constexpr size_t kAesMethod = 5;
// Unicode path block data: version (1), CRC-32 of the header name (4), UTF-8 name.
constexpr size_t kUnicodePathHeaderSize = 5;
constexpr size_t kUnicodePathVersion = 0;
constexpr size_t kUnicodePathCrc = 1;
}  // namespace extra

// General purpose flag bits.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;

// The compression methods the component decodes itself. The others come
// from the legacy decoders (decoding/legacy.h) or registered decoders.
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodDeflate64 = 9;
// The compression method of an AES-encrypted entry; its real method is in
// the AES block.
constexpr uint16_t kMethodAes = 99;

// Host codes whose bits cover 0x0B (in the high byte of "version made by")
// never carry OEM names.
constexpr uint16_t kHostNoOemMask = 0x0B00;
// Host codes (the high byte of "version made by") whose external attributes
// hold MS-DOS attributes in their low byte.
constexpr uint8_t kHostMsDos = 0;
constexpr uint8_t kHostNtfs = 10;
constexpr uint8_t kHostVfat = 14;
// The MS-DOS directory attribute.
constexpr uint32_t kDosAttrDirectory = 0x10;

}  // namespace zipformat
}  // namespace zipcomp
