// What the demo product's uninstaller trusts in an install record, and the
// decisions it makes from it: which paths it may act on, when a file still
// is the one the setup wrote, which folders it may try to remove, and what
// is left of the record afterwards. Everything here is decided from plain
// values; the few system answers a rule needs (long names) are passed in,
// so the rules are tested without a Windows system.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/platform.h"

namespace uninstall {

using platform::ByteString;
using platform::WideString;

// A recorded file path the uninstaller may act on: relative to the
// installation folder and staying inside it. Refused: empty paths, drive
// letters and colons, UNC and other leading separators, "." and ".."
// segments, empty segments, wildcards and control characters.
bool IsSafeRecordPath(const WideString& path);

// A recorded name in which the record's code page lost characters: the
// setup writes the default character "?" for each, so the value can name
// no file at all. Such a line is not a path to refuse but a file the
// record cannot point to.
bool IsUnnamedRecordPath(const WideString& path);

// True when `path` lies below `folder` (ending in a backslash), letter case
// of ASCII letters ignored, with no "." or ".." segment after it.
bool IsInsideFolder(const WideString& folder, const WideString& path);

// The record's time value as written; false for text that is not a signed
// decimal 32-bit number.
bool ParseRecordTime(const WideString& text, long long& value);

// ---------------------------------------------------------------- paths

// One spelling of a full path for comparisons: "/" read as "\", repeated
// separators as one (the two that open a UNC path kept), "." segments
// dropped, ".." taking back the segment before it (never the root), no
// trailing separator, letters upper-cased. A "\\?\" prefix (and "\\?\UNC\")
// is taken off first, as final paths of handles carry it.
WideString NormalPathKey(const WideString& path);

// The system's long form of a path (short 8.3 names expanded); returns its
// argument when it cannot.
using LongNameFn = std::function<WideString(const WideString&)>;

// Whether two spellings name the same folder: compared as NormalPathKey of
// their long forms, so "C:/Apps//OCR", "c:\apps\ocr\" and "C:\APPS~1\OCR"
// all name C:\Apps\OCR.
bool IsSameFolder(const WideString& a, const WideString& b, const LongNameFn& longName);

// A path the record gives in full (the desktop shortcut, the Start-menu
// folder) is accepted only as a local path strictly below `base` (the
// user's Desktop or Programs folder): drive letter, colon and backslash,
// no UNC or device form ("\\server\...", "\\?\", "\\.\"), no "." or ".."
// segment, no second colon (no alternate stream).
bool IsLocalPathBelow(const WideString& base, const WideString& path, const LongNameFn& longName);

// ---------------------------------------------------------------- times

// Offsets of a time zone as the system gives them, in minutes: local time
// = UTC - bias. A zone with daylight saving has two (standard, daylight).
using ZoneBiases = std::vector<int>;

// Whether a file whose last write is `utcTicks` (100 ns units since
// 1601-01-01 UTC, the system's file time) is the one the setup recorded as
// `recorded`. The setup packed the local time with the offset in force at
// the moment; after a change to or from daylight saving that offset is no
// longer today's, so each offset of the zone is tried. -1 (a time the setup
// could not read) matches nothing: the file cannot be shown unchanged.
bool RecordTimeMatches(long long recorded, long long utcTicks, const ZoneBiases& biases);

// ---------------------------------------------------------------- folders

// The folders below the installation folder that may be removed once the
// recorded files are gone: the folder of each recorded file (relative
// path) and its parents, walking up to the installation folder itself
// (which is not listed), deepest first, each once. Folders nobody recorded
// a file in (the user's, the system's) never appear.
std::vector<WideString> FoldersToRemove(const std::vector<WideString>& recordedFiles);

// ---------------------------------------------------------------- outcomes

// What became of one thing the record names.
enum class Outcome {
  kRemoved,   // deleted now
  kMissing,   // already gone before this run
  kChanged,   // its time differs from the recorded one: the user's now, kept
  kInUse,     // the delete failed (open elsewhere, access denied): kept
  kRefused,   // the record's value leads outside what it may name: not touched
  kUnnamed,   // the record's code page could not spell the name: no file to act on
  kNotOurs,   // a shortcut that points elsewhere now: the user's, kept
};

// Whether the record keeps the lines of a thing with this outcome, so that
// a later run can try again: what is still there and may still be ours.
bool KeepsRecordLines(Outcome outcome);

// ---------------------------------------------------------------- record

// The record rewritten with only the key lines `keep` answers true for
// (section and key as written, without the surrounding blanks). Every kept
// line keeps its bytes and line end; a section line stays when one of its
// keys stays. Nothing is kept: empty text.
ByteString RemainingRecord(const ByteString& record,
                           const std::function<bool(const ByteString& section, const ByteString& key)>& keep);

// ---------------------------------------------------------------- options

// The uninstaller's command line options, "/" or "-", any letter case.
struct TOptions {
  bool silent = false;    // /S: no question, no report
  bool help = false;      // /?
  bool valid = true;      // false: an option it does not know
  // /CLEANUP=HANDLE FOLDER: the copy in the temporary folder that removes
  // the uninstaller and its folder once the uninstaller ended; HANDLE is
  // the uninstaller's process handle the copy inherited, in decimal.
  unsigned long long cleanupProcess = 0;
  WideString cleanupFolder;
};
// `arguments`: the command line's arguments, the program's name left out.
TOptions ParseOptions(const std::vector<WideString>& arguments);

}  // namespace uninstall
