// The batched record writer on Windows against the system's own INI writer:
// for each case of record_cases.h, the lines go once through
// WritePrivateProfileStringA, one call each, and once through the writer
// with its Windows file access and conversions, batched in several ways;
// the two files must hold the same bytes, and those of the table.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../wizard/record_cases.h"
#include "wizard_win32/record_file.h"

namespace {

using wizard_win32::FromW;
using wizard_win32::WideString;

WideString Scratch(const wchar_t* name) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"ZX_E2E_WORK", buffer, MAX_PATH);
  WideString folder = length > 0 ? FromW(buffer, length) : WideString(u"C:\\e2e\\helpers");
  CreateDirectoryW(wizard_win32::W(folder), nullptr);
  return folder + u"\\" + FromW(name);
}

std::optional<std::string> ReadAll(const WideString& path) {
  std::string bytes;
  const wizard::TRecordFileOps::TRead read = wizard_win32::RecordFileOps(path).read(bytes);
  if (read != wizard::TRecordFileOps::TRead::Read) return std::nullopt;
  return bytes;
}

void Prepare(const WideString& path, const std::optional<std::string>& initial) {
  DeleteFileW(wizard_win32::W(path));
  if (initial) {
    ASSERT_TRUE(wizard_win32::RecordFileOps(path).write(*initial));
  }
}

TEST(RecordWriterControl, SameBytesAsTheSystemWriter) {
  const WideString system = Scratch(L"record-system.log");
  const WideString batched = Scratch(L"record-batched.log");
  const std::string systemAnsi = platform::WideToAnsi(system);
  int tried = 0;
  for (const record_cases::TCase& c : record_cases::Cases()) {
    if (c.codePage != 0 && c.codePage != GetACP()) continue;
    if (c.codePage == 0 && GetACP() != 1252) continue;
    SCOPED_TRACE(c.name);
    ++tried;
    ASSERT_NO_FATAL_FAILURE(Prepare(system, c.initial));
    for (const record_cases::TWrite& w : c.writes)
      WritePrivateProfileStringA(w.section.c_str(), w.key.c_str(), w.value.c_str(), systemAnsi.c_str());
    // Flush the system's cached copy, so the file holds all it wrote.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, systemAnsi.c_str());
    const std::optional<std::string> bySystem = ReadAll(system);
    ASSERT_TRUE(bySystem.has_value());
    EXPECT_EQ(*bySystem, c.expected) << "the table no longer describes the system's writer";

    std::vector<size_t> everyLine;
    for (size_t i = 0; i < c.writes.size(); ++i) everyLine.push_back(i);
    for (const std::vector<size_t>& cuts : {std::vector<size_t>{}, everyLine, std::vector<size_t>{c.writes.size() / 2}}) {
      ASSERT_NO_FATAL_FAILURE(Prepare(batched, c.initial));
      {
        auto writer = wizard_win32::MakeRecordWriter(batched);
        for (size_t i = 0; i < c.writes.size(); ++i) {
          writer->Add(c.writes[i].section, c.writes[i].key, c.writes[i].value);
          for (size_t cut : cuts) {
            if (cut == i) writer->Flush();
          }
        }
        writer->Flush();
      }
      const std::optional<std::string> byWriter = ReadAll(batched);
      ASSERT_TRUE(byWriter.has_value());
      EXPECT_EQ(*byWriter, *bySystem) << "batches cut after " << cuts.size() << " lines";
    }
  }
  EXPECT_GT(tried, 0) << "no case for code page " << GetACP();
  DeleteFileW(wizard_win32::W(system));
  DeleteFileW(wizard_win32::W(batched));
}

// The record of a folder whose name the ANSI code page cannot hold is still
// written: the writer opens the file by its wide name. (Under a GBK or Big5
// locale Wine cannot make such a folder at all.)
TEST(RecordWriterControl, AFolderTheCodePageCannotSpellStillGetsItsRecord) {
  if (GetACP() != 1252) GTEST_SKIP() << "the folder's name needs a Unicode file system locale";
  const WideString folder = Scratch(L"\x0436\x4E2D");
  CreateDirectoryW(wizard_win32::W(folder), nullptr);
  const WideString path = folder + u"\\Uninstall.log";
  DeleteFileW(wizard_win32::W(path));
  {
    auto writer = wizard_win32::MakeRecordWriter(path);
    writer->Add("OCR", "1", "a.txt");
    writer->Flush();
  }
  EXPECT_EQ(ReadAll(path), std::optional<std::string>("[OCR]\r\n1=a.txt\r\n"));
  DeleteFileW(wizard_win32::W(path));
  RemoveDirectoryW(wizard_win32::W(folder));
}

}  // namespace
