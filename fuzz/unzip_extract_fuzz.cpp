// UnZip writing real files into a scratch folder. Besides the sanitizers it
// checks what extraction must never do, whatever the archive holds: put an
// output path outside the destination folder, or leave anything beside it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz_common.h"
#include "zipextractor.h"

namespace {

bool HasParentSegment(const platform::WideString& path) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'\\' || path[i] == u'/') {
      if (path.compare(start, i - start, u"..") == 0) return true;
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const fs::path out = fuzzsupport::Scratch() / "out";
  zipcomp::TZipExtractor zip;
  zip.SetDoProcessMessages(false);
  zip.SetDoAll(true);
  zip.SetRecreateDirs(true);
  zip.SetOverwriteMode(zipcomp::Always);
  zip.SetReplaceReadOnly(true);
  // Read-only folders would only get in the way of the clean-up.
  zip.SetRetainAttributes(false);
  zip.SetPassword("pw");
  zip.SetDestDir(fuzzsupport::Wide(out));
  const platform::WideString prefix = zip.DestDir() + u"\\";
  auto check = [&](const platform::WideString& fname) {
    if (fname.compare(0, prefix.size(), prefix) != 0 || HasParentSegment(fname.substr(prefix.size()))) std::abort();
  };
  zip.OnStartUnZip = [&](zipcomp::TObject*, int, platform::WideString& fname, bool&) { check(fname); };
  zip.OnEndUnZip = [&](zipcomp::TObject*, int, const platform::WideString& fname) { check(fname); };
  zip.OnHandleMessage = [](zipcomp::TObject*, int, const std::string&, const std::string&, uint32_t, int& answer) {
    answer = platform::kIdOk;
  };
  try {
    zip.SetZipName(fuzzsupport::WriteArchive(data, size));
    zip.UnZip();
  } catch (const platform::Exception&) {
  }
  for (const auto& item : fs::directory_iterator(fuzzsupport::Scratch())) {
    const auto name = item.path().filename();
    if (name != "out" && name != "archive.zip") std::abort();
  }
  if (fs::exists(out)) {
    for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_symlink() || !(it->is_regular_file() || it->is_directory())) std::abort();
  }
  std::error_code ec;
  fs::remove_all(out, ec);
  return 0;
}
