// Opening the distribution beside the setup once and checking it against
// the signature the setup trusts.
#include "wizard_win32/distribution.h"

#include <windows.h>

#include "distribution_key.h"
#include "wizard/text_rules.h"

namespace wizard_win32 {

using platform::WideString;

namespace {

enum class TRead { kRead, kAbsent, kFailed };

// The whole of a small file beside the setup, read once through one handle.
TRead ReadSmallFile(const WideString& path, size_t limit, platform::ByteString& bytes) {
  std::unique_ptr<platform::File> file;
  try {
    file = platform::File::Open(path, platform::kModeReadShareRead | platform::kModeRegularOnly);
  } catch (const platform::EOSError& error) {
    // A folder of that name holds no settings: the profile reader finds
    // none in it either.
    if (error.ErrorCode() == ERROR_FILE_NOT_FOUND || error.ErrorCode() == ERROR_PATH_NOT_FOUND ||
        platform::IsExistingFolder(path))
      return TRead::kAbsent;
    return TRead::kFailed;
  }
  const int64_t size = file->Size();
  if (size < 0 || static_cast<uint64_t>(size) > limit) return TRead::kFailed;
  bytes.assign(static_cast<size_t>(size), '\0');
  if (size > 0 && file->Read(&bytes[0], size) != size) return TRead::kFailed;
  return TRead::kRead;
}

}  // namespace

TDistribution OpenDistribution(const WideString& programDir, const wizard::PayloadChoice& payload) {
  TDistribution distribution;
  const platform::ByteString payloadName = platform::WideToUtf8(wizard::ExtractFileName(payload.zipName));
  std::optional<wizard::TSignedFile> payloadDigest;
  try {
    distribution.payload =
        platform::File::Open(payload.zipName, platform::kModeReadShareRead | platform::kModeRegularOnly);
    payloadDigest = wizard::DigestFile(*distribution.payload, payloadName);
  } catch (const platform::Exception&) {
    distribution.payload.reset();
  }

  platform::ByteString settingsBytes;
  const TRead settings = ReadSmallFile(programDir + wizard::kSettingsFile, 1 << 20, settingsBytes);
  if (settings == TRead::kRead) distribution.settings = settingsBytes;
  platform::ByteString signatureBytes;
  std::optional<platform::ByteString> signature;
  switch (ReadSmallFile(programDir + wizard::kSignatureFile, 4096, signatureBytes)) {
    case TRead::kRead: signature = signatureBytes; break;
    case TRead::kFailed: signature = platform::ByteString(); break;  // is no signature file
    case TRead::kAbsent: break;
  }

  if (!payloadDigest) {
    distribution.check.verdict = wizard::TDistributionVerdict::kPayloadChanged;
    distribution.check.file = payloadName;
    distribution.check.reason = payloadName + " cannot be read";
  } else {
    const std::optional<wizard::TSignedFile> settingsDigest =
        distribution.settings ? wizard::DigestBytes(*distribution.settings, "ocr.ini") : std::nullopt;
    distribution.check = wizard::CheckDistribution(signature, *payloadDigest, settingsDigest,
                                                   settings == TRead::kFailed || (distribution.settings && !settingsDigest),
                                                   kDistributionPublicKey);
  }
  if (!distribution.check.Good()) {
    WideString name;
    platform::Utf8ToWide(distribution.check.file, name);
    distribution.checkedFile = programDir + name;
  }
  return distribution;
}

}  // namespace wizard_win32
