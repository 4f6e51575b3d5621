// The install record read back as the setup wrote it: the files it names,
// their times (a flag of their own, never a value a time can take), and
// what is kept of it in the bytes the system's INI writer would leave.
#include "wizard/install_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wizard::TInstallRecord;
using wizard::TRecordedFile;
using wizard::WideString;

WideString Latin1(const std::string& bytes) {
  WideString text;
  for (unsigned char c : bytes) text.push_back(c);
  return text;
}
std::string ToLatin1(const WideString& text) {
  std::string bytes;
  for (char16_t c : text) bytes.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return bytes;
}
wizard::TIniCodec Codec() { return {Latin1, ToLatin1, Latin1, ToLatin1}; }

TInstallRecord Parse(const std::string& bytes) { return TInstallRecord::Parse(bytes, Codec()); }

const std::string kRecord =
    "[OCR]\r\n1=Update.exe\r\nD1=1480966144\r\n2=OCR.doc\r\nD2=1480966145\r\n3=Dict\\words.dat\r\n"
    "D3=-1\r\n0=C:\\Users\\ann\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n";

TEST(InstallRecord, NamesItsFilesWithTheirTimes) {
  const TInstallRecord record = Parse(kRecord);
  ASSERT_TRUE(record.HasFileLines());
  const std::vector<TRecordedFile> files = record.Files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].number, 1);
  EXPECT_TRUE(files[0].path == u"Update.exe");
  EXPECT_EQ(files[0].time, 1480966144);
  EXPECT_TRUE(files[2].path == u"Dict\\words.dat");
  EXPECT_EQ(files[2].time, wizard::kNoRecordTime);
  EXPECT_TRUE(record.DesktopShortcut() == u"C:\\Users\\ann\\Desktop\\Tolvane OCR.lnk");
  EXPECT_TRUE(record.MenuFolder() == u"C:\\Menu\\Tolvane\\");
}

TEST(InstallRecord, ReadsAsTheSystemsReaderDoes) {
  // Blanks around names and values, any letter case, the first of two
  // lines of a key, a time line that is not a number, a key that is no
  // file number, a last line without its end.
  const TInstallRecord record =
      Parse("[ ocr ]\n 7 = a.txt \nd7=12\n7=second.txt\n8=b.txt\nD8=soon\nx=y\n-1=z\n09=c.txt\nD9=5\r\nD09=6");
  const std::vector<TRecordedFile> files = record.Files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(files[0].path == u"a.txt");
  EXPECT_EQ(files[0].time, 12);
  EXPECT_TRUE(files[1].path == u"b.txt");
  EXPECT_EQ(files[1].time, wizard::kNoRecordTime) << "a time that is no number matches nothing";
  EXPECT_TRUE(files[2].key == u"09");
  EXPECT_EQ(files[2].time, 6) << "the time of the key as written";
}

TEST(InstallRecord, WithoutFileLinesItNamesNothing) {
  for (const char* bytes : {"", "[OCR]\r\n", "[MenuDir]\r\n1=C:\\x\\\r\n", "\xFF\xFE", "1=a.txt\r\n", "[OCRX]\r\n1=a\r\n"})
    EXPECT_FALSE(Parse(bytes).HasFileLines()) << bytes;
  EXPECT_TRUE(Parse("[OCR]\r\n0=C:\\x.lnk\r\n").HasFileLines());
}

// Times from 2044 on are negative as 32-bit numbers: times like any other.
TEST(InstallRecord, TimesAreSigned32BitDecimals) {
  struct Case {
    const char16_t* text;
    std::optional<int32_t> value;
  } cases[] = {
      {u"-1", -1},
      {u"-2145320960", -2145320960},
      {u"-2", -2},
      {u"1480966144", 1480966144},
      {u"-2147483648", INT32_MIN},
      {u"2147483647", INT32_MAX},
      {u"", std::nullopt},
      {u"-", std::nullopt},
      {u"12a", std::nullopt},
      {u" 1", std::nullopt},
      {u"2147483648", std::nullopt},
      {u"99999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(wizard::ParseRecordTime(c.text), c.value);
  const int32_t in2050 = wizard::RecordTimeValue({2050, 6, 1, 12, 0, 0});
  EXPECT_LT(in2050, -1);
  EXPECT_EQ(Parse("[OCR]\r\n1=a\r\nD1=" + std::to_string(in2050) + "\r\n").Files()[0].time, in2050);
}

TEST(InstallRecord, WhatIsKeptIsWrittenInTheWritersBytes) {
  const TInstallRecord record = Parse(kRecord);
  auto keepOnly = [](std::vector<std::pair<WideString, WideString>> kept) {
    return [kept](const WideString& section, const WideString& key) {
      for (const auto& k : kept)
        if (k.first == section && k.second == key) return true;
      return false;
    };
  };
  EXPECT_EQ(record.Kept(keepOnly({{u"OCR", u"2"}, {u"OCR", u"D2"}}), Codec()),
            "[OCR]\r\n2=OCR.doc\r\nD2=1480966145\r\n");
  EXPECT_EQ(record.Kept(keepOnly({{u"MenuDir", u"1"}, {u"OCR", u"0"}, {u"OCR", u"D0"}}), Codec()),
            "[OCR]\r\n0=C:\\Users\\ann\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n");
  EXPECT_EQ(record.Kept(keepOnly({}), Codec()), "");
  EXPECT_EQ(record.Kept([](const WideString&, const WideString&) { return true; }, Codec()), kRecord);
  // A hand-edited record comes back as the writer would have written it.
  EXPECT_EQ(Parse("[ OCR ]\n 7 = a.txt\nD7=5").Kept(keepOnly({{u"OCR", u"7"}, {u"OCR", u"D7"}}), Codec()),
            "[OCR]\r\n7=a.txt\r\nD7=5\r\n");
}

}  // namespace
