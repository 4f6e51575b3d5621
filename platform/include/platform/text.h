// Text as the portable code holds it and the system's conversions of it.
// Names and paths are UTF-16 (WideString) everywhere; 8-bit text
// (ByteString) is in the system's ANSI code page or raw archive bytes. On
// Windows the code pages and case rules are the system's own; on Linux
// they follow the locale and go through iconv and the C library.
#pragma once

#include <string>

namespace platform {

// UTF-16 text, the form of every name and path in the portable code.
using WideString = std::u16string;
// 8-bit text in the system's ANSI code page (passwords, INI values, messages),
// or raw bytes from an archive.
using ByteString = std::string;

// "%d"-style formatting with one integer, the only kind the component needs.
std::string FormatInt(const char* pattern, long long value);

// The system's ANSI and OEM code pages. On Linux they follow the locale:
// a GBK locale gives 936/936, Big5 950/950, anything else 1252/437.
unsigned AnsiCodePage();
unsigned OemCodePage();

// Conversions between the two 8-bit code pages (the system's OemToChar and
// CharToOem). Characters without a counterpart become the system's default.
ByteString ConvertOemToAnsi(const ByteString& oem);
ByteString ConvertAnsiToOem(const ByteString& ansi);

// ANSI bytes to UTF-16 and back, with the system's ANSI code page.
WideString AnsiToWide(const ByteString& ansi);
ByteString WideToAnsi(const WideString& wide);

// Strict UTF-8 <-> UTF-16 (portable). Utf8ToWide returns false on any
// malformed or truncated sequence.
bool Utf8ToWide(const ByteString& utf8, WideString& out);
ByteString WideToUtf8(const WideString& wide);
WideString Widen(const char* ascii);  // ASCII literal to UTF-16

// Case-insensitive comparison in the user's locale (CompareString with
// NORM_IGNORECASE): negative, zero or positive.
int CompareTextIgnoreCase(const WideString& a, const WideString& b);
// Upper-casing by the system's wide rules.
WideString UpperCase(const WideString& s);

}  // namespace platform
