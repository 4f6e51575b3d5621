// Text services on Windows: the system's own code pages and case rules.
#include <windows.h>

#include "platform/text.h"

namespace platform {
namespace {

// Copies unit by unit through iterators, so the length is kept and embedded NULs survive.
WideString FromWin(const std::wstring& w) { return WideString(w.begin(), w.end()); }
std::wstring ToWin(const WideString& w) { return std::wstring(w.begin(), w.end()); }

WideString MultiToWide(UINT cp, const ByteString& s) {
  // The API rejects a length of zero as an invalid parameter, so empty input never reaches it.
  if (s.empty()) return WideString();
  // The null buffer makes this call only measure. The length is passed explicitly, so n counts no
  // terminator: two bytes forming one character in code page 936 give n = 1.
  int n = MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return FromWin(w);
}

ByteString WideToMulti(UINT cp, const WideString& s) {
  if (s.empty()) return ByteString();
  std::wstring w = ToWin(s);
  // With both trailing arguments null, characters the code page lacks become its default character
  // and the caller isn't told.
  int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  ByteString out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace

unsigned AnsiCodePage() { return GetACP(); }
unsigned OemCodePage() { return GetOEMCP(); }

WideString AnsiToWide(const ByteString& ansi) { return MultiToWide(CP_ACP, ansi); }
ByteString WideToAnsi(const WideString& wide) { return WideToMulti(CP_ACP, wide); }

ByteString ConvertOemToAnsi(const ByteString& oem) {
  // OemToCharBuff works on counted buffers, so embedded NULs survive.
  ByteString out(oem.size(), '\0');
  if (!oem.empty()) OemToCharBuffA(oem.data(), &out[0], static_cast<DWORD>(oem.size()));
  return out;
}

ByteString ConvertAnsiToOem(const ByteString& ansi) {
  ByteString out(ansi.size(), '\0');
  // One count serves both buffers, which is why out is sized to the input beforehand.
  if (!ansi.empty()) CharToOemBuffA(ansi.data(), &out[0], static_cast<DWORD>(ansi.size()));
  return out;
}

int CompareTextIgnoreCase(const WideString& a, const WideString& b) {
  std::wstring wa = ToWin(a), wb = ToWin(b);
  // Ordering follows the user's locale, so it can differ between accounts.
  int r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.data(), static_cast<int>(wa.size()),
                         wb.data(), static_cast<int>(wb.size()));
  // Subtracting 2 gives the usual sign convention: 1 - 2 = -1 when a sorts first.
  return r - CSTR_EQUAL;  // CSTR_LESS_THAN 1, CSTR_EQUAL 2, CSTR_GREATER_THAN 3
}

WideString UpperCase(const WideString& s) {
  std::wstring w = ToWin(s);
  // Converts in place, unit for unit, so the length stays the same.
  if (!w.empty()) CharUpperBuffW(&w[0], static_cast<DWORD>(w.size()));
  return FromWin(w);
}

}  // namespace platform
