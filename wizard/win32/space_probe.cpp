// The system side of the space check: the volume's free space and the
// files already in the folder.
#include "wizard_win32/space_probe.h"

#include <map>
#include <memory>
#include <vector>

namespace wizard_win32 {

bool VolumeSpaceOf(const WideString& folder, wizard::TVolumeSpace& space) {
  WideString existing = folder;
  // The target folder may not exist yet, so the path is cut back to its nearest existing parent:
  // "C:\Apps\New\" becomes "C:\Apps\", then "C:\". The search starts before the last character, or
  // it would find the closing backslash again.
  while (!existing.empty() && !platform::IsExistingFolder(existing)) {
    const size_t cut = existing.find_last_of(u'\\', existing.size() >= 2 ? existing.size() - 2 : 0);
    if (cut == WideString::npos) return false;
    existing.resize(cut + 1);
  }
  if (existing.empty()) return false;
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExW(W(existing), &available, &total, &free)) return false;
  // This is what the current user may still use, which a disk quota can make less than the
  // volume's free space.
  space.available = available.QuadPart;
  // Zero says that the cluster size is unknown; the function still succeeds, as the free space is
  // known.
  space.clusterSize = 0;
  std::vector<wchar_t> root(existing.size() + MAX_PATH + 1);
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  // GetDiskFreeSpaceW wants the root of a volume, which need not be a drive letter when a volume
  // is mounted in a folder. Eight sectors of 512 bytes give a cluster of 4096.
  if (GetVolumePathNameW(W(existing), root.data(), static_cast<DWORD>(root.size())) &&
      GetDiskFreeSpaceW(root.data(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
    space.clusterSize = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
  // Older files are kept aside as second links; a volume that takes none
  // gets copies. Unknown counts as NTFS.
  wchar_t fileSystem[MAX_PATH + 1] = {};
  DWORD flags = 0;
  // The root is empty when its lookup failed, and hardLinks then keeps the value the caller gave
  // it. The name is compared too because older systems do not report the flag.
  if (root[0] != 0 && GetVolumeInformationW(root.data(), nullptr, 0, nullptr, nullptr, &flags, fileSystem, MAX_PATH + 1))
    space.hardLinks = (flags & FILE_SUPPORTS_HARD_LINKS) != 0 || lstrcmpiW(fileSystem, L"NTFS") == 0;
  return true;
}

wizard::TSpaceOps SystemSpaceOps(zipcomp::TZipExtractor& extractor) {
  wizard::TSpaceOps ops;
  ops.payloadFiles = [&extractor]() -> std::optional<std::vector<wizard::TPayloadFile>> {
    try {
      extractor.PrepareCatalogue();
    } catch (const std::exception&) {
      // The extraction meets the same error and reports it as it always has.
      return std::nullopt;
    }
    std::vector<wizard::TPayloadFile> files;
    const int count = extractor.Count();
    files.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const zipcomp::TZipHeaderInfo& info = extractor.EntryInfo(i);
      wizard::TPayloadFile file;
      file.path = extractor.EntryPath(i) + extractor.EntryFileName(i);
      file.size = info.UncompressedSize64();
      file.dosDateTime = info.ModifiedDateTime;
      file.isFolder = extractor.EntryFileName(i).empty() || (info.ExternalAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      files.push_back(std::move(file));
    }
    return files;
  };
  ops.volumeSpace = VolumeSpaceOf;
  // A folder not there holds no file: asked once for all of its names (the
  // folders of a first installation are not there yet).
  auto folders = std::make_shared<std::map<WideString, bool>>();
  auto inMissingFolder = [folders](const WideString& path) {
    const size_t cut = path.find_last_of(u'\\');
    if (cut == WideString::npos) return false;
    const WideString folder = path.substr(0, cut);
    auto found = folders->find(folder);
    if (found == folders->end()) found = folders->emplace(folder, !platform::IsExistingFolder(folder)).first;
    return found->second;
  };
  ops.existingFileTime = [inMissingFolder](const WideString& path) -> std::optional<uint32_t> {
    if (inMissingFolder(path)) return std::nullopt;
    // As the overwrite rule looks: a file at the name, and its date-time
    // (-1 when no file stands there), in one look.
    const int64_t time = platform::FileDosDateTime(path);
    if (time < 0) return std::nullopt;
    return static_cast<uint32_t>(time);
  };
  ops.existingFileSize = [inMissingFolder](const WideString& path) -> std::optional<uint64_t> {
    if (inMissingFolder(path)) return std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      return std::nullopt;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  };
  return ops;
}

}  // namespace wizard_win32
