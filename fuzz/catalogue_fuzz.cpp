// Opening an archive and reading its catalogue, from any bytes: the archive
// goes to a file and through the component as a user would name it; then
// every accessor is touched in every sort order. The same bytes also go
// through the record readers directly, from every position a record could
// start at.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "catalogue/endcentral.h"
#include "base/streams.h"
#include "fuzz_common.h"
#include "zipextractor.h"

namespace {

using zipcomp::SeekOrigin;

std::string ArchivePath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/zx-fuzz-" + std::to_string(getpid()) + ".zip";
    return p;
  }();
  return path;
}

volatile uint64_t sink;

void Touch(const zipcomp::TZipHeaderInfo& e) {
  sink += e.CompressedSize64() + e.UncompressedSize64() + e.LocalHeaderOffset64() + e.StartDisk32() +
          e.EffectiveMethod() + e.IsEncrypted() + e.HasDataDescriptor() + e.CompressionPercent() + e.Crc32 +
          e.ModifiedDateTime + e.AesStrength + e.NameLength() + e.Directory().size() + e.FileName().size();
}

void ReadThroughComponent(const uint8_t* data, size_t size, zipcomp::TIncompleteZipMode mode) {
  zipcomp::TZipExtractor zip;
  zip.SetDoProcessMessages(false);
  zip.SetIncompleteZipMode(mode);
  zip.SetKeepZipOpen(mode == zipcomp::izAssumeMulti);  // both ways of releasing the archive
  platform::WideString name;
  for (char c : ArchivePath()) name += static_cast<char16_t>(c == '/' ? '\\' : c);
  try {
    zip.SetZipName(name);
    zip.PrepareCatalogue();
    zip.EnsureCatalogue();
  } catch (const platform::Exception&) {
    return;
  }
  try {
    sink += zip.ArchiveComment().size();
    for (int m = zipcomp::ByName; m <= zipcomp::ByNone; ++m) {
      zip.ApplySortMode(static_cast<zipcomp::TZipSortMode>(m));
      for (int i = 0; i < zip.Count(); ++i) {
        const zipcomp::TZipHeaderInfo& e = zip.EntryInfo(i);
        Touch(e);
        const platform::WideString path = zip.EntryPath(i) + zip.EntryFileName(i);
        sink += zip.EntryComment(i).size();
        sink += zipcomp::MatchesPattern(path, path) + zipcomp::MatchesPattern(u"*" + e.FileName(), path);
      }
    }
  } catch (const platform::Exception&) {
    // The archive may change under a re-read; what matters is no crash.
  }
}

void ReadRecordsDirectly(const uint8_t* data, size_t size) {
  fuzzsupport::BytesStream stream(data, size);
  zipcomp::TEndCentral end;
  end.FindEndRecord(stream);
  sink += end.TotalEntries64() + end.CentralOffset64() + end.ThisDisk32() + end.CentralStartDisk32();
  for (size_t at = 0; at + 4 <= size; ++at) {
    if (data[at] != 'P' || data[at + 1] != 'K') continue;
    stream.Seek(static_cast<int64_t>(at), SeekOrigin::Begin);
    zipcomp::TZipHeaderInfo central;
    zipcomp::TStream* s = &stream;
    if (central.ReadCentral(s)) Touch(central);
    stream.Seek(static_cast<int64_t>(at), SeekOrigin::Begin);
    zipcomp::TZipHeaderInfo local;
    if (local.ReadLocal(stream)) Touch(local);
  }
  zipcomp::TZipHeaderInfo extra;
  extra.CompressedSize = extra.UncompressedSize = extra.LocalHeaderOffset = 0xFFFFFFFFu;
  extra.StartDisk = 0xFFFF;
  extra.ParseExtraBytes(data, size);
  Touch(extra);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(ArchivePath().c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  ReadThroughComponent(data, size, zipcomp::izAssumeMulti);
  ReadThroughComponent(data, size, zipcomp::izAssumeBad);
  ReadRecordsDirectly(data, size);
  return 0;
}
