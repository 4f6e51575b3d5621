// Where an entry goes: the destination-folder rules and the pure path
// helpers behind them. No file system access here; output_files.h does the
// creating.
//
// Stored names are untrusted. Whatever an archive holds, the output path of
// an entry stays inside the destination folder: SafeRelativeFolder and
// SafeFileName turn a stored folder and file name into pieces that cannot
// climb out of it, point elsewhere or name a device. A name chosen by the
// component's user (DestDir, a path an OnStartUnZip handler returns) is the
// user's own and is taken as it is.
#pragma once

#include <vector>

#include "platform/platform.h"

namespace zipcomp {
namespace outputpaths {

using platform::WideString;

// Which file system's naming rules the safe forms follow. Traversal and
// absolute prefixes are judged the same way everywhere; the Windows rules
// add the reserved device names, alternate data streams and the trailing
// dots and spaces Windows drops.
enum class NameRules { Posix, Windows };

#ifdef _WIN32
constexpr NameRules kHostRules = NameRules::Windows;
#else
constexpr NameRules kHostRules = NameRules::Posix;
#endif

// DestDir as its setter stores it: one trailing backslash removed.
WideString NormaliseDestDir(const WideString& value);
// RootDir as its setter stores it: empty stays empty, anything else gains a
// trailing backslash when it has none.
WideString NormaliseRootDir(const WideString& value);

// The folder with the first item of `prefixes` that its start equals
// (letter case ignored) removed; unchanged when none matches.
WideString StripRelativePath(const WideString& folder, const std::vector<WideString>& prefixes);

// A stored folder (either separator) made relative and harmless: no empty,
// "." or ".." segments, no leading separators, drive, UNC or device prefix,
// no control characters; under the Windows rules also no colon, no reserved
// device name and no trailing dot or space in any segment. Segments are
// joined with backslashes and the result ends with one, or is empty.
WideString SafeRelativeFolder(const WideString& stored, NameRules rules = kHostRules);

// A stored file name made harmless as one segment by the same rules; a name
// that would be empty, "." or ".." becomes a name of underscores instead, so
// that a file entry always gives a file.
WideString SafeFileName(const WideString& stored, NameRules rules = kHostRules);

// The output folder of an entry, ending in a backslash unless empty.
// With recreateDirs false (or no stored folder) every entry goes straight
// into destDir. Otherwise the stored folder, less the first matching
// relative-path prefix, is placed below destDir in its safe form: a stored
// C:\Data\ or \Data\ under D:\Out gives D:\Out\Data\.
WideString BuildOutputFolder(const WideString& destDir, bool recreateDirs, const WideString& directory,
                             const std::vector<WideString>& relativePathList, NameRules rules = kHostRules);

// The folder part of a path: up to and including the last backslash or
// colon (paths of three or more characters only), without that backslash
// unless it follows a backslash or a colon or stands first. C:\dest\a.txt
// gives C:\dest, C:\a.txt gives C:\, \a.txt gives \, a.txt gives "".
WideString FolderPart(const WideString& path);
// FolderPart followed by a backslash when it is not empty.
WideString FolderPartWithSlash(const WideString& path);

}  // namespace outputpaths
}  // namespace zipcomp
