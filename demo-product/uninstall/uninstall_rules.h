// What the demo product's uninstaller trusts in an install record, and the
// decisions it makes from it: which paths it may act on, when a file still
// is the one the setup wrote, which folders it may try to remove, and what
// is left of the record afterwards. Everything here is decided from plain
// values; the few system answers a rule needs (long names) are passed in,
// so the rules are tested without a Windows system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace uninstall {

using platform::ByteString;
using platform::WideString;

// A recorded file path the uninstaller may act on: relative to the
// installation folder and staying inside it. Refused: empty paths, drive
// letters and colons, UNC and other leading separators, "." and ".."
// segments, empty segments, wildcards and control characters, device names
// ("CON", "aux.txt", "COM1.log", in any segment) and segments ending in a
// dot or a blank (which the system would open under another name).
bool IsSafeRecordPath(const WideString& path);

// A recorded name in which the record's code page lost characters: the
// setup writes the default character "?" for each, so the value can name
// no file at all. Such a line is not a path to refuse but a file the
// record cannot point to.
bool IsUnnamedRecordPath(const WideString& path);

// True when `path` lies below `folder` (ending in a backslash), letter case
// of ASCII letters ignored, with no "." or ".." segment after it.
bool IsInsideFolder(const WideString& folder, const WideString& path);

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
// folder) is accepted only strictly below `base` (the user's Desktop or
// Programs folder as the system reports it, local or on a network share):
// both a local path (drive letter, colon, backslash) or both a UNC path
// ("\\server\share\..."), no device form ("\\?\", "\\.\"), no "." or ".."
// segment, no second colon (no alternate stream).
bool IsRecordedPathBelow(const WideString& base, const WideString& path, const LongNameFn& longName);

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
// Negative values below it are times from 2044 on, checked like any other.
bool RecordTimeMatches(int32_t recorded, long long utcTicks, const ZoneBiases& biases);

// Whether a file's time is checked before it goes: the record's time of a
// recorded file, or none for a file that is ours whatever its time (the
// record itself, changed by every run).
using TTimeCheck = std::optional<int32_t>;

// ---------------------------------------------------------------- files

// What the system says of a file opened (without following a link at its
// name) for deletion.
struct TFileFacts {
  bool directory = false;
  bool reparsePoint = false;
  uint32_t reparseTag = 0;   // when reparsePoint
  uint32_t linkCount = 1;    // names the file has
};

// Whether the uninstaller may act on it. Refused: a folder; a reparse point
// that stands for another name (a link, a junction, a mount point: the
// system's "name surrogate" tags), while other reparse points (deduplicated
// files, cloud placeholders) are files like any other; a file with more
// than one name (a hard link: its final path is only the name it was opened
// by, and its other names may lie anywhere).
bool MayActOnFile(const TFileFacts& facts);

// The same for a folder the uninstaller removes or takes as the
// installation folder: a folder, no name surrogate.
bool MayActOnFolder(const TFileFacts& facts);

// ---------------------------------------------------------------- record access

// One access entry of the record's DACL, as the system lists it.
struct TAccessEntry {
  bool allow = true;         // false: a deny entry
  ByteString sid;            // "S-1-5-32-544"
  uint32_t mask = 0;         // access bits
  bool inheritOnly = false;  // applies to children only, not to the record
};

// The record's security descriptor as the rule reads it.
struct TRecordSecurity {
  ByteString owner;                               // empty: the descriptor names none
  std::optional<std::vector<TAccessEntry>> dacl;  // nullopt: no DACL, everyone may do anything
};

// A security descriptor in its self-relative form (what the system hands
// out), read through bounds-checked offsets: nullopt when any offset,
// size or count leads outside the bytes. Entries of types that grant
// nothing on a file (audit, label, and unknown types) are left out;
// object and callback entries count as the plain entries they start as.
std::optional<TRecordSecurity> ParseSecurityDescriptor(const ByteString& bytes);

// A SID in its binary form as its text ("S-1-5-18"); empty when the bytes
// are no SID.
ByteString SidText(const ByteString& bytes);

// Whether the record can only have been written by someone with the
// uninstaller's own rights: its owner (who may always change its DACL) is
// Administrators, SYSTEM, TrustedInstaller or `selfSid` (the user the
// uninstaller runs as), and no entry lets anyone else write or append data
// or change the DACL or the owner (generic rights included), unless a deny
// entry for the same SID before it takes that back: the system reads
// entries in order, and the first that names a right decides. No DACL at
// all grants everything to everyone. Nothing here depends on what the
// names of the accounts are.
bool RecordAccessIsTrusted(const TRecordSecurity& security, const ByteString& selfSid);

// ---------------------------------------------------------------- apps entries

// Whether an Apps & Features entry's UninstallString starts this program
// `self` (its full path): its first token, unquoted (the text inside the
// first pair of quotes, else up to the first blank), compared with `self`
// as normal long paths.
bool UninstallStringNames(const WideString& uninstallString, const WideString& self, const LongNameFn& longName);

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
  kForeign,   // a full path under none of this user's folders: not touched, its lines dropped
  kUnnamed,   // the record's code page could not spell the name: no file to act on
  kNotOurs,   // a shortcut that points elsewhere now: the user's, kept
};

// Whether the record keeps the lines of a thing with this outcome, so that
// a later run can try again: what is still there and may still be ours.
bool KeepsRecordLines(Outcome outcome);

// ---------------------------------------------------------------- record

// ---------------------------------------------------------------- options

// The handle values a cleanup copy is given, in the order of /CLEANUP=.
struct TCleanupHandles {
  unsigned long long process = 0, program = 0, folder = 0, copy = 0, copyFolder = 0;
};

// The uninstaller's command line options, "/" or "-", any letter case.
struct TOptions {
  bool silent = false;    // /S: no question, no report
  bool help = false;      // /?
  bool valid = true;      // false: an option it does not know
  bool log = false;       // /LOG=FILE: append what it did and refused to FILE
  WideString logFile;
  int language = 0;       // /LANG=en, zh-CN or zh-TW (1..3); 0: the installation's
  // /CLEANUP=P,F,D,C,T: the copy in a private temporary folder that removes
  // the uninstaller and its folder once the uninstaller ended. Nothing but
  // handle values the copy inherited, in decimal: the uninstaller's
  // process (P), UnInstall.exe (F) and its folder (D), the copy itself (C)
  // and its private folder (T). Never a path.
  // Any argument starting "/CLEANUP" marks the run as the copy's, which
  // never shows a window; `valid` tells whether it had exactly that one
  // argument, in that form.
  bool cleanup = false;
  TCleanupHandles cleanupHandles;
};
// `arguments`: the command line's arguments, the program's name left out.
TOptions ParseOptions(const std::vector<WideString>& arguments);

}  // namespace uninstall
