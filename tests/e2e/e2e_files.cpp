#include "e2e_files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {

// Recursion appends to the one shared vector, and prefix carries the path so far: file c.txt in
// subfolder b is stored as b\c.txt.
void ListTree(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& found) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      found.push_back(prefix + name + L"\\");
      ListTree(folder + L"\\" + name, prefix + name + L"\\", found);
    } else {
      found.push_back(prefix + name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // Each level sorts the whole vector, so the outermost call fixes the final order. It compares
  // code units, so B comes before a, and a folder comes before its contents.
  std::sort(found.begin(), found.end());
}

}  // namespace

std::wstring Env(const wchar_t* name) {
  wchar_t buffer[2048] = {};
  const DWORD length = GetEnvironmentVariableW(name, buffer, 2048);
  // When the buffer is too small the call returns the size it needs, at least 2048 here, and the
  // buffer is not usable.
  return length > 0 && length < 2048 ? std::wstring(buffer, length) : std::wstring();
}

std::string WToUtf8(const std::wstring& s) {
  // One UTF-16 unit needs at most three UTF-8 bytes, so four per unit always fit; resize then
  // trims to the count written.
  std::string out(s.size() * 4, '\0');
  out.resize(WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0],
                                 static_cast<int>(out.size()), nullptr, nullptr));
  return out;
}

std::string ToAcp(const std::wstring& s) {
  std::string out(s.size() * 4 + 1, '\0');
  out.resize(WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), &out[0],
                                 static_cast<int>(out.size()), nullptr, nullptr));
  return out;
}

std::wstring FromAcp(const std::string& s) {
  std::wstring out(s.size() + 1, L'\0');
  out.resize(MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), &out[0],
                                 static_cast<int>(out.size())));
  return out;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void DeleteFileSurely(const std::wstring& path) {
  // Another process (a shell's menu builder reading a new shortcut) may
  // hold the file for a moment; a test that leaves it behind would see it
  // in the next one.
  for (int attempt = 0; attempt < 50 && Exists(path); ++attempt) {
    // DeleteFileW refuses a read-only file, so the attribute is cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(path.c_str())) return;
    Sleep(100);
  }
}

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // "a\r\n\r\nb" gives a, an empty line and b; a final line end adds no extra line.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

long long PackedRecordTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  FILETIME local;
  SYSTEMTIME t;
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &t);
  const unsigned date = (t.wYear - 1980) << 9 | t.wMonth << 5 | t.wDay;
  const unsigned time = t.wHour << 11 | t.wMinute << 5 | t.wSecond / 2;
  return static_cast<int>(date << 16 | time);
}

void DeleteTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &data));
    // An open search handle would keep the folder from being removed below.
    FindClose(find);
  }
  // Succeeds only on an empty folder, so anything left inside keeps it.
  RemoveDirectoryW(path.c_str());
}

std::vector<std::wstring> Tree(const std::wstring& folder) {
  std::vector<std::wstring> found;
  // ListTree adds its own backslash, so one trailing backslash is dropped; folder must not be
  // empty, since back() needs a character.
  ListTree(folder.back() == L'\\' ? folder.substr(0, folder.size() - 1) : folder, L"", found);
  return found;
}

bool SignDistribution(const std::wstring& dist) {
  const std::wstring name = dist.substr(dist.rfind(L'\\') + 1);
  const std::wstring ack = Env(L"ZX_E2E_WORK") + L"\\sign-" + name + L".done";
  DeleteFileW(ack.c_str());
  std::printf("@@SIGN %s\n", WToUtf8(name).c_str());
  std::fflush(stdout);
  for (int waited = 0; waited < 30000; waited += 50) {
    if (Exists(ack)) return true;
    Sleep(50);
  }
  return false;
}

}  // namespace e2e
