// The fixtures of the wizard's end-to-end suites (wizard_suites.h) and the
// display settings every suite runs under.
#include "wizard_suites.h"

#include <objbase.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "wizard_win32/control_ids.h"

namespace e2e {

namespace {

// The names of the payload's entries in their stored order, read from its
// central directory (names stay readable in an encrypted archive).
std::vector<std::wstring> StoredNames(const std::wstring& archive) {
  std::ifstream in(archive.c_str(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The cast through unsigned char keeps bytes above 0x7F from sign-extending into the high bits;
  // the bytes 0x34 0x12 read as 0x1234.
  auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
                                     static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::vector<std::wstring> names;
  // Searched from the back, since the end record closes the archive; without one the list stays
  // empty.
  const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return names;
  // The end record holds the central directory's offset at 16 and its entry count at 10.
  size_t at = u32(end + 16);
  for (unsigned i = 0, count = u16(end + 10); i < count && at + 46 <= bytes.size(); ++i) {
    const unsigned nameLength = u16(at + 28);
    std::wstring name = Utf8ToW(bytes.substr(at + 46, nameLength));
    // Backslashes let a name be appended to a Windows folder, and let ExpectedRecord tell a folder
    // entry by its last character.
    std::replace(name.begin(), name.end(), L'/', L'\\');
    names.push_back(name);
    // Name, extra field and comment follow the 46 fixed bytes: a 7-byte name with neither of the
    // others moves on by 53.
    at += 46 + nameLength + u16(at + 30) + u16(at + 32);
  }
  return names;
}

// Bytes in short: their count and an FNV-1a hash.
std::string Fingerprint(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return std::to_string(bytes.size()) + "/" + std::to_string(hash);
}

class ChineseFonts : public ::testing::Environment {
 public:
  void SetUp() override { UseFontsWithChineseCharacters(); }
};
// The initialiser registers the environment before main runs, so the fonts are set ahead of the
// first test; GoogleTest owns and deletes the object.
const auto* const kChineseFonts = ::testing::AddGlobalTestEnvironment(new ChineseFonts);

}  // namespace

void AppendZipComment(const std::wstring& path, const std::string& text) {
  std::string bytes = ReadAll(path);
  ASSERT_GE(bytes.size(), 22u);
  // With no comment the end record is exactly the last 22 bytes, so its signature must start
  // there. A failed assertion returns before the file is rewritten.
  ASSERT_EQ(bytes.compare(bytes.size() - 22, 4, "PK\x05\x06"), 0) << "the archive has a comment already";
  // The comment's length is the record's last field, 16 bits with the low byte first: 300
  // characters give 0x2C, 0x01. A text must therefore stay below 65536 bytes.
  bytes[bytes.size() - 2] = static_cast<char>(text.size() & 0xFF);
  bytes[bytes.size() - 1] = static_cast<char>(text.size() >> 8);
  WriteBytes(path, bytes + text);
}

// `folder` needs its trailing backslash, because the pattern is appended directly. No match and a
// missing folder both give an empty list.
std::vector<std::wstring> NamesMatching(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW data;
  const HANDLE h = FindFirstFileW((folder + pattern).c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    found.push_back(data.cFileName);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return found;
}

std::vector<std::wstring> TemporaryFiles(const std::wstring& folder) { return NamesMatching(folder, L".zx*.tmp"); }

bool LargeFileBeingWritten(const std::wstring& folder) {
  return !TemporaryFiles(folder).empty() ||
         GetFileAttributesW((folder + L"M-big.bin").c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> JournalFolders(const std::wstring& folder) {
  return NamesMatching(folder, L".setup-journal-*");
}

std::vector<std::string> FolderState(const std::wstring& folder) {
  std::vector<std::wstring> files;
  // Folders carry a trailing backslash throughout these fixtures, while ListFiles is given the
  // path without it.
  ListFiles(folder.substr(0, folder.size() - 1), L"", files);
  std::vector<std::string> state;
  for (const auto& file : files) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW((folder + file).c_str(), GetFileExInfoStandard, &data);
    // One string per file lets two snapshots be compared with ==, and a difference print as
    // readable text.
    state.push_back(WToUtf8(file) + " attributes=" + std::to_string(data.dwFileAttributes) + " time=" +
                    std::to_string(data.ftLastWriteTime.dwHighDateTime) + ":" +
                    std::to_string(data.ftLastWriteTime.dwLowDateTime) + " bytes=" + Fingerprint(ReadAll(folder + file)));
  }
  return state;
}

void Wizard::SetUp() {
  // The range is checked first: a failed assertion leaves SetUp before Expect() is asked for the
  // texts of an unknown language.
  ASSERT_GE(Language(), 1);
  ASSERT_LE(Language(), 3);
  ASSERT_EQ(GetACP(), Expect().codePage) << "the locale does not give the expected code page";
  DeleteSavedFolder();
}

void Wizard::Start(bool simplified, bool traditional, const wchar_t* payload, const std::wstring& arguments) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_EQ(StartSetup(Utf8ToW(info->name()), simplified, traditional, payload, arguments), "");
}

void Wizard::SignDistribution() {
  // The e2e:: qualifier is needed, as the plain name would find this member, which hides the free
  // function.
  ASSERT_TRUE(e2e::SignDistribution(dist_)) << "the distribution was not signed";
}

void Wizard::StartForm(bool simplified, bool traditional, const wchar_t* payload, const std::wstring& arguments) {
  // A fatal assertion only returns from the function it stands in, so the wrapper is what stops
  // this one from waiting for a form after a failed start.
  ASSERT_NO_FATAL_FAILURE(Start(simplified, traditional, payload, arguments));
  ASSERT_NO_FATAL_FAILURE(WaitForm());
}

void Wizard::WaitForm() { ASSERT_EQ(AwaitForm(), ""); }

void Wizard::AnswerCancelQuestion(bool yes) {
  const HWND box = WaitDialog();
  ASSERT_NE(box, nullptr) << "no confirmation";
  EXPECT_WTEXT(Text(box), L"Confirm");
  EXPECT_WTEXT(Text(GetDlgItem(box, IDYES)), L"&Yes");
  EXPECT_WTEXT(Text(GetDlgItem(box, IDNO)), L"&No");
  EXPECT_TRUE(HasIconControl(box));
  const auto texts = StaticTexts(box);
  ASSERT_FALSE(texts.empty());
  EXPECT_WTEXT(texts.back(), Expect().cancelQuestion);
  Click(GetDlgItem(box, yes ? IDYES : IDNO));
  // Waits until the box is gone or hidden, so that a later WaitDialog does not pick up this one
  // again.
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }));
}

void Installation::SetUp() {
  Wizard::SetUp();
  // ReadLink relies on the caller having initialised COM. GoogleTest calls TearDown even after a
  // fatal failure in SetUp, which keeps this call paired with CoUninitialize.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void Installation::TearDown() { CoUninitialize(); }

// Each page must be showing before its controls are used. The last click is not waited for, so the
// caller follows the installation itself.
void Installation::WalkToInstall(const std::wstring& folder) {
  Click(Control(IDC_BUTTON_NEXT1));
  ASSERT_TRUE(WaitPage(1));
  SetText(Control(IDC_EDIT_DIR), folder);
  Click(Control(IDC_BUTTON_NEXT2));
  ASSERT_TRUE(WaitPage(2));
  Click(Control(IDC_BUTTON_NEXT3));
}

std::vector<std::wstring> Installation::ExpectProductInstalled(const std::wstring& folder) const {
  const std::vector<std::wstring> shipped = ProductFiles();
  std::vector<std::wstring> installed;
  ListFiles(folder.substr(0, folder.size() - 1), L"", installed);
  EXPECT_EQ(installed, shipped);
  return shipped;
}

std::vector<std::string> Installation::ExpectedRecord(const std::wstring& folder) const {
  std::vector<std::string> lines{"[OCR]"};
  const auto names = StoredNames(Env(L"ZX_E2E_PAYLOADS") + L"\\good\\936.dat");
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].back() == L'\\') continue;  // a folder: no lines, a gap in the numbers
    const std::string n = std::to_string(i + 1);
    lines.push_back(n + "=" + ToAcp(names[i]));
    // A name the code page cannot spell does not find its file.
    BOOL lossy = FALSE;
    // Without an output buffer the call only measures, but still sets `lossy`. The flag
    // WC_NO_BEST_FIT_CHARS makes a character with a mere lookalike in the code page count as lossy
    // too.
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, names[i].data(), static_cast<int>(names[i].size()), nullptr,
                        0, nullptr, &lossy);
    lines.push_back("D" + n + "=" + std::to_string(lossy ? -1 : PackedRecordTime(folder + names[i])));
  }
  lines.push_back("0=" + ToAcp(DesktopLink()));
  lines.push_back("D0=0");
  lines.push_back("[MenuDir]");
  lines.push_back("1=" + ToAcp(MenuFolder()));
  return lines;
}

