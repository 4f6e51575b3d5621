// Small text rules the wizard shares between its parts.
#pragma once

#include "platform/platform.h"

namespace wizard {

using platform::ByteString;
using platform::WideString;

// A translated text used as a format string with one string argument: every
// "%s" takes `argument`, "%%" gives one "%", anything else stays as written.
// The table's texts are trusted data, but nothing here reads beyond the one
// argument whatever they hold.
WideString FormatWithArgument(const WideString& format, const WideString& argument);

// `path` with a backslash appended unless it is empty or already ends in one.
WideString WithTrailingBackslash(const WideString& path);

// The folder part of a path: everything up to and including the last
// backslash or colon; empty when there is neither.
WideString ExtractFilePath(const WideString& path);

// The name part of a path: everything after the last backslash or colon.
WideString ExtractFileName(const WideString& path);

// Carriage return + line feed, the line break of memos and dialogs.
extern const char16_t kLineBreak[];

}  // namespace wizard
