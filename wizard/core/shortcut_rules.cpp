// Which shell folder a shortcut kind means, and the name and place of the
// shortcut's file.
#include "wizard/shortcut_rules.h"

namespace wizard {

const char16_t* ShellFolderValueName(int kind) {
  switch (kind) {
    case skDesktop:
      return u"Desktop";
    case skStartMenu:
      return u"Start Menu";
    case skPrograms:
      return u"Programs";
    case skStartup:
      return u"Startup";
    case skQuickLaunch:
      // Quick Launch is reached through "AppData"; BaseFolderFromValue appends the rest of its
      // path.
      return u"AppData";
    default:
      return nullptr;
  }
}

WideString BaseFolderFromValue(int kind, const WideString& value) {
  // A missing value means no folder for every kind; appending the Quick
  // Launch suffix to nothing would aim at a folder below the current drive's
  // root.
  if (value.empty()) return value;
  if (kind == skQuickLaunch) return value + u"\\Microsoft\\Internet Explorer\\Quick Launch";
  return value;
}

WideString ShortcutName(const WideString& target, const WideString& linkName) {
  if (target.empty()) return u"我的电脑";
  if (!linkName.empty()) return linkName;
  return ExtractFileName(target);
}

WideString LinkFileName(const WideString& name) {
  // A dot starts an extension only if no backslash or colon follows it: "tool.exe" gives
  // "tool.lnk", but "a.b\tool" gives "a.b\tool.lnk".
  const size_t dot = name.find_last_of(u".\\:");
  if (dot != WideString::npos && name[dot] == u'.') return name.substr(0, dot) + u".lnk";
  return name + u".lnk";
}

LinkPlacement PlaceLink(const WideString& base, const WideString& subFolder, const WideString& linkFileName) {
  LinkPlacement placement;
  if (subFolder.empty()) {
    placement.folder = base + u"\\";
  } else {
    placement.subFolder = base + u"\\" + subFolder;
    placement.folder = placement.subFolder + u"\\";
  }
  placement.linkPath = placement.folder + linkFileName;
  return placement;
}

}  // namespace wizard