long long Unattended::Run(const std::wstring& arguments, const wchar_t* payload, DWORD timeoutMs) {
  // A null payload asks for neither archive, so setup runs from a folder without one.
  Start(payload != nullptr, false, payload, arguments);
  const long long code = setup_.WaitExit(timeoutMs);
  EXPECT_TRUE(TopWindows(setup_.Id(), L"#32770").empty());
  return code;
}

void Unattended::RemoveShortcuts() {
  DeleteFileSurely(DesktopLink());
  for (const wchar_t* link : {Expect().linkName, Expect().readmeLink, Expect().uninstallLink})
    DeleteFileSurely(MenuFolder() + link + L".lnk");
  // RemoveDirectoryW takes only an empty folder, so the shortcuts go first, and the folder stays
  // if it holds anything else.
  RemoveDirectoryW(MenuFolder().c_str());
}

void Unattended::KillWhileWriting(const std::wstring& folder) {
  ASSERT_NO_FATAL_FAILURE(Start(true, false, L"reinstall", L"/S /D=" + folder));
  ASSERT_TRUE(WaitUntil([&] { return LargeFileBeingWritten(folder); }, 60000)) << "no file being written";
  // SYNCHRONIZE is needed for the wait below. TerminateProcess may return before the process has
  // ended, and the journal is looked for only after that wait.
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, setup_.Id());
  ASSERT_NE(process, nullptr);
  TerminateProcess(process, 9);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  ASSERT_EQ(JournalFolders(folder).size(), 1u) << "the killed run left no journal";
}

}  // namespace e2e
