// The string rules behind the system helpers, kept apart from the system
// calls so that they run in the native tests.
#include "wizard/system_rules.h"

namespace wizard {

int WidePos(const WideString& sub, const WideString& s, int from) {
  if (sub.empty()) return 0;
  if (from < 1) from = 1;
  if (static_cast<size_t>(from) > s.size()) return 0;
  const size_t at = s.find(sub, static_cast<size_t>(from - 1));
  return at == WideString::npos ? 0 : static_cast<int>(at) + 1;
}

WideString WindowsFolderFrom(const WideString& systemText) { return WithTrailingBackslash(systemText); }

WideString ProgramFilesFolderFor(const WideString& windowsFolder, bool wow64) {
  const WideString root = windowsFolder.substr(0, 3);
  return root + (wow64 ? u"Program Files (x86)\\" : u"Program Files\\");
}

bool IsWow64Architecture(uint16_t nativeArchitecture) {
  constexpr uint16_t kArchitectureIa64 = 6;
  constexpr uint16_t kArchitectureAmd64 = 9;
  return nativeArchitecture == kArchitectureAmd64 || nativeArchitecture == kArchitectureIa64;
}

WideString FolderTreeParent(const WideString& path) {
  // The last character is normally the trailing backslash and the first
  // three are the drive root, so the scan runs over 0-based 3 .. size - 2.
  if (path.size() < 5) return WideString();
  // Starting at size - 2 steps over the trailing backslash: "C:\a\b\" has size 7, so the scan runs
  // from index 5, stops at 4 and returns "C:\a\".
  for (size_t i = path.size() - 2; i >= 3; --i) {
    if (path[i] == u'\\' || path[i] == u'/') return path.substr(0, i + 1);
  }
  return WideString();
}

bool CreateFolderTree(const WideString& path, const FolderOps& ops) {
  if (path.empty()) return false;
  // An existing folder counts as success, and the parents are tried only after a direct creation
  // fails.
  if (ops.isFolder(path) || ops.createFolder(path)) return true;
  const WideString parent = FolderTreeParent(path);
  if (parent.empty()) return false;
  // The parent is strictly shorter than the path, so this ends.
  if (!CreateFolderTree(parent, ops)) return false;
  return ops.createFolder(path);
}

namespace {

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// "X:\a\b" with "/" made "\" and ASCII letters upper-cased; empty when the
// path is not a plain local one (drive, colon, separator, then segments
// the system takes as they are written).
WideString PlainLocalKey(const WideString& path) {
  if (path.size() < 3 || path[1] != u':' || (path[2] != u'\\' && path[2] != u'/')) return WideString();
  const char16_t drive = UpperAscii(path[0]);
  if (drive < u'A' || drive > u'Z') return WideString();
  WideString key(1, drive);
  key += u":";
  size_t start = 3;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && path[end] != u'\\' && path[end] != u'/') ++end;
    const WideString segment = path.substr(start, end - start);
    // Only the very end may be a separator (the folder's trailing one).
    if (segment.empty()) {
      if (end < path.size()) return WideString();
      break;
    }
    if (segment == u"." || segment == u".." || segment.back() == u'.' || segment.back() == u' ') return WideString();
    for (char16_t c : segment) {
      if (c < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|')
        return WideString();
    }
    key += u"\\";
    for (char16_t c : segment) key.push_back(UpperAscii(c));
    start = end + 1;
  }
  return key;
}

}  // namespace

bool IsBelowProgramFiles(const WideString& path, const std::vector<WideString>& programFilesFolders) {
  const WideString key = PlainLocalKey(path);
  if (key.empty()) return false;
  for (const WideString& folder : programFilesFolders) {
    const WideString base = PlainLocalKey(folder);
    // A drive root is no Program Files folder.
    if (base.size() <= 2) continue;
    if (key.size() > base.size() + 1 && key.compare(0, base.size(), base) == 0 && key[base.size()] == u'\\')
      return true;
  }
  return false;
}

TUnattendedFolder UnattendedFolder(const std::optional<WideString>& saved, const WideString& defaultFolder,
                                   const std::vector<WideString>& programFilesFolders) {
  TUnattendedFolder choice;
  if (saved && IsBelowProgramFiles(*saved, programFilesFolders)) {
    choice.folder = *saved;
    choice.savedTaken = true;
  } else {
    choice.folder = defaultFolder;
    choice.savedRefused = saved.has_value();
  }
  return choice;
}

CommandLineParts SplitCommandLine(const WideString& commandLine) {
  CommandLineParts parts;
  if (!commandLine.empty() && commandLine[0] == u'"') {
    const int closing = WidePos(u"\"", commandLine, 2);
    // The 1-based closing position less 2 is the length between the quotes: in "a b" /x it is 5,
    // so three characters are taken. With no closing quote, all the rest is the program.
    parts.program = closing == 0 ? commandLine.substr(1) : commandLine.substr(1, static_cast<size_t>(closing) - 2);
  } else {
    const int blank = WidePos(u" ", commandLine, 1);
    parts.program = blank == 0 ? commandLine : commandLine.substr(0, static_cast<size_t>(blank) - 1);
  }
  parts.workingFolder = ExtractFilePath(parts.program);
  return parts;
}

}  // namespace wizard
