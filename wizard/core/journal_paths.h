// The names and paths the journal's parts share: how names compare, how a
// path is taken apart, which relative paths a journal may hold. Private to
// the journal's files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wizard/text_rules.h"

namespace wizard {
namespace journal {

// The random part of the journal folder's name and of the run's id.
constexpr size_t kRandomLength = 12;
bool HasRandomPart(const WideString& name, size_t from, size_t length);

// Names compare as the file system does: without case on Windows.
WideString NameKey(const WideString& name);
bool SameFolder(const WideString& a, const WideString& b);

WideString StripTrailingSeparators(WideString path);
// "a\b\c" -> "a\b" and "c"; "c" -> "" and "c".
void SplitLast(const WideString& path, WideString& parent, WideString& leaf);
// The parent of a full path; "\" for a top folder on POSIX.
WideString ParentOf(const WideString& path);

// Plain names joined by single backslashes; the empty path only when
// `emptyAllowed`.
bool IsRelativePath(const WideString& path, bool emptyAllowed);
// Whether `relative` is `folderName` or lies below it.
bool IsInside(const WideString& relative, const WideString& folderName);

// The name a kept file has in the journal's folder: its number.
WideString AsideName(uint32_t n);
bool IsAsideName(const WideString& name);
// The folder of the journal's folder that holds kept file `n` in a journal
// that keeps them in groups: "kept-" and n / 100 + 1. A folder of thousands of
// names costs some systems (Wine) a scan of all of them for every new one.
WideString KeptGroupName(uint32_t n);
bool IsKeptGroupName(const WideString& name);

}  // namespace journal
}  // namespace wizard
