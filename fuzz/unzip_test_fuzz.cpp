// UnZip in test mode over arbitrary archive bytes: the catalogue, the
// password checks and every decoder run, output goes to the discarding
// sink. Any exception of the component's own kinds is a normal end.
#include <cstdint>

#include "fuzz_common.h"
#include "zipextractor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zipcomp::TZipExtractor zip;
  zip.SetDoProcessMessages(false);
  zip.SetTestOnly(true);
  zip.SetDoAll(true);
  zip.SetRecreateDirs(true);
  zip.SetPassword("pw");
  if (const int workers = fuzzsupport::Workers()) zip.SetWorkers(workers);
  zip.OnHandleMessage = [](zipcomp::TObject*, int, const std::string&, const std::string&, uint32_t, int& answer) {
    answer = platform::kIdOk;
  };
  try {
    zip.SetZipName(fuzzsupport::WriteArchive(data, size));
    zip.UnZip();
  } catch (const platform::Exception&) {
  }
  return 0;
}
