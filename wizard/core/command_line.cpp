// Parsing the setup's command line: its options, their values and the
// unattended run they ask for.
#include "wizard/command_line.h"

#include "localization/translation.h"
#include "wizard/install_run.h"

namespace wizard {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Only ASCII letters are raised, and only on the typed side, so the names passed to NameIs must be
// in capitals.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// `token` (without its "/" or "-") is `name`, or starts with `name` + "=".
bool NameIs(const WideString& token, const char* name, bool withValue) {
  size_t i = 0;
  for (; name[i] != 0; ++i) {
    if (i >= token.size() || Upper(token[i]) != static_cast<char16_t>(name[i])) return false;
  }
  return withValue ? i < token.size() && token[i] == u'=' : i == token.size();
}

}  // namespace

TCommandLine ParseCommandLine(const WideString& arguments) {
  TCommandLine options;
  size_t at = 0;
  const size_t n = arguments.size();
  while (at < n) {
    while (at < n && IsBlank(arguments[at])) ++at;
    if (at >= n) break;
    // Deployment tools quote the whole option ("/D=C:\Program Files\X"):
    // the folder then ends at the closing quote, as no folder's name holds
    // one, and options may follow.
    if (arguments[at] == u'"' && at + 3 < n && (arguments[at + 1] == u'/' || arguments[at + 1] == u'-') &&
        Upper(arguments[at + 2]) == u'D' && arguments[at + 3] == u'=') {
      const size_t close = arguments.find(u'"', at + 4);
      WideString folder = arguments.substr(at + 4, close == WideString::npos ? WideString::npos : close - (at + 4));
      while (!folder.empty() && IsBlank(folder.back())) folder.pop_back();
      options.folderGiven = true;
      options.folder = folder;
      if (close == WideString::npos) break;
      at = close + 1;
      continue;
    }
    // /D= takes the rest of the line as the folder, blanks included; only
    // blanks at its end are dropped.
    if ((arguments[at] == u'/' || arguments[at] == u'-') && at + 2 < n && Upper(arguments[at + 1]) == u'D' &&
        arguments[at + 2] == u'=') {
      WideString folder = arguments.substr(at + 3);
      while (!folder.empty() && IsBlank(folder.back())) folder.pop_back();
      options.folderGiven = true;
      options.folder = folder;
      break;
    }
    WideString token;
    bool quoted = false;
    while (at < n && (quoted || !IsBlank(arguments[at]))) {
      if (arguments[at] == u'"') {
        quoted = !quoted;
      } else {
        token.push_back(arguments[at]);
      }
      ++at;
    }
    if (token.size() < 2 || (token[0] != u'/' && token[0] != u'-')) {
      if (options.unknown.empty()) options.unknown = token.empty() ? WideString(u"\"\"") : token;
      continue;
    }
    const WideString name = token.substr(1);
    if (NameIs(name, "S", false)) {
      options.silent = true;
    } else if (NameIs(name, "?", false) || NameIs(name, "H", false) || NameIs(name, "HELP", false)) {
      options.help = true;
    } else if (NameIs(name, "LOG", false)) {
      options.log = true;
      options.logFile.clear();
    } else if (NameIs(name, "LOG", true)) {
      options.log = true;
      options.logFile = name.substr(4);
    } else if (NameIs(name, "LANG", true) && LanguageOption(name.substr(5)) != 0) {
      options.language = LanguageOption(name.substr(5));
    } else if (NameIs(name, "ALLOWDOWNGRADE", false)) {
      options.allowDowngrade = true;
    } else if (options.unknown.empty()) {
      options.unknown = token;
    }
  }
  return options;
}

int LanguageOption(const WideString& value) {
  WideString upper;
  for (char16_t c : value) upper.push_back(Upper(c));
  if (upper == u"ZH-CN") return localization::kSimplifiedChinese;
  if (upper == u"ZH-TW") return localization::kTraditionalChinese;
  if (upper == u"EN") return localization::kEnglish;
  return 0;
}

WideString LanguageCode(int language) {
  switch (language) {
    case localization::kSimplifiedChinese:
      return u"zh-CN";
    case localization::kTraditionalChinese:
      return u"zh-TW";
    case localization::kEnglish:
      return u"en";
    default:
      return WideString();
  }
}

int ChosenLanguage(const TCommandLine& options, unsigned codePage) {
  return options.language != 0 ? options.language : localization::LanguageForCodePage(codePage);
}

WideString OptionsText() {
  return u"setup.exe [/S] [/LOG[=FILE]] [/LANG=LANGUAGE] [/ALLOWDOWNGRADE] [/D=FOLDER]\r\n"
         u"\r\n"
         u"/S\tinstall without any window, into the saved or the proposed folder\r\n"
         u"/D=FOLDER\tinstall into FOLDER (last on the line, blanks allowed; or \"/D=FOLDER\" in quotes)\r\n"
         u"/LOG=FILE\tappend a log of the run to FILE (UTF-8)\r\n"
         u"/LOG\tthe same, into the temporary folder\r\n"
         u"/LANG=en, /LANG=zh-CN, /LANG=zh-TW\tspeak English, simplified or traditional Chinese (else the "
         u"system's code page chooses)\r\n"
         u"/ALLOWDOWNGRADE\tinstall even over a newer version of the product\r\n"
         u"/?\tshow this box\r\n"
         u"\r\n"
         u"Options may start with - as well as /, in any letter case.\r\n"
         u"Exit codes: 0 installed, 1 cancelled or refused, 2 failed, 3 not finished and not fully undone, "
         u"5 a newer version is installed in the folder (nothing was installed).";
}

WideString DefaultLogFile(const WideString& temporaryFolder, const WideString& productShortName) {
  WideString name = productShortName;
  for (char16_t& c : name) {
    // These characters cannot stand in a Windows file name; a short name A/B gives "A_B
    // setup.log".
    if (c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' ||
        c == u'|')
      c = u'_';
  }
  return WithTrailingBackslash(temporaryFolder) + name + u" setup.log";
}

bool TPatientRetry::Ask(const WideString& file) {
  if (file != file_) {
    file_ = file;
    tried_ = 0;
  }
  ++tried_;
  if (tried_ >= policy_.tries) throw EInstallError(LockedFileMessage(file));
  policy_.Pause(tried_);
  return true;
}

ByteString LockedFileMessage(const WideString& file) {
  return "The file \"" + platform::WideToUtf8(file) + "\" could not be written; the product was not installed.";
}

}  // namespace wizard
