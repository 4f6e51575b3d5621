// The product's file and setting names and the texts the wizard composes at
// start-up from the files beside it.
#include "wizard/identity.h"

#include <cstdint>

#include "wizard/registry_paths.h"

namespace wizard {

// Turns plain inputs into the names and texts the setup works with, keeping no state and touching
// the disk just through the caller's `fileExists`. The archive found decides the region key, the
// region key gives the product title, and the title goes into the default folder and the start-up
// texts. Separately, the edition value is parsed to a number, which names the string holding the
// edition's label; that label ends up in the registry path and the default folder.
const char16_t kSimplifiedPayload[] = u"936.dat";
const char16_t kTraditionalPayload[] = u"950.dat";
const char16_t kSettingsFile[] = u"ocr.ini";
const char16_t kSettingsSection[] = u"System";
const char16_t kEditionKey[] = u"Edition";
const char16_t kInstallPathValue[] = u"InstallPath";
const char16_t kNoPayloadMessage[] = u"Error!";

namespace {
// The memo on the welcome page keeps the introduction and the closing line
// apart by five empty lines: six breaks.
constexpr int kWelcomeMemoBreaks = 6;

// Widening byte by byte is correct here because digits and the minus sign have the same codes in
// UTF-16.
WideString Decimal(long long value) {
  ByteString ascii = std::to_string(value);
  return WideString(ascii.begin(), ascii.end());
}
}  // namespace

// With neither archive there, `found` stays false but the name and region of the first one remain
// filled in, so callers must look at `found`.
PayloadChoice ChoosePayload(const WideString& programDir,
                            const std::function<bool(const WideString&)>& fileExists) {
  PayloadChoice choice;
  choice.zipName = programDir + kSimplifiedPayload;
  choice.regionKey = u"sChina";
  if (fileExists(choice.zipName)) {
    choice.found = true;
    return choice;
  }
  const WideString traditional = programDir + kTraditionalPayload;
  if (!fileExists(traditional)) return choice;
  choice.found = true;
  choice.zipName = traditional;
  choice.regionKey = u"sTaiwan";
  return choice;
}

WideString ProgramDirOf(const WideString& programPath) { return ExtractFilePath(programPath); }

WideString ProductShortName(const TTranslation& texts) { return texts.GetString("sCompany") + u"OCR"; }

WideString ProductTitle(const TTranslation& texts, const WideString& regionKey) {
  return ProductShortName(texts) + u"(" + texts.GetString(regionKey) + u")";
}

// The magnitude is tested after each digit, so it cannot overflow 64 bits however long the text
// is. It may reach 2147483648, which is valid just with a minus sign; the test after the loop
// turns away the positive one. A stored "-1" gives the same result as an unreadable value.
int ParseEditionCode(const std::optional<ByteString>& value) {
  if (!value || value->empty()) return -1;
  const ByteString& text = *value;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return -1;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > int64_t{INT32_MAX} + 1) return -1;
  }
  const int64_t code = negative ? -magnitude : magnitude;
  if (code > INT32_MAX) return -1;
  return static_cast<int>(code);
}

// The -1 of an unreadable value is not special here and gives "Ver-1".
WideString EditionKey(int editionCode) { return u"Ver" + Decimal(editionCode); }

WideString UserKeyPath(unsigned ansiCodePage, const WideString& editionLabel) {
  return kProductKey + Decimal(ansiCodePage) + u"\\" + editionLabel + u"\\";
}

WideString DefaultInstallDir(const WideString& programFilesFolder, const WideString& productTitle,
                             const WideString& editionLabel) {
  return programFilesFolder + productTitle + editionLabel + u"\\";
}

// A saved path that is present but empty still wins over the default.
WideString ProposedFolder(const WideString& defaultInstallDir, const std::optional<WideString>& savedInstallPath) {
  return savedInstallPath ? *savedInstallPath : defaultInstallDir;
}

// The captions must come from the form after its language switch, or the texts would mix two
// languages.
StartupTexts ComposeStartupTexts(const TTranslation& texts, const WideString& productTitle,
                                 const DesignedCaptions& captions) {
  StartupTexts out;
  out.applicationTitle = productTitle + texts.GetString("sSetup");
  out.formCaption = productTitle + u" " + captions.labelInstallationGuides;
  out.labelWelcome = FormatWithArgument(captions.labelWelcome, productTitle);
  out.memo1 = FormatWithArgument(texts.GetString("sWill1"), productTitle);
  for (int i = 0; i < kWelcomeMemoBreaks; ++i) out.memo1 += kLineBreak;
  // Appended after the formatting, so the title is not put into this part.
  out.memo1 += texts.GetString("sWill2");
  out.labelCompanyAll1 = texts.GetString("sCompanyAll1");
  out.labelDir = FormatWithArgument(texts.GetString("sDestFolder"), productTitle);
  out.memo2 = FormatWithArgument(texts.GetString("sFinish1"), productTitle);
  out.labelinstall = captions.labelinstall + productTitle;
  out.memoInstall = FormatWithArgument(texts.GetString("sInstalling"), productTitle);
  return out;
}

}  // namespace wizard
