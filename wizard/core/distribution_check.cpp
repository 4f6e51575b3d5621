// Reading the distribution's signature file and checking the payload and
// "ocr.ini" against it.
#include "wizard/distribution_check.h"

#include <memory>
#include <vector>

#include "platform/crypto.h"
#include "wizard/text_rules.h"

namespace wizard {

// Two digest routines turn a file or a byte string into its name, size and SHA-256, and the same
// line builder then writes these as text, both to compare with the signature file and to rebuild
// the statement whose signature is verified. The comparisons run before the cryptography, so a
// mismatch is reported with the file that caused it; the signature check comes last and covers
// what was measured here. The INI reader at the end stands apart: it works on bytes the caller
// already holds, so a value can be taken from the very bytes that were digested.
const char16_t kSignatureFile[] = u"distribution.sig";

namespace {

// The line end belongs to the constant, because Lines keeps line ends and the first line is
// compared whole.
const char kHeader[] = "Tolvane OCR distribution\n";
const char kSignatureTag[] = "ecdsa-p256-sha256 ";
// A signature file is a few lines; anything much larger is not one.
constexpr size_t kMaxSignatureFile = 4096;

// Lower-case digits are part of the signed text: Line's result is compared byte for byte, so a
// statement with upper-case digests would not match.
ByteString Hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  ByteString out;
  for (size_t i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly two digits per byte, so 64 bytes take 128 characters. On false, `out` may already
// hold the bytes before the bad digit.
bool FromHex(const ByteString& text, uint8_t* out, size_t length) {
  if (text.size() != 2 * length) return false;
  for (size_t i = 0; i < length; ++i) {
    const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// Used both for comparing and for building the statement, so the two cannot drift apart. A change
// of spacing or order here makes existing signature files fail.
ByteString Line(const TSignedFile& file) {
  return file.name + " " + std::to_string(file.size) + " sha256 " + Hex(file.sha256, 32) + "\n";
}

// Each line keeps its '\n', and a last line without one is returned as it stands: "a\nb" gives
// "a\n" and "b". Empty text gives no lines, and no returned line is ever empty, which lets the
// caller use back() on one.
std::vector<ByteString> Lines(const ByteString& text) {
  std::vector<ByteString> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    if (end == ByteString::npos) {
      lines.push_back(text.substr(from));
      break;
    }
    lines.push_back(text.substr(from, end - from + 1));
    from = end + 1;
  }
  return lines;
}

TDistributionCheck Verdict(TDistributionVerdict verdict, const ByteString& file, const ByteString& reason) {
  TDistributionCheck check;
  check.verdict = verdict;
  check.file = file;
  check.reason = reason;
  return check;
}

}  // namespace

// Hashes in pieces of 1 MiB, so a large payload is not held in memory. The seek makes the digest
// independent of where the handle stood before. A failed read and the end of the file both leave
// the loop; the size comparison below tells them apart.
std::optional<TSignedFile> DigestFile(platform::File& file, const ByteString& name) {
  const std::unique_ptr<platform::crypto::Sha256> hash = platform::crypto::Sha256::Create();
  if (!hash || file.Seek(0, platform::SeekOrigin::Begin) != 0) return std::nullopt;
  TSignedFile signedFile;
  signedFile.name = name;
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    const int64_t got = file.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (got <= 0) break;
    hash->Update(buffer.data(), static_cast<size_t>(got));
    signedFile.size += static_cast<uint64_t>(got);
  }
  // A read that stopped short of the end is a failure, not the end.
  const int64_t size = file.Size();
  if (size < 0 || static_cast<uint64_t>(size) != signedFile.size || !hash->Final(signedFile.sha256))
    return std::nullopt;
  return signedFile;
}

std::optional<TSignedFile> DigestBytes(const ByteString& bytes, const ByteString& name) {
  const std::unique_ptr<platform::crypto::Sha256> hash = platform::crypto::Sha256::Create();
  if (!hash) return std::nullopt;
  TSignedFile signedFile;
  signedFile.name = name;
  signedFile.size = bytes.size();
  hash->Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!hash->Final(signedFile.sha256)) return std::nullopt;
  return signedFile;
}

// The pieces follow the order of the signature file's first three lines, and the absence of
// ocr.ini is itself a signed line, so adding or removing that file changes the statement.
ByteString DistributionStatement(const TSignedFile& payload, const std::optional<TSignedFile>& settings) {
  return kHeader + Line(payload) + (settings ? Line(*settings) : ByteString("ocr.ini absent\n"));
}

TDistributionCheck CheckDistribution(const std::optional<ByteString>& signature, const TSignedFile& payload,
                                     const std::optional<TSignedFile>& settings, bool settingsUnreadable,
                                     const uint8_t publicKey[64]) {
  using V = TDistributionVerdict;
  const ByteString signatureName = platform::WideToUtf8(kSignatureFile);
  if (!signature) return Verdict(V::kNoSignature, signatureName, "there is no signature file");
  if (settingsUnreadable) return Verdict(V::kSettingsUnreadable, "ocr.ini", "ocr.ini cannot be read");
  // An oversized file is not split at all; its empty list then fails the count of four lines
  // below.
  const std::vector<ByteString> lines = signature->size() <= kMaxSignatureFile ? Lines(*signature)
                                                                                : std::vector<ByteString>();
  // The header, the payload's line, ocr.ini's line and the signature.
  uint8_t rs[64];
  const ByteString tag = kSignatureTag;
  // The order of these tests matters: the count guards the indexing, and the tag and the final
  // '\n' guarantee that the length passed to substr does not wrap below zero. What lies between
  // them must be the 128 digits of r and s.
  if (lines.size() != 4 || lines[0] != kHeader || lines[3].compare(0, tag.size(), tag) != 0 ||
      lines[3].back() != '\n' || !FromHex(lines[3].substr(tag.size(), lines[3].size() - tag.size() - 1), rs, 64))
    return Verdict(V::kUnreadable, signatureName, "the signature file is not one");

  if (lines[1] != Line(payload))
    return Verdict(V::kPayloadChanged, payload.name, payload.name + " is not the payload that was signed");
  // From here the presence of ocr.ini now is set against its presence at signing, before any
  // contents are compared, so that each case gets its own verdict.
  const bool signedAbsent = lines[2] == "ocr.ini absent\n";
  if (settings && signedAbsent)
    return Verdict(V::kSettingsAdded, "ocr.ini", "ocr.ini was added after the distribution was signed");
  if (!settings && !signedAbsent)
    return Verdict(V::kSettingsRemoved, "ocr.ini", "ocr.ini was removed after the distribution was signed");
  if (settings && lines[2] != Line(*settings))
    return Verdict(V::kSettingsChanged, "ocr.ini", "ocr.ini is not the one that was signed");

  // Rebuilt from the measured values rather than cut from the signature file. The digest needs no
  // name, as its hash alone is used.
  const ByteString statement = DistributionStatement(payload, settings);
  std::optional<TSignedFile> digest = DigestBytes(statement, ByteString());
  if (!digest || !platform::crypto::VerifyEcdsaP256(publicKey, digest->sha256, rs))
    return Verdict(V::kBadSignature, signatureName, "the signature is not the publisher's");
  return Verdict(V::kGood, ByteString(), "the distribution matches its signature");
}

WideString DistributionChangedText(const localization::TTranslation& texts, const WideString& path) {
  return FormatWithArgument(texts.GetString("sNotSigned"), path);
}

namespace {

WideString Trimmed(const WideString& text) {
  size_t from = 0, to = text.size();
  while (from < to && (text[from] == u' ' || text[from] == u'\t')) ++from;
  while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t')) --to;
  return text.substr(from, to - from);
}

bool SameName(const WideString& a, const WideString& b) {
  return platform::UpperCase(a) == platform::UpperCase(b);
}

// Two bytes make one character, low byte first: 41 00 becomes U+0041. An odd byte at the end is
// dropped.
WideString DecodedIni(const ByteString& text) {
  if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFF && static_cast<uint8_t>(text[1]) == 0xFE) {
    WideString wide;
    for (size_t i = 2; i + 1 < text.size(); i += 2)
      wide += static_cast<char16_t>(static_cast<uint8_t>(text[i]) | static_cast<uint8_t>(text[i + 1]) << 8);
    return wide;
  }
  // When the bytes after the mark are not valid UTF-8, control falls through and the whole text,
  // mark included, is read in the ANSI code page.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    WideString wide;
    if (platform::Utf8ToWide(text.substr(3), wide)) return wide;
  }
  return platform::AnsiToWide(text);
}

}  // namespace

