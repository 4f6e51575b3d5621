// UnZip writing real files into a scratch folder. Besides the sanitizers it
// checks what extraction must never do, whatever the archive holds: put an
// output path outside the destination folder, leave anything beside it,
// change anything outside it through links planted in it, give a file more
// bytes than its entry decoded to, or leave a temporary file behind.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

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

// Links in the destination, under names the seeds use, pointing at files
// and a folder outside it.
void PlantLinks(const std::filesystem::path& out, const std::filesystem::path& outside) {
  namespace fs = std::filesystem;
  fs::create_directories(out);
  fs::create_directories(outside);
  for (const char* name : {"sentinel", "hard"}) {
    std::ofstream(outside / name, std::ios::binary | std::ios::trunc) << name;
  }
  fs::create_symlink(outside / "sentinel", out / "a.txt");
  fs::create_symlink(outside / "sentinel", out / "plain.txt");
  fs::create_hard_link(outside / "hard", out / "secret.txt");
  fs::create_directory_symlink(outside, out / "d");
  fs::create_directory_symlink(outside, out / "docs");
}

bool OutsideUnchanged(const std::filesystem::path& outside) {
  namespace fs = std::filesystem;
  size_t count = 0;
  for (const auto& item : fs::directory_iterator(outside)) {
    ++count;
    const std::string name = item.path().filename().string();
    std::ifstream in(item.path(), std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if ((name != "sentinel" && name != "hard") || contents != name) return false;
  }
  return count == 2;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  // A folder of this target's own: the scratch folder is shared with the
  // other targets of a run.
  const fs::path base = fuzzsupport::Scratch() / "extract";
  const fs::path out = base / "out";
  const fs::path outside = base / "outside";
  PlantLinks(out, outside);
  zipcomp::TZipExtractor zip;
  zip.SetDoProcessMessages(false);
  zip.SetDoAll(true);
  zip.SetRecreateDirs(true);
  zip.SetOverwriteMode(zipcomp::Always);
  zip.SetReplaceReadOnly(true);
  // Read-only folders would only get in the way of the clean-up.
  zip.SetRetainAttributes(false);
  zip.SetPassword("pw");
  if (const int workers = fuzzsupport::Workers()) zip.SetWorkers(workers);
  zip.SetDestDir(fuzzsupport::Wide(out));
  const platform::WideString prefix = zip.DestDir() + u"\\";
  auto check = [&](const platform::WideString& fname) {
    if (fname.compare(0, prefix.size(), prefix) != 0 || HasParentSegment(fname.substr(prefix.size()))) std::abort();
  };
  zip.OnStartUnZip = [&](zipcomp::TObject*, int, platform::WideString& fname, bool&) { check(fname); };
  zip.OnEndUnZip = [&](zipcomp::TObject*, int index, const platform::WideString& fname) {
    check(fname);
    // A good entry decoded to exactly its declared size and CRC, also
    // when the catalogue was rebuilt from local headers.
    if (!fuzzsupport::GoodFileMatches(fname, zip.EntryInfo(index))) std::abort();
  };
  zip.OnHandleMessage = [](zipcomp::TObject*, int, const std::string&, const std::string&, uint32_t, int& answer) {
    answer = platform::kIdOk;
  };
  // Half the inputs without an end record are rebuilt from their local
  // headers rather than refused.
  if (size > 0 && (data[size - 1] & 1)) zip.SetIncompleteZipMode(zipcomp::izAssumeBad);
  try {
    zip.SetZipName(fuzzsupport::WriteArchive(data, size));
    zip.UnZip();
  } catch (const platform::Exception&) {
  }
  for (const auto& item : fs::directory_iterator(base)) {
    const auto name = item.path().filename();
    if (name != "out" && name != "outside") std::abort();
  }
  if (!OutsideUnchanged(outside)) std::abort();
  const std::set<std::string> planted = {"a.txt", "plain.txt", "d", "docs"};
  if (fs::exists(out)) {
    for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      // The planted links may still stand where no entry replaced them.
      if (it->is_symlink() && it->path().parent_path() == out && planted.count(name)) continue;
      if (it->is_symlink() || !(it->is_regular_file() || it->is_directory())) std::abort();
      if (name.rfind(".zx", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) std::abort();
    }
  }
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::remove_all(outside, ec);
  return 0;
}
