// The distribution beside the setup as the run uses it: the payload opened
// once, "ocr.ini" read once, and both checked against the signature the
// setup was built to trust.
#pragma once

#include <memory>
#include <optional>

#include "platform/platform.h"
#include "wizard/distribution_check.h"
#include "wizard/identity.h"

namespace wizard_win32 {

struct TDistribution {
  // Open for reading, sharing reading only: while it lives nobody can
  // write, rename over or delete the payload. Null when it cannot be
  // opened (the check then fails on it).
  std::unique_ptr<platform::File> payload;
  // "ocr.ini"'s bytes; nullopt when there is none.
  std::optional<platform::ByteString> settings;
  wizard::TDistributionCheck check;
  // The full path of the file check.file names.
  platform::WideString checkedFile;
};

// Opens the chosen payload, reads "ocr.ini" and the signature file of
// programDir and checks them. Changes nothing anywhere.
TDistribution OpenDistribution(const platform::WideString& programDir, const wizard::PayloadChoice& payload);

}  // namespace wizard_win32
