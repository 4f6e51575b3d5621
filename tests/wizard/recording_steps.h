// The steps of an installation run done by nobody: each call is written
// down as a line ("prepare", "space", "unzip", "link ...", "record ...",
// "save ...", "version ...", "register"), for the tests of RunInstallation
// without a component, a journal or a system.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wizard/install_run.h"
#include "wizard/shortcut_rules.h"

namespace wizardtest {

inline std::string Narrow(const wizard::WideString& w) {
  std::string s;
  for (char16_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

struct TRecordingSteps : wizard::TInstallSteps {
  std::vector<std::string> calls;
  std::vector<wizard::TRecordLine> lines;
  std::vector<wizard::TUninstallEntry> registered;
  std::vector<wizard::WideString> existing;  // the files FileExists finds
  wizard::TExtractionTally tally;            // what UnZip returns
  uint64_t installedBytes = 0;
  // Each may be replaced: the space check, the extraction (before the
  // tally is returned), the folder a shortcut goes to.
  std::function<void()> checkSpace;
  std::function<void()> unZip;
  std::function<wizard::WideString(int kind, const wizard::WideString& subFolder)> shortcutFolder =
      [](int kind, const wizard::WideString& sub) -> wizard::WideString {
    return kind == wizard::skDesktop ? u"C:\\Users\\me\\Desktop\\" : u"C:\\Menu\\" + sub + u"\\";
  };

  void PrepareExtraction(const wizard::ByteString& password, const wizard::WideString& dest) override {
    calls.push_back("prepare " + password + " " + Narrow(dest));
  }
  void CheckSpace() override {
    calls.push_back("space");
    if (checkSpace) checkSpace();
  }
  wizard::TExtractionTally UnZip() override {
    calls.push_back("unzip");
    if (unZip) unZip();
    return tally;
  }
  wizard::WideString CreateShortcut(const wizard::WideString& target, const wizard::WideString& name, int kind,
                                    const wizard::WideString& sub) override {
    calls.push_back("link " + Narrow(target) + " | " + Narrow(name) + " | " + std::to_string(kind) + " | " +
                    Narrow(sub));
    return shortcutFolder(kind, sub);
  }
  void WriteRecordLine(const wizard::TRecordLine& line) override {
    calls.push_back("record [" + Narrow(line.section) + "] " + Narrow(line.key) + "=" + Narrow(line.value));
    lines.push_back(line);
  }
  bool FileExists(const wizard::WideString& path) override {
    for (const auto& e : existing)
      if (e == path) return true;
    return false;
  }
  void SaveInstallPath(const wizard::WideString& key, const wizard::WideString& folder) override {
    calls.push_back("save " + Narrow(key) + " " + Narrow(folder));
  }
  void SaveInstalledVersion(const wizard::WideString& folder, const wizard::WideString& version, int language) override {
    calls.push_back("version " + Narrow(folder) + " " + Narrow(version) + " " + std::to_string(language));
  }
  void RegisterProduct(const wizard::TUninstallEntry& entry) override {
    calls.push_back("register");
    registered.push_back(entry);
  }
  uint64_t InstalledBytes() const override { return installedBytes; }

  // The calls that change something outside the installation folder.
  std::vector<std::string> Outside() const {
    std::vector<std::string> outside;
    for (const auto& call : calls)
      if (call.rfind("link ", 0) == 0 || call.rfind("save ", 0) == 0 || call.rfind("version ", 0) == 0 ||
          call == "register")
        outside.push_back(call);
    return outside;
  }
};

}  // namespace wizardtest
