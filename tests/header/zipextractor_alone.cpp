// A user of the component as its interface promises it: this file includes
// zipextractor.h and nothing else of the project, and is built apart from
// the project's targets (tests/header/CMakeLists.txt), with the plain
// compiler line a user would write. It reaches the component's classes, its
// exceptions, the entry record and the platform names the header brings.
#include "zipextractor.h"

#include <cstdio>

int main(int argc, char** argv) {
  zipcomp::TZipExtractor zip;
  zip.SetWorkers(1);
  zip.SetTestOnly(true);
  zip.SetDoAll(true);
  zip.OnEndUnZip = [](zipcomp::TObject*, int index, const zipcomp::WideString& name) {
    std::printf("%d %s\n", index, platform::WideToUtf8(name).c_str());
  };
  if (argc < 2) return 0;
  try {
    zip.SetZipName(platform::Widen(argv[1]));
    zip.SetZipFile(platform::File::Open(platform::Widen(argv[1]), platform::kModeReadShareRead));
    zip.PrepareCatalogue();
    for (int i = 0; i < zip.Count(); ++i) {
      const zipcomp::TZipHeaderInfo& entry = zip.EntryInfo(i);
      std::printf("%s %llu\n", platform::WideToUtf8(entry.Directory() + entry.FileName()).c_str(),
                  static_cast<unsigned long long>(entry.UncompressedSize64()));
    }
    return zip.UnZip() == zip.Count() ? 0 : 1;
  } catch (const zipcomp::EZipException& e) {
    std::printf("archive: %s\n", e.what());
  } catch (const platform::Exception& e) {
    std::printf("error: %s\n", e.what());
  }
  return 1;
}
