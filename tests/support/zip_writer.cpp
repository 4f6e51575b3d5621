/*
 * Serialises ZIP archives into a byte vector through little-endian append helpers. The entry
 * helpers fill in method, CRC and sizes; Build then writes the collected entries and end records
 * and notes in the layout where each part landed. The local pass has to run first, because central
 * records quote the offsets it noted, and the end records in turn quote the central directory's
 * start and size. An override changes only the field written, while the bytes it describes stay as
 * they are, so header and content can be made to disagree.
 */
#include "zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

uint32_t Crc32(const Bytes& data) {
  // For a null buffer zlib returns the initial value, so empty data has CRC 0.
  return static_cast<uint32_t>(crc32(0L, data.empty() ? Z_NULL : data.data(), static_cast<uInt>(data.size())));
}

Bytes DeflateRaw(const Bytes& data) {
  z_stream z{};
  // Negative window bits select raw Deflate with a 32 KB window, which is the form ZIP entries
  // hold.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // The bound leaves room for the whole result, so one Z_FINISH call has to reach the end of the
  // stream; any other outcome is treated as an error.
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  // Years count from 1980 and seconds are stored in pairs, so an odd second is rounded down. For
  // 2020-05-01 12:00:00 the date is 40 << 9 | 5 << 5 | 1 = 0x50A1 and the time is 12 << 11 =
  // 0x6000, together 0x50A16000.
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (month << 5) | day;
  const uint32_t time = (static_cast<uint32_t>(hour) << 11) | (minute << 5) | (second / 2);
  return (date << 16) | time;
}

