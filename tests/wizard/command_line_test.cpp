// The setup's command line, the unattended retry and the log's lines.
#include <gtest/gtest.h>

#include "wizard/command_line.h"
#include "wizard/install_run.h"
#include "wizard/setup_log.h"
#include "texts_in_language.h"

namespace {

using wizard::WideString;

// One row is one command line with the seven results read from it. An option must match as a
// whole, so /SILENT and /DX are unknown and not /S or /D with a tail, and /D without its equals
// sign is unknown too. An unquoted /D= keeps leading blanks and loses trailing ones.
TEST(CommandLine, OptionsInAnyCaseWithSlashOrDash) {
  // In quotes the option ends at the closing quote, even after a backslash: in the row with
  // "-d=C:\A B\" the folder keeps its last backslash, and the /LOG and /S behind it are read as
  // options. With no closing quote the value runs to the end of the line, less trailing blanks.
  struct Case {
    const char16_t* line;
    bool silent, help, folderGiven;
    const char16_t* folder;
    bool log;
    const char16_t* logFile;
    // The option that was not recognised, with its slash and letter case as typed, or empty when
    // the whole line was understood. Known options beside it still count: /S /Q is silent and
    // reports /Q.
    const char16_t* unknown;
  } cases[] = {
      {u"", false, false, false, u"", false, u"", u""},
      {u"/S", true, false, false, u"", false, u"", u""},
      {u"-s", true, false, false, u"", false, u"", u""},
      {u"/?", false, true, false, u"", false, u"", u""},
      {u"-?", false, true, false, u"", false, u"", u""},
      {u"/S /D=C:\\Program Files\\My OCR", true, false, true, u"C:\\Program Files\\My OCR", false, u"", u""},
      // /D= takes the rest of the line, other options and all.
      {u"/S /d=D:\\A B /LOG", true, false, true, u"D:\\A B /LOG", false, u"", u""},
      {u"/S /D=  D:\\X  ", true, false, true, u"  D:\\X", false, u"", u""},
      {u"/log /S", true, false, false, u"", true, u"", u""},
      {u"/S -Log=C:\\logs\\setup.log", true, false, false, u"", true, u"C:\\logs\\setup.log", u""},
      {u"/S \"/LOG=C:\\my logs\\s.log\"", true, false, false, u"", true, u"C:\\my logs\\s.log", u""},
      {u"/S /Q", true, false, false, u"", false, u"", u"/Q"},
      {u"/SILENT", false, false, false, u"", false, u"", u"/SILENT"},
      {u"install", false, false, false, u"", false, u"", u"install"},
      {u"/S /D", true, false, false, u"", false, u"", u"/D"},
      // The whole option quoted, as deployment tools pass one argument.
      {u"/S \"/D=C:\\Program Files\\X\"", true, false, true, u"C:\\Program Files\\X", false, u"", u""},
      {u"\"-d=C:\\A B\\\" /LOG /S", true, false, true, u"C:\\A B\\", true, u"", u""},
      {u"/S \"/D=C:\\Open end ", true, false, true, u"C:\\Open end", false, u"", u""},
      {u"/S \"/DX\"", true, false, false, u"", false, u"", u"/DX"},
      {u"/", false, false, false, u"", false, u"", u"/"},
  };
  for (const Case& c : cases) {
    const wizard::TCommandLine o = wizard::ParseCommandLine(c.line);
    const std::string line = platform::WideToUtf8(c.line);
    EXPECT_EQ(o.silent, c.silent) << line;
    EXPECT_EQ(o.help, c.help) << line;
    EXPECT_EQ(o.folderGiven, c.folderGiven) << line;
    EXPECT_EQ(o.folder, c.folder) << line;
    EXPECT_EQ(o.log, c.log) << line;
    EXPECT_EQ(o.logFile, c.logFile) << line;
    EXPECT_EQ(o.unknown, c.unknown) << line;
  }
}

// /LANG= names one of the three languages in any letter case, and it
// wins over the code page; any other value is an unknown option.
TEST(CommandLine, LangChoosesTheLanguageAndAllowDowngradeIsAFlag) {
  // A missing or unknown value leaves the language at 0 and puts the whole option in unknown.
  // /ALLOWDOWNGRADE takes no value, so =1 makes it unknown and the flag stays false. /Lang= stands
  // before /D= in its row because /D= would take it as part of the folder.
  struct Case {
    const char16_t* line;
    // 0 when the line names no language, else 1 for zh-CN, 2 for zh-TW, 3 for en.
    int language;
    bool allowDowngrade;
    const char16_t* unknown;
  } cases[] = {
      {u"/S", 0, false, u""},
      {u"/LANG=en", 3, false, u""},
      {u"-lang=ZH-cn /S", 1, false, u""},
      {u"/S /Lang=zh-TW /D=C:\\X", 2, false, u""},
      {u"/LANG=fr", 0, false, u"/LANG=fr"},
      {u"/LANG=", 0, false, u"/LANG="},
      {u"/LANG", 0, false, u"/LANG"},
      {u"/S /AllowDowngrade", 0, true, u""},
      {u"/ALLOWDOWNGRADE=1", 0, false, u"/ALLOWDOWNGRADE=1"},
  };
  for (const Case& c : cases) {
    const wizard::TCommandLine o = wizard::ParseCommandLine(c.line);
    const std::string line = platform::WideToUtf8(c.line);
    EXPECT_EQ(o.language, c.language) << line;
    EXPECT_EQ(o.allowDowngrade, c.allowDowngrade) << line;
    EXPECT_EQ(o.unknown, c.unknown) << line;
  }
  wizard::TCommandLine english;
  english.language = 3;
  EXPECT_EQ(wizard::ChosenLanguage(english, 936), 3);
  // With the language at 0 the code page decides: 936 gives 1, 950 gives 2, and 1252 gives 3.
  EXPECT_EQ(wizard::ChosenLanguage(wizard::TCommandLine(), 936), 1);
  EXPECT_EQ(wizard::ChosenLanguage(wizard::TCommandLine(), 950), 2);
  EXPECT_EQ(wizard::ChosenLanguage(wizard::TCommandLine(), 1252), 3);
  // The code of a language must read back as the same number, which keeps the two functions in
  // step.
  for (int language = 1; language <= 3; ++language)
    EXPECT_EQ(wizard::LanguageOption(wizard::LanguageCode(language)), language);
  EXPECT_EQ(wizard::LanguageCode(0), u"");
}

TEST(CommandLine, DefaultLogFileIsNamedAfterTheProductInTheTemporaryFolder) {
  // The folder may come with or without its closing backslash; one backslash stands before the
  // file name either way. A colon cannot be part of a Windows file name, so A:B becomes A_B.
  EXPECT_EQ(wizard::DefaultLogFile(u"C:\\Temp\\", u"Tolvane OCR"), u"C:\\Temp\\Tolvane OCR setup.log");
  EXPECT_EQ(wizard::DefaultLogFile(u"C:\\Temp", u"A:B"), u"C:\\Temp\\A_B setup.log");
}

// A file that stays locked is tried again a few times, a pause before
// each, and then fails the run naming it; the next file starts afresh.
TEST(PatientRetry, TriesAFewTimesThenFails) {
  std::vector<int> pauses;
  // The policy's sleep is a recorder here, so the pauses can be checked without waiting for them.
  // With 4 as the first value, three calls of Ask return true and the fourth throws.
  wizard::TPatientRetry retry({4, 700, false, [&](int ms) { pauses.push_back(ms); }});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(retry.Ask(u"C:\\A\\x.dll"));
  try {
    retry.Ask(u"C:\\A\\x.dll");
    ADD_FAILURE() << "no failure";
  } catch (const wizard::EInstallError& error) {
    EXPECT_NE(std::string(error.what()).find("x.dll"), std::string::npos);
  }
  // Three pauses for four calls: the call that gives up does not wait first.
  EXPECT_EQ(pauses, (std::vector<int>{700, 700, 700}));
  EXPECT_TRUE(retry.Ask(u"C:\\A\\y.dll"));
  platform::RetryPolicy unattended = wizard::UnattendedFilePatience();
  unattended.sleep = [](int) {};
  wizard::TPatientRetry byDefault(unattended);
  int tries = 0;
  try {
    // The loop leaves through the exception alone. tries then holds the number of calls that
    // returned, which the two bounds below check without fixing the exact default.
    for (;; ++tries) byDefault.Ask(u"f");
  } catch (const wizard::EInstallError&) {
  }
  EXPECT_GE(tries, 3);
  EXPECT_LE(tries, 10);
}

TEST(SetupLog, TimeStampedLinesWithoutBreaks) {
  EXPECT_EQ(wizard::LogLine({2026, 3, 4, 5, 6, 7}, "file: C:\\a.txt"), "2026-03-04 05:06:07 file: C:\\a.txt\r\n");
  // CR and LF each turn into a blank, hence two blanks between a and b. One event so stays on one
  // line of the log, whatever its text holds.
  EXPECT_EQ(wizard::LogLine({2026, 12, 31, 23, 59, 58}, "a\r\nb"), "2026-12-31 23:59:58 a  b\r\n");
  std::vector<std::string> written;
  // The writer and the clock are passed in, so the whole line, time included, can be compared
  // without a file.
  wizard::TSetupLog log([&](const std::string& line) { written.push_back(line); },
                        [] { return wizard::TCalendarTime{2030, 1, 2, 3, 4, 5}; });
  log.Line("folder: ", u"C:\\Programme\\\u00c4rger\\");
  EXPECT_EQ(written, std::vector<std::string>{"2030-01-02 03:04:05 folder: C:\\Programme\\\xc3\x84rger\\\r\n"});
}

// A log that was refused: the name, that the run had none, and why, in
// each language; the system's own text where the system refused.
TEST(SetupLog, ARefusedLogIsNamedWithItsReason) {
  using Refusal = platform::AppendLog::Refusal;
  const WideString file = u"C:\\Temp\\Tolvane OCR setup.log";
  EXPECT_EQ(platform::WideToUtf8(wizard::LogNotWrittenText(wizardtest::InLanguage(3), file, Refusal::kLink, "")),
            "The log C:\\Temp\\Tolvane OCR setup.log was not written; the setup ran without a log.\r\n"
            "The name is a link, or the file has more than one name.");
  EXPECT_EQ(platform::WideToUtf8(wizard::LogNotWrittenText(wizardtest::InLanguage(3), file, Refusal::kCannotOpen,
                                                           "Access is denied")),
            "The log C:\\Temp\\Tolvane OCR setup.log was not written; the setup ran without a log.\r\n"
            "The file cannot be opened: Access is denied");
  // With no text from the system the colon goes as well, so that the sentence does not end in the
  // middle.
  EXPECT_EQ(platform::WideToUtf8(wizard::LogNotWrittenText(wizardtest::InLanguage(3), file, Refusal::kNotAFile, "")),
            "The log C:\\Temp\\Tolvane OCR setup.log was not written; the setup ran without a log.\r\n"
            "The file cannot be opened");
  for (int language = 1; language <= 3; ++language) {
    const localization::TTranslation texts = wizardtest::InLanguage(language);
    const WideString folder = wizard::LogNotWrittenText(texts, file, Refusal::kNotAFile, "");
    // U+FF1A is the fullwidth colon used in Chinese text; it must not be left dangling either.
    EXPECT_NE(folder.back(), u'\uFF1A') << language;
    const WideString linked = wizard::LogNotWrittenText(texts, file, Refusal::kSeveralNames, "");
    const WideString owner = wizard::LogNotWrittenText(texts, file, Refusal::kOtherOwner, "");
    EXPECT_NE(linked.find(file), WideString::npos) << language;
    EXPECT_NE(linked, owner) << language;
    // A placeholder still in the text would mean that the file name was not filled in.
    EXPECT_EQ(linked.find(u"%s"), WideString::npos) << language;
  }
}

}  // namespace
