// Wide strings and wide paths as the component keeps them: UTF-16, with
// backslash separators whatever the system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace zipcomp {
namespace widetext {

using platform::WideString;

constexpr char16_t kBackslash = u'\\';

// Position of the last backslash, or npos.
size_t LastBackslash(const WideString& path);
// The part after the last backslash: the whole path when there is none.
WideString FileNamePart(const WideString& path);
// The part up to and including the last backslash; empty when there is none.
WideString DirectoryPart(const WideString& path);
// The path with the extension of its file-name part (from its last ".")
// replaced by ext (which carries its own "."); appended when there is none.
WideString ChangeFileExt(const WideString& path, const WideString& ext);
// The path up to the first "." of its file-name part; the whole path when
// the file-name part has none.
WideString PathStem(const WideString& path);
// The extension of the file-name part from its last ".", empty when none.
WideString FileExt(const WideString& path);
// Every `from` replaced by `to`, in place.
void ReplaceAll(WideString& s, char16_t from, char16_t to);
// True when the two differ only in letter case (the user's locale rules).
bool SameTextIgnoreCase(const WideString& a, const WideString& b);
// UTF-8 that may be malformed: every well-formed sequence gives its
// character, every byte that starts no well-formed sequence gives U+FFFD.
// Never empty for non-empty input.
WideString Utf8ToWideLenient(const uint8_t* bytes, size_t length);

}  // namespace widetext
}  // namespace zipcomp
