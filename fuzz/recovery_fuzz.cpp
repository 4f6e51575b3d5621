// The local-header scan from any bytes: the walk over the stream itself,
// and the component rebuilding its catalogue from the same bytes under a
// plain name and a self-extractor's name. Every record found must lie in the
// bytes (a header cut by the bytes' end only as the last one), in rising
// order, and there can be no more of them than headers fit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "base/streams.h"
#include "catalogue/recovery.h"
#include "fuzz_common.h"
#include "zipextractor.h"

namespace {

constexpr size_t kLocalHeaderSize = 30;

void Walk(const uint8_t* data, size_t size) {
  fuzzsupport::BytesStream stream(data, size);
  const zipcomp::TLocalScanResult scan = zipcomp::ScanLocalHeaders(stream, 0, zipcomp::oemFlexible, nullptr);
  if (scan.records.size() > size / kLocalHeaderSize + 1) std::abort();
  uint64_t previous = 0;
  for (size_t i = 0; i < scan.records.size(); ++i) {
    const uint64_t at = scan.records[i]->LocalHeaderOffset64();
    // A header the bytes end inside is the last record, and starts in them.
    const bool cut = scan.records[i]->DataEnd == zipcomp::eeHeaderCut;
    if (cut ? at >= size || i + 1 != scan.records.size() : at + kLocalHeaderSize > size) std::abort();
    if (i > 0 && at <= previous) std::abort();
    previous = at;
  }
  if (scan.stop < 0 || static_cast<uint64_t>(scan.stop) > size) std::abort();
}

void Rebuild(const uint8_t* data, size_t size, const char* name) {
  const auto path = fuzzsupport::Scratch() / name;
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  zipcomp::TZipExtractor zip;
  zip.SetDoProcessMessages(false);
  zip.SetIncompleteZipMode(zipcomp::izAssumeBad);
  try {
    zip.SetZipName(fuzzsupport::Wide(path));
    zip.PrepareCatalogue();
  } catch (const platform::Exception&) {
    return;
  }
  if (static_cast<size_t>(zip.Count()) > size / kLocalHeaderSize + 1) std::abort();
  for (int i = 0; i < zip.Count(); ++i)
    if (zip.RebuiltFromLocalHeaders() && zip.EntryInfo(i).LocalHeaderOffset64() >= size) std::abort();
  if (!zip.RebuiltFromLocalHeaders()) return;

  // What the rebuilt catalogue calls good must be what each entry declares,
  // byte for byte: sizes and CRC read from the archive, never made up.
  const auto out = fuzzsupport::Scratch() / "recovered";
  zip.SetDestDir(fuzzsupport::Wide(out));
  zip.SetDoAll(true);
  zip.SetRecreateDirs(true);
  zip.SetOverwriteMode(zipcomp::Always);
  zip.SetRetainAttributes(false);
  zip.SetPassword("pw");
  zip.SetWorkers(1);
  zip.OnEndUnZip = [&zip](zipcomp::TObject*, int index, const platform::WideString& fname) {
    if (!fuzzsupport::GoodFileMatches(fname, zip.EntryInfo(index))) std::abort();
  };
  zip.OnHandleMessage = [](zipcomp::TObject*, int, const std::string&, const std::string&, uint32_t, int& answer) {
    answer = platform::kIdOk;
  };
  try {
    zip.UnZip();
  } catch (const platform::Exception&) {
  }
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Walk(data, size);
  Rebuild(data, size, "archive.zip");
  Rebuild(data, size, "archive.exe");
  return 0;
}
