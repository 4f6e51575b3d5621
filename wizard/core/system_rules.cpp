/*
 * Holds the string rules for Windows paths and command lines, and makes a folder together with its
 * missing parents. Disk work goes through the caller's FolderOps. WidePos counts from 1 and
 * returns 0 for not found, so SplitCommandLine has to convert its results before cutting the text.
 */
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