// Walks the text line by line and returns at the first match, so a later duplicate key is not
// seen. The "\r\n" pair yields an extra empty line, which is skipped for want of a "=".
WideString IniValue(const ByteString& text, const WideString& section, const WideString& key) {
  const WideString wide = DecodedIni(text);
  bool inSection = false;
  size_t from = 0;
  while (from <= wide.size()) {
    size_t end = wide.find_first_of(u"\r\n", from);
    if (end == WideString::npos) end = wide.size();
    const WideString line = Trimmed(wide.substr(from, end - from));
    from = end + 1;
    if (!line.empty() && line[0] == u'[') {
      const size_t close = line.find(u']');
      // For "[System]" the bracket is at 7, so 6 characters are taken from position 1. Without a
      // closing bracket the rest of the line is the name.
      inSection = SameName(Trimmed(line.substr(1, close == WideString::npos ? WideString::npos : close - 1)), section);
      continue;
    }
    const size_t equals = line.find(u'=');
    if (!inSection || equals == WideString::npos || !SameName(Trimmed(line.substr(0, equals)), key)) continue;
    WideString value = Trimmed(line.substr(equals + 1));
    // The length test keeps a lone quote as a value. Blanks inside the quotes survive, since
    // trimming came before.
    if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    // The setup reads values into a buffer of 256 characters.
    if (value.size() > 255) value.resize(255);
    // The value ends at its first NUL, as it would for a reader of a NUL-terminated buffer.
    const size_t nul = value.find(u'\0');
    if (nul != WideString::npos) value.resize(nul);
    return value;
  }
  return WideString();
}

}  // namespace wizard
