// Small helpers of the Windows end-to-end drivers: environment, text
// conversions, whole files and folder trees.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// The variable's value, or empty when it is unset or too long.
std::wstring Env(const wchar_t* name);

std::string WToUtf8(const std::wstring& s);
std::string ToAcp(const std::wstring& s);
std::wstring FromAcp(const std::string& s);

bool Exists(const std::wstring& path);
// Deletes a file, waiting up to 5 s for another process to let go of it.
void DeleteFileSurely(const std::wstring& path);
std::string ReadAll(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::string& bytes);
// The lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> Lines(const std::string& text);

// A file's record time as the setup writes it: its last write in local
// time, packed as a signed DOS date and time; -1 when it cannot be read.
long long PackedRecordTime(const std::wstring& path);

// Deletes a tree made by these tests; a link on the way is never entered
// (it stays, and so do the folders above it).
void DeleteTree(const std::wstring& path);
// Files and folders below `folder`, relative, sorted; folders end in "\".
std::vector<std::wstring> Tree(const std::wstring& folder);

// Has the starting script (run-e2e.sh) sign the distribution folder
// `dist`, directly in ZX_E2E_WORK, with the build's key
// (tools/sign-distribution.sh), as a vendor signs a folder laid out by
// hand; false when it did not within 30 s.
bool SignDistribution(const std::wstring& dist);

}  // namespace e2e
