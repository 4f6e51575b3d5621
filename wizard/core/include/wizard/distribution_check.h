// The distribution's signature: what the setup checks before it trusts the
// payload and "ocr.ini" beside it.
//
// tools/sign-distribution.sh writes "distribution.sig" beside the setup: a
// statement naming the payload and "ocr.ini" with their sizes and SHA-256
// digests ("ocr.ini absent" when there is none), then the ECDSA P-256
// signature of the statement's SHA-256 under the vendor's key:
//
//   Tolvane OCR distribution
//   936.dat 1234567 sha256 <64 hex digits>
//   ocr.ini 40 sha256 <64 hex digits>
//   ecdsa-p256-sha256 <128 hex digits: r, then s>
//
// The setup rebuilds the statement from what it read itself and checks the
// signature over that, with the public key it was built with.
#pragma once

#include <cstdint>
#include <optional>

#include "localization/translation.h"
#include "platform/platform.h"

namespace wizard {

using platform::ByteString;
using platform::WideString;

extern const char16_t kSignatureFile[];  // "distribution.sig"

// A file of the distribution as the check read it.
struct TSignedFile {
  ByteString name;  // its name beside the setup, "936.dat", "ocr.ini"
  uint64_t size = 0;
  uint8_t sha256[32] = {};
};

// Reads `file` from its start to its end; nullopt when a read fails.
std::optional<TSignedFile> DigestFile(platform::File& file, const ByteString& name);
// The same over bytes in memory.
std::optional<TSignedFile> DigestBytes(const ByteString& bytes, const ByteString& name);

// The statement lines the signature covers.
ByteString DistributionStatement(const TSignedFile& payload, const std::optional<TSignedFile>& settings);

enum class TDistributionVerdict {
  kGood,
  kNoSignature,        // no signature file beside the setup
  kUnreadable,         // a signature file that is not one
  kPayloadChanged,     // another payload (or another name) than the one signed
  kSettingsChanged,    // "ocr.ini" is not the one signed
  kSettingsAdded,      // signed without "ocr.ini", and there is one now
  kSettingsRemoved,    // signed with "ocr.ini", and there is none now
  kSettingsUnreadable, // "ocr.ini" is there but cannot be read
  kBadSignature,       // the statement matches, its signature is not the setup's key's
};

struct TDistributionCheck {
  TDistributionVerdict verdict = TDistributionVerdict::kNoSignature;
  // The file to name: the payload's, "ocr.ini" or the signature file's name.
  ByteString file;
  // What the log says, in English.
  ByteString reason;
  bool Good() const { return verdict == TDistributionVerdict::kGood; }
};

// signature: the signature file's bytes, nullopt when there is none.
// settings: nullopt when there is no "ocr.ini"; settingsUnreadable when one
// is there that could not be read.
TDistributionCheck CheckDistribution(const std::optional<ByteString>& signature, const TSignedFile& payload,
                                     const std::optional<TSignedFile>& settings, bool settingsUnreadable,
                                     const uint8_t publicKey[64]);

// The box's text: the distribution's file at `path` does not match its
// signature, and nothing is installed.
WideString DistributionChangedText(const localization::TTranslation& texts, const WideString& path);

// A value of an INI file's text as the system's profile reader gives it:
// the first "key=value" of the section (names in any letter case, blanks
// around them and around the value dropped, one pair of enclosing quotes
// removed), at most 255 characters; empty when there is none. The text is
// UTF-16 after its byte-order mark, UTF-8 after its own, else in the ANSI
// code page.
WideString IniValue(const ByteString& text, const WideString& section, const WideString& key);

}  // namespace wizard
