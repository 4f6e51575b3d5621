// What an entry carries beyond its data and DOS time, read from its record
// and extra fields: the Unix mode, exact times, a link that stays inside.
#include "extraction/entry_metadata.h"

#include "base/lereader.h"

namespace zipcomp {
namespace entrymeta {

namespace {

constexpr uint16_t kHostUnix = 3;
constexpr uint32_t kTypeMask = 0170000, kTypeLink = 0120000;
constexpr uint16_t kExtendedTimeTag = 0x5455;
constexpr uint16_t kNtfsTag = 0x000A;
// From 1601-01-01 to 1970-01-01 in 100-ns units.
constexpr int64_t kNtfsTo1970 = 116444736000000000LL;
constexpr int64_t kUnitsPerSecond = 10000000;

bool HasUnixMode(const TZipHeaderInfo& entry) {
  return (entry.MadeByVersion >> 8) == kHostUnix && (entry.ExternalAttributes >> 16) != 0;
}

// The times of the first NTFS field and of the first extended-time field.
void ReadTimes(const uint8_t* data, size_t length, platform::FileTimes& ntfs, platform::FileTimes& extended) {
  const LeReader field(data, length);
  size_t at = 0;
  while (field.Has(at, 4)) {
    const uint16_t tag = field.U16(at), size = field.U16(at + 2);
    const size_t body = at + 4;
    if (!field.Has(body, size)) break;
    if (tag == kNtfsTag && !ntfs.hasModified) {
      // Four reserved bytes, then attributes of a tag and a size; tag 1
      // holds the last-write, last-access and creation times.
      size_t a = body + 4;
      while (a + 4 <= body + size) {
        const uint16_t attribute = field.U16(a), attributeSize = field.U16(a + 2);
        if (a + 4 + attributeSize > body + size) break;
        if (attribute == 1 && attributeSize >= 16) {
          const uint64_t modified = field.U64(a + 4), accessed = field.U64(a + 12);
          // Times outside what the system can hold are left out.
          if (modified != 0 && modified < static_cast<uint64_t>(INT64_MAX)) {
            ntfs.hasModified = true;
            ntfs.modified = static_cast<int64_t>(modified) - kNtfsTo1970;
          }
          if (accessed != 0 && accessed < static_cast<uint64_t>(INT64_MAX)) {
            ntfs.hasAccessed = true;
            ntfs.accessed = static_cast<int64_t>(accessed) - kNtfsTo1970;
          }
          break;
        }
        a += 4 + attributeSize;
      }
    } else if (tag == kExtendedTimeTag && !extended.hasModified && size >= 1) {
      // A flags byte, then the times it announces, 4-byte signed seconds:
      // last write, last access (creation is not used).
      const uint8_t flags = field.U8(body);
      size_t t = body + 1;
      if ((flags & 1) && t + 4 <= body + size) {
        extended.hasModified = true;
        extended.modified = int64_t{static_cast<int32_t>(field.U32(t))} * kUnitsPerSecond;
        t += 4;
      }
      if ((flags & 2) && t + 4 <= body + size) {
        extended.hasAccessed = true;
        extended.accessed = int64_t{static_cast<int32_t>(field.U32(t))} * kUnitsPerSecond;
      }
    }
    at = body + size;
  }
}

}  // namespace

bool IsUnixLink(const TZipHeaderInfo& entry) {
  return HasUnixMode(entry) && ((entry.ExternalAttributes >> 16) & kTypeMask) == kTypeLink;
}

TEntryMetadata ForEntry(const TZipHeaderInfo& entry, bool folder, const uint8_t* localExtra, size_t length,
                        uint32_t creationMask) {
  TEntryMetadata m;
  if (HasUnixMode(entry)) {
    m.isLink = IsUnixLink(entry);
    m.mode = static_cast<int>((entry.ExternalAttributes >> 16) & 0777);
  } else {
    m.mode = static_cast<int>((folder ? 0777u : 0666u) & ~creationMask);
    // A file marked read-only elsewhere is read-only here too.
    if (!folder && (entry.ExternalAttributes & platform::kAttrReadOnly)) m.mode &= ~0222;
  }
  m.times = ExactTimes(localExtra, length);
  return m;
}

platform::FileTimes ExactTimes(const uint8_t* localExtra, size_t length) {
  platform::FileTimes ntfs, extended;
  if (localExtra != nullptr) ReadTimes(localExtra, length, ntfs, extended);
  return ntfs.hasModified ? ntfs : extended;
}

bool LinkStaysInside(const platform::WideString& destDir, const platform::WideString& linkPath,
                     const std::string& target) {
  WideString base = destDir;
  if (!base.empty() && base.back() != u'\\') base.push_back(u'\\');
  if (base.empty() || linkPath.size() <= base.size() || linkPath.compare(0, base.size(), base) != 0) return false;
  // How deep below destDir the link's folder lies.
  int depth = 0;
  for (size_t i = base.size(); i < linkPath.size(); ++i)
    if (linkPath[i] == u'\\') ++depth;
  if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos) return false;
  bool climbing = true;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    const std::string part = target.substr(start, end - start);
    if (part == "..") {
      // A ".." after a name would climb out of wherever that name leads.
      if (!climbing || --depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      climbing = false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace entrymeta
}  // namespace zipcomp