void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
void Put64(Bytes& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
// Patches overwrite bytes that are already there; at() throws for a position past the end instead
// of growing the data.
void Patch16(Bytes& data, size_t at, uint16_t v) {
  data.at(at) = static_cast<uint8_t>(v);
  data.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void Patch32(Bytes& data, size_t at, uint32_t v) {
  Patch16(data, at, static_cast<uint16_t>(v));
  Patch16(data, at + 2, static_cast<uint16_t>(v >> 16));
}
void Patch64(Bytes& data, size_t at, uint64_t v) {
  Patch32(data, at, static_cast<uint32_t>(v));
  Patch32(data, at + 4, static_cast<uint32_t>(v >> 32));
}

Bytes ExtraBlock(uint16_t tag, const Bytes& data) {
  Bytes out;
  Put16(out, tag);
  // The size counts the data without the four header bytes and has 16 bits, so data must stay
  // within 65535 bytes.
  Put16(out, static_cast<uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes Zip64Block(std::optional<uint64_t> uncompressed, std::optional<uint64_t> compressed,
                 std::optional<uint64_t> localOffset, std::optional<uint32_t> startDisk) {
  Bytes data;
  // The values carry no tags of their own; a reader tells from the escaped header fields which
  // ones are present. With only the offset set, the block is 4 + 8 = 12 bytes.
  if (uncompressed) Put64(data, *uncompressed);
  if (compressed) Put64(data, *compressed);
  if (localOffset) Put64(data, *localOffset);
  if (startDisk) Put32(data, *startDisk);
  return ExtraBlock(0x0001, data);
}

Bytes AesBlock(uint16_t vendorVersion, uint8_t strength, uint16_t method) {
  Bytes data;
  Put16(data, vendorVersion);
  data.push_back('A');
  data.push_back('E');
  data.push_back(strength);
  Put16(data, method);
  return ExtraBlock(0x9901, data);
}

Bytes UnicodePathBlock(uint32_t headerNameCrc, const std::string& utf8Name) {
  Bytes data;
  data.push_back(1);
  Put32(data, headerNameCrc);
  data.insert(data.end(), utf8Name.begin(), utf8Name.end());
  return ExtraBlock(0x7075, data);
}

Entry Stored(const std::string& name, const Bytes& plain) {
  Entry e;
  e.name = name;
  e.data = plain;
  e.method = 0;
  e.crc = Crc32(plain);
  e.uncompressedSize = plain.size();
  return e;
}

Entry Stored(const std::string& name, const std::string& plain) { return Stored(name, ToBytes(plain)); }

Entry Deflated(const std::string& name, const Bytes& plain) {
  // Starting from a stored entry keeps the CRC and uncompressed size of the plain bytes; only the
  // method and the data are replaced.
  Entry e = Stored(name, plain);
  e.method = 8;
  e.data = DeflateRaw(plain);
  return e;
}

// CRC and size are taken as given and not compared with the payload, so they may contradict it on
// purpose.
Entry Raw(const std::string& name, uint16_t method, const Bytes& payload, uint32_t crc, uint64_t uncompressedSize) {
  Entry e;
  e.name = name;
  e.method = method;
  e.data = payload;
  e.crc = crc;
  e.uncompressedSize = uncompressedSize;
  return e;
}

Entry Folder(const std::string& name) {
  Entry e = Stored(name, Bytes());
  // The MS-DOS directory attribute replaces the default 0x20. The name is used as given, without
  // adding a slash.
  e.externalAttributes = 0x10;
  return e;
}

namespace {

// Sizes and offsets that do not fit become the ZIP64 escape value: 0x100000000 is written as
// 0xFFFFFFFF, not as 0.
uint32_t Field32(uint64_t v) { return v >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

}  // namespace

Bytes ZipBuilder::Build() {
  // Offsets count from the start of the output, prefix included: after a 10-byte prefix the first
  // local header is at 10. The layout starts empty and the entries are kept, so Build can be
  // called again.
  Bytes out = prefix_;
  layout_ = Layout();

  for (Entry& e : entries_) {
    // Noted before a central-only entry is skipped, so that indexes stay in step with the entries.
    // Such an entry's central record points at whatever is written next.
    layout_.localOffsets.push_back(out.size());
    if (e.centralOnly) continue;
    const uint16_t flags = static_cast<uint16_t>(e.flags | (e.dataDescriptor ? 0x0008 : 0));
    const bool sizesInHeader = !e.dataDescriptor || e.localSizesToo;
    Put32(out, e.localSignature.value_or(0x04034B50u));
    Put16(out, e.needed);
    Put16(out, flags);
    Put16(out, e.method);
    Put32(out, e.dosDateTime);
    Put32(out, sizesInHeader ? e.crc : 0);
    Put32(out, e.localCompressedField.value_or(sizesInHeader ? Field32(e.data.size()) : 0));
    Put32(out, e.localUncompressedField.value_or(sizesInHeader ? Field32(e.uncompressedSize) : 0));
    Put16(out, static_cast<uint16_t>(e.name.size()));
    Put16(out, static_cast<uint16_t>(e.localExtra.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.localExtra.begin(), e.localExtra.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
    if (e.dataDescriptor) {
      if (e.descriptorSignature) Put32(out, 0x08074B50u);
      Put32(out, e.crc);
      if (e.descriptorZip64) {
        Put64(out, e.data.size());
        Put64(out, e.uncompressedSize);
      } else {
        // Four-byte sizes are clamped to the escape value, whereas the ZIP64 form above holds them
        // in full.
        Put32(out, Field32(e.data.size()));
        Put32(out, Field32(e.uncompressedSize));
      }
    }
  }

  std::vector<size_t> order;
  if (centralOrder_) {
    order = *centralOrder_;
  } else {
    for (size_t i = 0; i < entries_.size(); ++i) order.push_back(i);
  }
  // An entry left out of the order keeps central offset 0, and for a repeated index the last
  // record's offset remains.
  layout_.centralOffsets.assign(entries_.size(), 0);
  layout_.centralStart = out.size();
  for (size_t index : order) {
    // An index beyond the entries throws here, before it is used on the offset vectors.
    const Entry& e = entries_.at(index);
    layout_.centralOffsets[index] = out.size();
    Bytes extra = e.centralExtra;
    const uint64_t localOffset = layout_.localOffsets[index];
    if (e.zip64) {
      const Bytes block = Zip64Block(e.uncompressedSize, static_cast<uint64_t>(e.data.size()), localOffset, std::nullopt);
      // The block goes in front of the caller's extra data, in a copy, so the entry itself does
      // not gain another block with each Build.
      extra.insert(extra.begin(), block.begin(), block.end());
    }
    const uint16_t flags = static_cast<uint16_t>(e.flags | (e.dataDescriptor ? 0x0008 : 0));
    Put32(out, e.centralSignature.value_or(0x02014B50u));
    Put16(out, e.madeBy);
    Put16(out, e.needed);
    Put16(out, flags);
    Put16(out, e.method);
    Put32(out, e.dosDateTime);
    Put32(out, e.crc);
    Put32(out, e.centralCompressedField.value_or(e.zip64 ? 0xFFFFFFFFu : Field32(e.data.size())));
    Put32(out, e.centralUncompressedField.value_or(e.zip64 ? 0xFFFFFFFFu : Field32(e.uncompressedSize)));
    Put16(out, e.centralNameLengthField.value_or(static_cast<uint16_t>(e.name.size())));
    Put16(out, e.centralExtraLengthField.value_or(static_cast<uint16_t>(extra.size())));
    Put16(out, e.centralCommentLengthField.value_or(static_cast<uint16_t>(e.comment.size())));
    Put16(out, e.startDisk);
    Put16(out, e.internalAttributes);
    Put32(out, e.externalAttributes);
    Put32(out, e.centralOffsetField.value_or(e.zip64 ? 0xFFFFFFFFu : Field32(localOffset)));
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), e.comment.begin(), e.comment.end());
  }
  layout_.centralSize = out.size() - layout_.centralStart;

  // Counts the central records, not the entries added: an order of {0, 0} gives 2 even for a
  // single entry.
  const uint64_t count = order.size();
  if (end_.zip64) {
    layout_.zip64EndOffset = out.size();
    Put32(out, 0x06064B50u);
    // The size leaves out the signature and the size field itself: 4 bytes of versions, 8 of disk
    // numbers and 32 for the four 8-byte values make 44.
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, end_.zip64ThisDisk.value_or(0));
    Put32(out, end_.zip64CentralStartDisk.value_or(0));
    Put64(out, end_.zip64TotalEntries.value_or(count));
    Put64(out, end_.zip64TotalEntries.value_or(count));
    Put64(out, layout_.centralSize);
    Put64(out, end_.zip64CentralOffset.value_or(layout_.centralStart));
    layout_.locatorOffset = out.size();
    Put32(out, 0x07064B50u);
    Put32(out, 0);
    Put64(out, end_.locatorOffsetField.value_or(layout_.zip64EndOffset));
    Put32(out, 1);
  }
  if (!end_.omitEndRecord) {
    layout_.endOffset = out.size();
    // Without ZIP64 a count above 65535 is clamped rather than cut to its low bits, so 70000
    // becomes 0xFFFF and not 4464.
    const uint16_t count16 = end_.zip64 ? 0xFFFF : static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count);
    Put32(out, 0x06054B50u);
    Put16(out, end_.thisDisk.value_or(end_.zip64 ? 0xFFFF : 0));
    Put16(out, end_.centralStartDisk.value_or(end_.zip64 ? 0xFFFF : 0));
    Put16(out, end_.entriesThisDisk.value_or(count16));
    Put16(out, end_.totalEntries.value_or(count16));
    Put32(out, end_.centralSize.value_or(Field32(layout_.centralSize)));
    Put32(out, end_.centralOffset.value_or(end_.zip64 ? 0xFFFFFFFFu : Field32(layout_.centralStart)));
    Put16(out, end_.commentLengthField.value_or(static_cast<uint16_t>(end_.comment.size())));
    out.insert(out.end(), end_.comment.begin(), end_.comment.end());
  }
  // The trailer is written even when the end record and its comment are left out.
  out.insert(out.end(), end_.trailer.begin(), end_.trailer.end());
  return out;
}

}  // namespace ziptest
