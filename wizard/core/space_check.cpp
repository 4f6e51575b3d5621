// The space a run needs on the volume: the payload's files in allocation
// units, less those the overwrite rule keeps, plus the older files replaced.
#include "wizard/space_check.h"

#include <string>

#include "wizard/text_rules.h"

namespace wizard {

namespace {

// A stored path the overwrite rule would meet at folder + path: relative,
// no drive, no step up. Anything else is counted whole, never credited.
bool IsPlainRelativePath(const WideString& path) {
  if (path.empty() || path[0] == u'\\' || path[0] == u'/' || path.find(u':') != WideString::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(u"\\/", start);
    if (end == WideString::npos) end = path.size();
    if (path.compare(start, end - start, u"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

uint64_t RoundUp(uint64_t bytes, uint64_t unit) {
  if (unit == 0 || bytes == 0) return bytes;
  const uint64_t units = bytes / unit + (bytes % unit != 0);
  return units > UINT64_MAX / unit ? UINT64_MAX : units * unit;
}

uint64_t Add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Allocation unit assumed when the volume does not tell.
constexpr uint64_t kDefaultCluster = 4096;
// The two record lines of a file: "n=path" and "Dn=time", with their line
// ends, at most two bytes per character of the path in a double-byte code
// page, and the longest numbers.
constexpr uint64_t kRecordLineBytes = 40;

std::string Utf8(const WideString& text) { return platform::WideToUtf8(text); }

}  // namespace

EInsufficientSpace::EInsufficientSpace(const WideString& text, uint64_t needed, uint64_t available)
    : EInstallError(Utf8(text)), text_(text), needed_(needed), available_(available) {}

uint64_t SpaceNeeded(const WideString& folder, const std::vector<TPayloadFile>& files, uint64_t clusterSize,
                     const std::function<std::optional<uint32_t>(const WideString& path)>& existingFileTime) {
  return SpaceNeeded(folder, files, clusterSize, existingFileTime, true, nullptr);
}

uint64_t SpaceNeeded(const WideString& folder, const std::vector<TPayloadFile>& files, uint64_t clusterSize,
                     const std::function<std::optional<uint32_t>(const WideString& path)>& existingFileTime,
                     bool hardLinks,
                     const std::function<std::optional<uint64_t>(const WideString& path)>& existingFileSize) {
  const uint64_t unit = clusterSize != 0 ? clusterSize : kDefaultCluster;
  uint64_t needed = 0, record = 0;
  for (const TPayloadFile& file : files) {
    if (file.isFolder) continue;
    record = Add(record, kRecordLineBytes + 2 * static_cast<uint64_t>(file.path.size()));
    if (IsPlainRelativePath(file.path) && existingFileTime) {
      const std::optional<uint32_t> existing = existingFileTime(folder + file.path);
      if (existing && *existing == file.dosDateTime) continue;  // kept by the overwrite rule
    }
    needed = Add(needed, RoundUp(file.size, unit));
    // The older file, replaced, stays until the run ends: as a copy where
    // the volume has no second names.
    if (!hardLinks && existingFileSize && IsPlainRelativePath(file.path)) {
      const std::optional<uint64_t> older = existingFileSize(folder + file.path);
      if (older) needed = Add(needed, RoundUp(*older, unit));
    }
  }
  if (existingFileSize) {
    const std::optional<uint64_t> older = existingFileSize(folder + kInstallRecordFile);
    if (older) needed = Add(needed, RoundUp(*older, unit));
  }
  return Add(needed, RoundUp(record, unit));
}

WideString ByteSizeText(uint64_t bytes, bool roundUp) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return platform::Widen((std::to_string(bytes) + " bytes").c_str());
  int unit = 0;
  uint64_t scale = 1024;
  while (unit < 3 && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  // Tenths of the unit, rounded the asked way, without floating point.
  const uint64_t whole = bytes / scale, rest = bytes % scale;
  uint64_t tenths = whole * 10 + rest * 10 / scale;
  if (roundUp && (rest * 10) % scale != 0) ++tenths;
  const std::string text = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
  return platform::Widen(text.c_str());
}

WideString InsufficientSpaceText(const TTranslation& texts, uint64_t needed, uint64_t available) {
  return texts.GetString("sNoSpace") + kLineBreak +
         FormatWithArgument(texts.GetString("sSpaceNeeded"), ByteSizeText(needed, true)) + kLineBreak +
         FormatWithArgument(texts.GetString("sSpaceFree"), ByteSizeText(available, false));
}

void CheckFreeSpace(const TTranslation& texts, const WideString& folder, const TSpaceOps& ops) {
  if (!ops.payloadFiles || !ops.volumeSpace) return;
  const std::optional<std::vector<TPayloadFile>> files = ops.payloadFiles();
  if (!files) return;
  TVolumeSpace space;
  if (!ops.volumeSpace(folder, space)) return;
  const uint64_t needed =
      SpaceNeeded(folder, *files, space.clusterSize, ops.existingFileTime, space.hardLinks, ops.existingFileSize);
  if (needed > space.available)
    throw EInsufficientSpace(InsufficientSpaceText(texts, needed, space.available), needed, space.available);
}

}  // namespace wizard
