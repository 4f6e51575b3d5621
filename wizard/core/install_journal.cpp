// The installation journal: its text format, the live journal a run writes
// before each change, the undo, and recovery of runs that did not end.
#include "wizard/install_journal.h"

#include <algorithm>
#include <random>

#include "wizard/install_run.h"

namespace wizard {

const char16_t kJournalFolderPrefix[] = u".setup-journal-";
const char16_t kJournalFileName[] = u"journal";

namespace {

using platform::GuardedFolder;
using platform::PathKind;

const char kHeader[] = "zx-setup-journal 2";
// The previous version's journals: the same lines without the run's.
const char kHeaderWithoutRun[] = "zx-setup-journal 1";
constexpr size_t kRandomLength = 12;

bool IsLetterOrDigit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool HasRandomPart(const WideString& name, size_t from, size_t length) {
  if (name.size() < from + length) return false;
  for (size_t i = from; i < from + length; ++i) {
    if (!IsLetterOrDigit(name[i])) return false;
  }
  return true;
}

// Names compare as the file system does: without case on Windows.
WideString NameKey(const WideString& name) {
#ifdef _WIN32
  return platform::UpperCase(name);
#else
  return name;
#endif
}

WideString StripTrailingSeparators(WideString path) {
  while (path.size() > 1 && path.back() == u'\\' && !(path.size() == 3 && path[1] == u':')) path.pop_back();
  return path;
}

// "a\b\c" -> "a\b" and "c"; "c" -> "" and "c".
void SplitLast(const WideString& path, WideString& parent, WideString& leaf) {
  const size_t at = path.rfind(u'\\');
  if (at == WideString::npos) {
    parent.clear();
    leaf = path;
  } else {
    parent = path.substr(0, at);
    leaf = path.substr(at + 1);
  }
}

// The parent of a full path; "\" for a top folder on POSIX.
WideString ParentOf(const WideString& path) {
  WideString parent, leaf;
  SplitLast(path, parent, leaf);
  if (parent.empty()) return u"\\";
  if (parent.size() == 2 && parent[1] == u':') parent += u"\\";
  return parent;
}

bool IsRelativePath(const WideString& path, bool emptyAllowed) {
  if (path.empty()) return emptyAllowed;
  size_t from = 0;
  for (;;) {
    size_t end = path.find(u'\\', from);
    if (end == WideString::npos) end = path.size();
    const WideString part = path.substr(from, end - from);
    if (!platform::IsPlainName(part)) return false;
    if (end == path.size()) return true;
    from = end + 1;
  }
}

// Whether `relative` is `folderName` or lies below it.
bool IsInside(const WideString& relative, const WideString& folderName) {
  if (folderName.empty()) return false;
  const WideString first = relative.substr(0, relative.find(u'\\'));
  return NameKey(first) == NameKey(folderName);
}

// ---------------------------------------------------------------- the text

ByteString Escaped(const WideString& field) {
  ByteString out;
  const auto escape = [&out](char16_t c) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "%u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
  };
  for (size_t i = 0; i < field.size(); ++i) {
    const char16_t c = field[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < field.size() && field[i + 1] >= 0xDC00 && field[i + 1] <= 0xDFFF) {
      out += platform::WideToUtf8(field.substr(i, 2));
      ++i;
    } else if (c < 0x20 || c == 0x7F || c == u'%' || high || low) {
      escape(c);
    } else {
      out += platform::WideToUtf8(WideString(1, c));
    }
  }
  return out;
}

bool Unescaped(const ByteString& field, WideString& out) {
  out.clear();
  ByteString run;
  const auto flush = [&]() {
    WideString wide;
    if (!platform::Utf8ToWide(run, wide)) return false;
    out += wide;
    run.clear();
    return true;
  };
  for (size_t i = 0; i < field.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c != '%') {
      run += field[i];
      continue;
    }
    if (!flush() || i + 6 > field.size() || field[i + 1] != 'u') return false;
    uint32_t value = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
      const char h = field[k];
      value <<= 4;
      if (h >= '0' && h <= '9') {
        value |= static_cast<uint32_t>(h - '0');
      } else if (h >= 'A' && h <= 'F') {
        value |= static_cast<uint32_t>(h - 'A' + 10);
      } else {
        return false;
      }
    }
    out += static_cast<char16_t>(value);
    i += 5;
  }
  return flush();
}

ByteString Decimal(uint32_t n) { return std::to_string(n); }

ByteString Hex(uint32_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  ByteString out;
  do {
    out.insert(out.begin(), kHex[n & 0xF]);
    n >>= 4;
  } while (n != 0);
  return out;
}

bool ParseDecimal(const ByteString& text, uint32_t& n) {
  if (text.empty() || text.size() > 9 || text[0] == '0') return false;
  n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

bool ParseHex(const ByteString& text, uint32_t& n) {
  if (text.empty() || text.size() > 8) return false;
  n = 0;
  for (const char c : text) {
    n <<= 4;
    if (c >= '0' && c <= '9') {
      n |= static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      n |= static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  return true;
}

std::vector<ByteString> Fields(const ByteString& line) {
  std::vector<ByteString> fields;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab == ByteString::npos ? ByteString::npos : tab - from));
    if (tab == ByteString::npos) return fields;
    from = tab + 1;
  }
}

const char* ActWord(TJournalAct act) {
  switch (act) {
    case TJournalAct::kTemp: return "temp";
    case TJournalAct::kMade: return "made";
    case TJournalAct::kAdded: return "added";
    case TJournalAct::kAside: return "aside";
    case TJournalAct::kRecord: return "record";
    case TJournalAct::kShortcut: return "shortcut";
    case TJournalAct::kRegistry: return "registry";
    case TJournalAct::kLinkWas: return "link-was";
    case TJournalAct::kMenuMade: return "menu-made";
    case TJournalAct::kValueWas: return "value-was";
    case TJournalAct::kKeyMade: return "key-made";
  }
  return "";
}

ByteString HexBytes(const ByteString& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  ByteString out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
    out += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

bool ParseHexBytes(const ByteString& text, ByteString& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    uint32_t value = 0;
    if (!ParseHex(text.substr(i, 2), value)) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

// A full path outside the folder: a drive or a share on Windows, a
// root-based path on POSIX; no "." or ".." level, no empty one.
bool IsFullPath(const WideString& path) {
  size_t from = 0;
  if (path.size() >= 3 && path[1] == u':' && path[2] == u'\\') {
    from = 3;
  } else if (path.size() > 2 && path[0] == u'\\' && path[1] == u'\\') {
    from = 2;
  } else if (!path.empty() && path[0] == u'\\') {
    from = 1;
  } else {
    return false;
  }
  return IsRelativePath(path.substr(from), false);
}

bool SameFolder(const WideString& a, const WideString& b) { return NameKey(a) == NameKey(b); }

}  // namespace

bool IsOutsideUndoAct(TJournalAct act) {
  return act == TJournalAct::kLinkWas || act == TJournalAct::kMenuMade || act == TJournalAct::kValueWas ||
         act == TJournalAct::kKeyMade;
}

namespace {

WideString AsideName(uint32_t n) {
  const std::string digits = std::to_string(n);
  return WideString(digits.begin(), digits.end());
}

// ---------------------------------------------------------------- undoing

// Removes a folder of the extraction's and everything in it, through held
// folders only: a link inside goes as a link.
void RemoveTree(GuardedFolder& parent, const WideString& name) {
  if (auto folder = parent.Sub(name)) {
    for (const WideString& child : folder->Names()) {
      if (folder->Kind(child) == PathKind::Folder) {
        RemoveTree(*folder, child);
      } else {
        folder->RemoveFile(child);
      }
    }
  }
  parent.RemoveEmptyFolder(name);
}

struct TUndoer {
  GuardedFolder& root;
  GuardedFolder* keptIn;  // the private folder; null when it is gone
  WideString keptInName;
  const platform::RetryPolicy& patience;
  const std::function<void(const ByteString&)>& note;
  const TOutsideUndo& outside;
  TUndoOutcome outcome;
  std::vector<TJournalStep> remaining;  // steps that could not be done, in journal order

  void Say(const ByteString& line) const {
    if (note) note(line);
  }
  ByteString Shown(const WideString& relative) const {
    return platform::WideToUtf8(root.Path() + u"\\" + relative);
  }
  WideString KeptShown(uint32_t n) const { return root.Path() + u"\\" + keptInName + u"\\" + AsideName(n); }

  void SweepTemporaries(const WideString& relativeFolder) {
    auto folder = relativeFolder.empty() ? root.Sub(WideString()) : root.Sub(relativeFolder);
    if (!folder) return;
    for (const WideString& name : folder->Names()) {
      if (!IsExtractionTempName(name)) continue;
      if (folder->Kind(name) == PathKind::Folder) {
        RemoveTree(*folder, name);
      } else {
        folder->RemoveFile(name);
      }
      Say("removed the extraction's temporary: " +
          Shown(relativeFolder.empty() ? name : relativeFolder + u"\\" + name));
    }
  }

  // The folder holding `relative`, reached without following a link; a
  // folder that is no longer a real folder is named and left alone.
  std::unique_ptr<GuardedFolder> FolderOf(const WideString& relative, WideString& leaf) {
    WideString parent;
    SplitLast(relative, parent, leaf);
    auto folder = root.Sub(parent);
    if (!folder) {
      const WideString shown = root.Path() + (parent.empty() ? WideString() : u"\\" + parent);
      Say("left alone, no longer the folder the run made: " + platform::WideToUtf8(shown));
    }
    return folder;
  }

  bool PutBack(const TJournalStep& step) {
    if (keptIn == nullptr) return false;
    if (keptIn->Kind(AsideName(step.aside)) == PathKind::None) {
      // Killed between the line and the second name: nothing was replaced.
      return true;
    }
    WideString leaf;
    auto folder = FolderOf(step.path, leaf);
    const WideString aside = AsideName(step.aside);
    if (!folder) {
      outcome.left.push_back(root.Path() + u"\\" + step.path + u" <- " + KeptShown(step.aside));
      return false;
    }
    platform::RestoreResult result = platform::RestoreResult::kFailed;
    patience.Run([&] {
      result = keptIn->Restore(aside, *folder, leaf,
                               step.act == TJournalAct::kAside ? step.attributes : platform::kInvalidAttributes);
      return result != platform::RestoreResult::kFailed;
    });
    if (result == platform::RestoreResult::kForeign) {
      Say("left alone, a kept file with another name elsewhere (a hard link): " +
          platform::WideToUtf8(KeptShown(step.aside)) + " (for " + Shown(step.path) + ")");
      outcome.left.push_back(root.Path() + u"\\" + step.path + u" <- " + KeptShown(step.aside));
      return false;
    }
    if (result != platform::RestoreResult::kDone) {
      const ByteString line = "could not be put back: " + Shown(step.path) + " (its older file is kept as " +
                              platform::WideToUtf8(KeptShown(step.aside)) + ")";
      Say(line);
      outcome.left.push_back(root.Path() + u"\\" + step.path + u" <- " + KeptShown(step.aside));
      return false;
    }
    Say("put back: " + Shown(step.path));
    return true;
  }

  bool RemoveAdded(const TJournalStep& step) {
    WideString leaf;
    auto folder = FolderOf(step.path, leaf);
    if (!folder) return true;  // named; what is there now is not the run's to remove
    const PathKind kind = folder->Kind(leaf);
    if (kind == PathKind::None) return true;
    if (kind == PathKind::Folder) return true;  // not the run's file
    if (patience.Run([&] { return folder->RemoveFile(leaf); })) {
      Say("removed: " + Shown(step.path));
      return true;
    }
    Say("could not be removed: " + Shown(step.path));
    outcome.left.push_back(root.Path() + u"\\" + step.path);
    return false;
  }

  bool RemoveMadeFolder(const TJournalStep& step) {
    WideString parent, leaf;
    SplitLast(step.path, parent, leaf);
    auto folder = root.Sub(parent);
    // Only an empty real folder goes: what a user put there stays.
    if (folder && folder->Kind(leaf) == PathKind::Folder && folder->RemoveEmptyFolder(leaf))
      Say("removed folder: " + Shown(step.path));
    return true;
  }

  bool DropKept(const TJournalStep& step) {
    if (keptIn == nullptr) return true;
    const WideString aside = AsideName(step.aside);
    if (keptIn->Kind(aside) == PathKind::None) return true;
    if (patience.Run([&] { return keptIn->RemoveFile(aside); })) return true;
    Say("the older file of " + Shown(step.path) + " could not be removed; it is kept as " +
        platform::WideToUtf8(KeptShown(step.aside)) + " until the next start");
    outcome.left.push_back(KeptShown(step.aside) + u" (" + root.Path() + u"\\" + step.path + u")");
    return false;
  }

  void Run(const TJournalContents& given) {
    // Nothing in a journal acts inside the journal's own folder.
    TJournalContents contents = given;
    contents.steps.erase(std::remove_if(contents.steps.begin(), contents.steps.end(),
                                        [this](const TJournalStep& step) {
                                          return step.act != TJournalAct::kShortcut &&
                                                 step.act != TJournalAct::kRegistry &&
                                                 !IsOutsideUndoAct(step.act) && IsInside(step.path, keptInName);
                                        }),
                         contents.steps.end());
    std::vector<bool> done(contents.steps.size(), true);
    if (contents.finished) {
      for (size_t i = 0; i < contents.steps.size(); ++i) {
        const TJournalStep& step = contents.steps[i];
        if (step.act == TJournalAct::kAside || step.act == TJournalAct::kRecord) done[i] = DropKept(step);
      }
    } else {
      for (const TJournalStep& step : contents.steps) {
        if (step.act == TJournalAct::kTemp) SweepTemporaries(step.path);
      }
      std::set<WideString> putBack;
      for (size_t i = contents.steps.size(); i-- > 0;) {
        const TJournalStep& step = contents.steps[i];
        switch (step.act) {
          case TJournalAct::kAside:
          case TJournalAct::kRecord:
            done[i] = PutBack(step);
            putBack.insert(NameKey(step.path));
            break;
          case TJournalAct::kAdded:
            // A name kept aside later in the run holds the older file again.
            if (putBack.count(NameKey(step.path)) == 0) done[i] = RemoveAdded(step);
            break;
          case TJournalAct::kMade:
            done[i] = RemoveMadeFolder(step);
            break;
          case TJournalAct::kLinkWas:
          case TJournalAct::kMenuMade:
          case TJournalAct::kValueWas:
          case TJournalAct::kKeyMade:
            if (outside) {
              done[i] = outside(root.Path(), step, note);
              if (!done[i]) outcome.left.push_back(step.path + (step.name.empty() ? WideString() : u" " + step.name));
            }
            break;
          default:
            break;
        }
      }
    }
    for (size_t i = 0; i < contents.steps.size(); ++i) {
      if (!done[i]) remaining.push_back(contents.steps[i]);
    }
  }
};

// Undoes (or, for a finished run, cleans up after) one journal found in
// `root` under `privateName`. The journal goes when everything was done,
// else it is rewritten with what remains.
TUndoOutcome Conclude(std::unique_ptr<GuardedFolder> root, const WideString& privateName,
                      const TJournalContents& contents, const platform::RetryPolicy& patience,
                      const std::function<void(const ByteString&)>& note, const TOutsideUndo& outside) {
  std::unique_ptr<GuardedFolder> keptIn = root->Sub(privateName);
  TUndoer undoer{*root, keptIn.get(), privateName, patience, note, outside, {}, {}};
  undoer.Run(contents);
  if (!undoer.outcome.complete()) {
    if (keptIn) {
      TJournalContents rest = contents;
      rest.steps = undoer.remaining;
      // Every temporary folder is swept again next time.
      for (const TJournalStep& step : contents.steps) {
        if (step.act == TJournalAct::kTemp) rest.steps.insert(rest.steps.begin(), step);
      }
      const ByteString text = JournalText(rest);
      // Written beside it and moved over it: a kill in between leaves one
      // whole journal. The older one stays when that fails; its steps
      // that were done are found done.
      const WideString fresh = WideString(kJournalFileName) + u".new";
      keptIn->RemoveFile(fresh);
      if (auto file = keptIn->CreateNewFile(fresh)) {
        const bool written = file->Write(text.data(), static_cast<int64_t>(text.size())) ==
                                 static_cast<int64_t>(text.size()) &&
                             file->FlushToDisk();
        file.reset();
        if (written) keptIn->Move(fresh, *keptIn, kJournalFileName, true);
      }
    }
    return undoer.outcome;
  }
  if (keptIn) {
    for (const WideString& name : keptIn->Names()) keptIn->RemoveFile(name);
    keptIn.reset();
  }
  root->RemoveEmptyFolder(privateName);
  const WideString folder = root->Path();
  root.reset();
  if (!contents.finished) {
    std::vector<WideString> made;
    if (contents.madeSelf) made.push_back(folder);
    for (auto it = contents.madeAbove.rbegin(); it != contents.madeAbove.rend(); ++it) made.push_back(*it);
    for (const WideString& path : made) {
      WideString parent, leaf;
      SplitLast(path, parent, leaf);
      auto above = GuardedFolder::Open(ParentOf(path));
      if (!above || !above->RemoveEmptyFolder(leaf)) break;
      if (note) note("removed folder: " + platform::WideToUtf8(path));
    }
  }
  return undoer.outcome;
}

}  // namespace

bool IsJournalFolderName(const WideString& name) {
  const WideString prefix = kJournalFolderPrefix;
  return name.size() == prefix.size() + kRandomLength && NameKey(name.substr(0, prefix.size())) == NameKey(prefix) &&
         HasRandomPart(name, prefix.size(), kRandomLength);
}

bool IsExtractionTempName(const WideString& name) {
  // Exactly what the component writes: its names are made, not typed, so
  // nothing but lower-case hexadecimal digits between ".zx" and ".tmp".
  if (name.size() != 3 + kRandomLength + 4) return false;
  if (name.compare(0, 3, u".zx") != 0 || name.compare(3 + kRandomLength, 4, u".tmp") != 0) return false;
  for (size_t i = 3; i < 3 + kRandomLength; ++i) {
    const char16_t c = name[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

ByteString JournalLine(const TJournalStep& step) {
  ByteString line = ActWord(step.act);
  switch (step.act) {
    case TJournalAct::kAside:
      line += "\t" + Decimal(step.aside) + "\t" + Escaped(step.path) + "\t" + Hex(step.attributes);
      break;
    case TJournalAct::kRecord:
      line += "\t" + Decimal(step.aside) + "\t" + Escaped(step.path);
      break;
    case TJournalAct::kLinkWas:
      line += "\t" + Escaped(step.path) + "\t" + (step.was.present ? HexBytes(step.was.bytes) : ByteString("-"));
      break;
    case TJournalAct::kValueWas:
      line += "\t" + Escaped(step.path) + "\t" + Escaped(step.name) + "\t";
      line += step.was.present ? Hex(step.was.type) + "\t" + HexBytes(step.was.bytes) : ByteString("-");
      break;
    default:
      line += "\t" + Escaped(step.path);
      break;
  }
  return line + "\n";
}

ByteString RunMarkText(const TRunMark& run) { return Escaped(run.id) + "\t" + std::to_string(run.started); }

bool ParseRunMark(const ByteString& text, TRunMark& run) {
  const std::vector<ByteString> f = Fields(text);
  if (f.size() != 2 || f[1].empty() || f[1].size() > 20 || !Unescaped(f[0], run.id) ||
      !HasRandomPart(run.id, 0, kRandomLength) || run.id.size() != kRandomLength)
    return false;
  run.started = 0;
  for (const char c : f[1]) {
    if (c < '0' || c > '9') return false;
    run.started = run.started * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

ByteString JournalText(const TJournalContents& contents) {
  const bool withRun = !contents.run.id.empty();
  ByteString text = ByteString(withRun ? kHeader : kHeaderWithoutRun) + "\n";
  text += "folder\t" + Escaped(contents.folder) + "\n";
  if (withRun) text += "run\t" + RunMarkText(contents.run) + "\n";
  if (contents.madeSelf) text += "made-self\n";
  for (const WideString& above : contents.madeAbove) text += "made-above\t" + Escaped(above) + "\n";
  for (const TJournalStep& step : contents.steps) text += JournalLine(step);
  if (contents.finished) text += "finished\n";
  return text;
}

bool ParseJournal(const ByteString& bytes, const WideString& folder, TJournalContents& contents,
                  std::string& reason, const std::function<bool(const WideString& named)>& sameFolder) {
  contents = TJournalContents();
  std::vector<ByteString> lines;
  size_t from = 0;
  for (;;) {
    const size_t end = bytes.find('\n', from);
    // A last line without its end was cut by the kill: its act never began.
    if (end == ByteString::npos) break;
    lines.push_back(bytes.substr(from, end - from));
    from = end + 1;
  }
  const auto fail = [&reason](const std::string& why) {
    reason = why;
    return false;
  };
  const bool withRun = lines.size() >= 2 && lines[0] == kHeader;
  if (lines.size() < 2 || (!withRun && lines[0] != kHeaderWithoutRun)) return fail("not a journal of this setup");
  const std::vector<ByteString> head = Fields(lines[1]);
  if (head.size() != 2 || head[0] != "folder" || !Unescaped(head[1], contents.folder))
    return fail("no folder line");
  const WideString here = StripTrailingSeparators(folder);
  // The folder as the run spelled it: the folders above it are checked
  // against that spelling.
  const WideString named = StripTrailingSeparators(contents.folder);
  if (!SameFolder(named, here) && !(sameFolder && sameFolder(named))) return fail("the journal names another folder");
  contents.folder = here;
  size_t first = 2;
  if (withRun) {
    if (lines.size() < 3 || lines[2].compare(0, 4, "run\t") != 0 || !ParseRunMark(lines[2].substr(4), contents.run))
      return fail("no run line");
    first = 3;
  }
  std::set<uint32_t> numbers;
  std::set<WideString> kept;
  bool recordSeen = false;
  for (size_t i = first; i < lines.size(); ++i) {
    const std::vector<ByteString> f = Fields(lines[i]);
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    if (contents.finished) return fail(where + "a line after the end");
    if (f[0] == "finished" && f.size() == 1) {
      contents.finished = true;
      continue;
    }
    if (f[0] == "made-self" && f.size() == 1) {
      if (!contents.steps.empty()) return fail(where + "out of place");
      contents.madeSelf = true;
      continue;
    }
    if (f[0] == "made-above" && f.size() == 2) {
      WideString above;
      if (!contents.steps.empty() || !Unescaped(f[1], above)) return fail(where + "out of place or unreadable");
      above = StripTrailingSeparators(above);
      // Only a folder on the way to this one, never anything beside it.
      if (above.size() >= named.size() || !SameFolder(named.substr(0, above.size()), above) ||
          (named[above.size()] != u'\\' && above.back() != u'\\'))
        return fail(where + "not a folder above the installation folder");
      if (!contents.madeAbove.empty() && contents.madeAbove.back().size() >= above.size())
        return fail(where + "folders above out of order");
      contents.madeAbove.push_back(above);
      continue;
    }
    TJournalStep step;
    bool known = false;
    for (TJournalAct act : {TJournalAct::kTemp, TJournalAct::kMade, TJournalAct::kAdded, TJournalAct::kAside,
                            TJournalAct::kRecord, TJournalAct::kShortcut, TJournalAct::kRegistry,
                            TJournalAct::kLinkWas, TJournalAct::kMenuMade, TJournalAct::kValueWas,
                            TJournalAct::kKeyMade}) {
      if (f[0] == ActWord(act)) {
        step.act = act;
        known = true;
      }
    }
    if (!known || (!withRun && IsOutsideUndoAct(step.act))) return fail(where + "unknown act");
    if (IsOutsideUndoAct(step.act)) {
      const bool value = step.act == TJournalAct::kValueWas;
      const bool link = step.act == TJournalAct::kLinkWas;
      const size_t fields = value ? (f.size() == 4 ? 4 : 5) : link ? 3 : 2;
      if (f.size() != fields || !Unescaped(f[1], step.path)) return fail(where + "wrong number of fields");
      if (value && (!Unescaped(f[2], step.name) || step.name.empty())) return fail(where + "unreadable value name");
      // The registry's places are "HKLM\..." or "HKCU\..."; shortcuts are files.
      const bool placed = value || step.act == TJournalAct::kKeyMade
                              ? (step.path.compare(0, 5, u"HKLM\\") == 0 || step.path.compare(0, 5, u"HKCU\\") == 0) &&
                                    IsRelativePath(step.path.substr(5), false)
                              : IsFullPath(step.path);
      if (!placed) return fail(where + "not a place a run of ours changes");
      if (link && f[2] != "-") {
        step.was.present = true;
        if (!ParseHexBytes(f[2], step.was.bytes)) return fail(where + "unreadable bytes");
      }
      if (value && f.size() == 5) {
        step.was.present = true;
        if (!ParseHex(f[3], step.was.type) || !ParseHexBytes(f[4], step.was.bytes))
          return fail(where + "unreadable value");
      } else if (value && f[3] != "-") {
        return fail(where + "unreadable value");
      }
      contents.steps.push_back(step);
      continue;
    }
    size_t pathField = 1;
    size_t expected = 2;
    if (step.act == TJournalAct::kAside) expected = 4;
    if (step.act == TJournalAct::kRecord) expected = 3;
    if (f.size() != expected) return fail(where + "wrong number of fields");
    if (step.act == TJournalAct::kAside || step.act == TJournalAct::kRecord) {
      if (!ParseDecimal(f[1], step.aside) || !numbers.insert(step.aside).second)
        return fail(where + "not a kept name of ours");
      pathField = 2;
      if (step.act == TJournalAct::kAside && !ParseHex(f[3], step.attributes))
        return fail(where + "unreadable attributes");
      if (step.act == TJournalAct::kRecord) {
        if (recordSeen) return fail(where + "a second record");
        recordSeen = true;
      }
    }
    if (!Unescaped(f[pathField], step.path)) return fail(where + "unreadable name");
    const bool outside = step.act == TJournalAct::kShortcut || step.act == TJournalAct::kRegistry;
    if (!outside && !IsRelativePath(step.path, step.act == TJournalAct::kTemp))
      return fail(where + "a path outside the folder");
    if ((step.act == TJournalAct::kAside || step.act == TJournalAct::kRecord) &&
        !kept.insert(NameKey(step.path)).second)
      return fail(where + "a name kept twice");
    contents.steps.push_back(step);
  }
  return true;
}

// ---------------------------------------------------------------- the live journal

TInstallJournal::TInstallJournal(const WideString& folder, const std::vector<WideString>& madeFolders,
                                 TJournalHooks hooks)
    : folder_(StripTrailingSeparators(folder)), hooks_(std::move(hooks)) {
  contents_.folder = folder_;
  for (const WideString& made : madeFolders) {
    const WideString bare = StripTrailingSeparators(made);
    if (SameFolder(bare, folder_)) {
      contents_.madeSelf = true;
    } else if (bare.size() < folder_.size() && SameFolder(folder_.substr(0, bare.size()), bare)) {
      contents_.madeAbove.push_back(bare);
    }
  }
}

TInstallJournal::~TInstallJournal() {
  if (!done_) Undo();
}

void TInstallJournal::Note(const ByteString& line) const {
  if (hooks_.note) hooks_.note(line);
}

WideString TInstallJournal::Relative(const WideString& path) const {
  // A drive's root keeps its backslash.
  const WideString prefix = !folder_.empty() && folder_.back() == u'\\' ? folder_ : folder_ + u"\\";
  if (path.size() <= prefix.size() || !SameFolder(path.substr(0, prefix.size()), prefix)) return WideString();
  WideString relative = path.substr(prefix.size());
  while (!relative.empty() && relative.back() == u'\\') relative.pop_back();
  if (!IsRelativePath(relative, false) || IsInside(relative, privateName_)) return WideString();
  return relative;
}

WideString TInstallJournal::Key(const WideString& relative) const { return NameKey(relative); }

void TInstallJournal::Start(const std::vector<WideString>& payloadTopNames) {
  // A folder that is not there yet is made now, each level written down in
  // the journal's first lines.
  std::vector<WideString> missing;
  for (WideString path = folder_; platform::GetPathKind(path) == PathKind::None;) {
    missing.insert(missing.begin(), path);
    const WideString parent = ParentOf(path);
    if (parent.size() >= path.size()) break;
    path = parent;
  }
  for (const WideString& path : missing) {
    if (!platform::CreateFolder(path)) break;
    if (SameFolder(path, folder_)) {
      contents_.madeSelf = true;
    } else {
      contents_.madeAbove.push_back(path);
    }
  }
  root_ = GuardedFolder::Open(folder_);
  if (!root_)
    throw EInstallError("The installation folder \"" + platform::WideToUtf8(folder_) + "\" cannot be opened.");
  std::set<WideString> taken;
  for (const WideString& name : payloadTopNames) taken.insert(NameKey(name));
  std::random_device random;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0;; ++attempt) {
    WideString name = kJournalFolderPrefix;
    for (size_t i = 0; i < kRandomLength; ++i) name += static_cast<char16_t>(kLetters[random() % 36]);
    if (taken.count(NameKey(name)) == 0 && root_->Kind(name) == PathKind::None) {
      privateName_ = name;
      break;
    }
    if (attempt > 100) throw EInstallError("No private folder name is free in the installation folder.");
  }
  contents_.run.id = privateName_.substr(privateName_.size() - kRandomLength);
  contents_.run.started = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count());
  identity_ = root_->Identity();
  // The pointer first: a run killed from here on is found from it.
  if (hooks_.setPointer) hooks_.setPointer(folder_, privateName_);
  const bool made =
      hooks_.administratorsOnly ? root_->MakeAdministratorsFolder(privateName_) : root_->MakeFolder(privateName_);
  if (!made || !(private_ = root_->Sub(privateName_))) {
    if (hooks_.clearPointer) hooks_.clearPointer(folder_, privateName_);
    throw EInstallError("The installation's journal cannot be made in \"" + platform::WideToUtf8(folder_) + "\".");
  }
  // Held open without sharing for the whole run: nothing recovers a run
  // that is still going.
  file_ = private_->CreateNewFile(kJournalFileName);
  if (!file_) {
    private_.reset();
    root_->RemoveEmptyFolder(privateName_);
    if (hooks_.clearPointer) hooks_.clearPointer(folder_, privateName_);
    throw EInstallError("The installation's journal cannot be written in \"" + platform::WideToUtf8(folder_) +
                        "\".");
  }
  started_ = true;
  TJournalContents head = contents_;
  WriteRaw(JournalText(head));
  Write({TJournalAct::kTemp, WideString(), 0, 0});
  FlushNow();
  Note("journal: " + platform::WideToUtf8(folder_ + u"\\" + privateName_ + u"\\" + kJournalFileName));
}

void TInstallJournal::WriteRaw(const ByteString& bytes) {
  if (!file_) return;
  if (file_->Write(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()))
    throw EInstallError("The installation's journal cannot be written.");
}

void TInstallJournal::Write(const TJournalStep& step) {
  if (!started_) return;
  if (done_) throw EInstallCancelled("the session ended");
  contents_.steps.push_back(step);
  WriteRaw(JournalLine(step));
  Tick();
}

void TInstallJournal::FlushNow() {
  if (file_) file_->FlushToDisk();
  lastFlush_ = std::chrono::steady_clock::now();
}

void TInstallJournal::Tick() {
  if (std::chrono::steady_clock::now() - lastFlush_ >= std::chrono::milliseconds(250)) FlushNow();
}

void TInstallJournal::NoteFolders(const WideString& relativeFolder) {
  WideString relative;
  size_t from = 0;
  while (from < relativeFolder.size()) {
    size_t end = relativeFolder.find(u'\\', from);
    if (end == WideString::npos) end = relativeFolder.size();
    if (end > from) {
      relative += (relative.empty() ? WideString() : WideString(u"\\")) + relativeFolder.substr(from, end - from);
      if (!IsRelativePath(relative, false)) return;
      if (seen_.insert(u"/" + Key(relative)).second) {
        Write({TJournalAct::kTemp, relative, 0, 0});
        if (platform::GetPathKind(folder_ + u"\\" + relative) == PathKind::None)
          Write({TJournalAct::kMade, relative, 0, 0});
      }
    }
    from = end + 1;
  }
}

void TInstallJournal::BeforeFile(const WideString& path) {
  const WideString relative = Relative(path);
  if (relative.empty()) return;
  const WideString key = Key(relative);
  if (seen_.count(key) > 0) return;
  seen_.insert(key);
  if (platform::GetPathKind(path) != PathKind::None) return;  // kept aside when it is replaced
  Write({TJournalAct::kAdded, relative, 0, 0});
  added_.insert(key);
}

void TInstallJournal::Replacing(const WideString& path) {
  const WideString relative = Relative(path);
  if (relative.empty() || !started_) return;
  if (done_) throw EInstallCancelled("the session ended");
  const WideString key = Key(relative);
  seen_.insert(key);
  // A name the run added holds the run's own file; a name kept once holds
  // the older file aside already.
  if (added_.count(key) > 0 || kept_.count(key) > 0) return;
  WideString parent, leaf;
  SplitLast(relative, parent, leaf);
  platform::GuardedFolder* folder = HeldFolder(parent);
  const ByteString shown = platform::WideToUtf8(path);
  if (!folder)
    throw EInstallError("The file \"" + shown + "\" could not be kept aside: a folder on its path is a link.");
  TJournalStep step{TJournalAct::kAside, relative, ++asideCount_, folder->Attributes(leaf)};
  if (step.attributes == platform::kInvalidAttributes) step.attributes = platform::kAttrNormal;
  Write(step);
  bool copied = false;
  if (!folder->Keep(leaf, *private_, AsideName(step.aside), false, copied))
    throw EInstallError("The file \"" + shown +
                        "\" could not be kept aside for the case that the installation does not finish.");
  copiedAny_ = copiedAny_ || copied;
  kept_.insert(key);
  Note("kept aside: " + shown + " as " + platform::WideToUtf8(privateName_ + u"\\" + AsideName(step.aside)));
}

void TInstallJournal::BeforeRecord(const WideString& recordFile) {
  if (recordKept_ || !started_) return;
  if (done_) throw EInstallCancelled("the session ended");
  recordKept_ = true;
  const WideString relative = Relative(recordFile);
  if (relative.empty()) return;
  const WideString key = Key(relative);
  if (added_.count(key) > 0 || kept_.count(key) > 0) return;
  WideString parent, leaf;
  SplitLast(relative, parent, leaf);
  platform::GuardedFolder* folder = HeldFolder(parent);
  if (!folder) throw EInstallError("The install record cannot be kept: a folder on its path is a link.");
  if (folder->Kind(leaf) == PathKind::None) {
    seen_.insert(key);
    added_.insert(key);
    Write({TJournalAct::kAdded, relative, 0, 0});
    return;
  }
  const TJournalStep step{TJournalAct::kRecord, relative, ++asideCount_, 0};
  Write(step);
  bool copied = false;
  if (!folder->Keep(leaf, *private_, AsideName(step.aside), true, copied))
    throw EInstallError("The install record \"" + platform::WideToUtf8(recordFile) +
                        "\" could not be kept for the case that the installation does not finish.");
  kept_.insert(key);
}

void TInstallJournal::NoteOutside(TJournalAct act, const WideString& text) { Write({act, text, 0, 0}); }

void TInstallJournal::BeforeOutside(const TJournalStep& step) {
  if (!started_) return;
  Write(step);
  FlushNow();
}

platform::GuardedFolder* TInstallJournal::HeldFolder(const WideString& relative) {
  const WideString key = Key(relative);
  auto found = held_.find(key);
  if (found != held_.end()) return found->second.get();
  auto folder = root_->Sub(relative);
  if (!folder) return nullptr;
  return held_.emplace(key, std::move(folder)).first->second.get();
}

void TInstallJournal::Close() {
  // The undo removes folders: none is held any longer.
  held_.clear();
  if (file_) {
    file_->FlushToDisk();
    file_.reset();
  }
  private_.reset();
}

TUndoOutcome TInstallJournal::Conclude(bool finished) {
  done_ = true;
  if (!started_) return TUndoOutcome();
  if (finished) {
    WriteRaw("finished\n");
    contents_.finished = true;
  }
  Close();
  // Written through first: from here on no journal of an earlier run of
  // this folder is replayed.
  if (finished && hooks_.finishedRun && !identity_.empty()) hooks_.finishedRun(identity_, contents_.run);
  TUndoOutcome outcome =
      wizard::Conclude(std::move(root_), privateName_, contents_, hooks_.patience, hooks_.note, hooks_.outside);
  // The pointer goes with the private folder: a kept file whose deletion
  // waits for another program's handle keeps the folder, and the next start
  // finds it by the pointer.
  if (outcome.complete() && hooks_.clearPointer &&
      platform::GetPathKind(folder_ + u"\\" + privateName_) == PathKind::None)
    hooks_.clearPointer(folder_, privateName_);
  return outcome;
}

TUndoOutcome TInstallJournal::Undo() {
  if (done_) return TUndoOutcome();
  try {
    return Conclude(false);
  } catch (const platform::Exception&) {
    // The journal on disk stays for the next start.
    return TUndoOutcome{{folder_}};
  }
}

TUndoOutcome TInstallJournal::Finish() {
  if (done_) return TUndoOutcome();
  return Conclude(true);
}

TUndoOutcome TInstallJournal::EndNow(bool undo) {
  if (done_) return TUndoOutcome();
  if (undo) {
    hooks_.patience.tries = 1;
    return Undo();
  }
  done_ = true;
  Close();
  root_.reset();
  Note("the session ends: the journal is left for the next start");
  return TUndoOutcome();
}

namespace {

// Whether the journal's folder and the journal in it are what an elevated
// run makes: owned by the administrators or the system, changed by nobody
// else. Empty when they are; else why not.
ByteString Distrust(GuardedFolder& keptIn, bool withJournal) {
  for (const WideString& name : {WideString(), WideString(kJournalFileName)}) {
    if (!name.empty() && !withJournal) break;
    platform::ObjectSecurity security;
    const platform::SecurityRead read = keptIn.ReadSecurity(name, security);
    if (read == platform::SecurityRead::kNotKept) continue;
    const ByteString what = name.empty() ? "its folder " : "the journal ";
    if (read != platform::SecurityRead::kRead) return what + "has an access list that cannot be read";
    std::string reason;
    if (!platform::OnlyAdministratorsMayChange(security, reason)) return what + reason;
  }
  return ByteString();
}

// A stale journal goes whole, and nothing in it is acted on: its kept
// files (names that are numbers), its journal, its folder.
bool RemoveStale(GuardedFolder& root, const WideString& name) {
  if (auto keptIn = root.Sub(name)) {
    for (const WideString& inner : keptIn->Names()) {
      uint32_t n = 0;
      const ByteString narrow = platform::WideToUtf8(inner);
      if (ParseDecimal(narrow, n) || inner == kJournalFileName || inner == WideString(kJournalFileName) + u".new")
        keptIn->RemoveFile(inner);
    }
  }
  return root.RemoveEmptyFolder(name);
}

}  // namespace

TRecoveryOutcome RecoverInterruptedRuns(const WideString& folderPath, const std::function<void(const ByteString&)>& note,
                                        const platform::RetryPolicy& patience, const TRecoveryTrust& trust) {
  TRecoveryOutcome outcome;
  const WideString folder = StripTrailingSeparators(folderPath);
  auto root = GuardedFolder::Open(folder);
  if (!root) return outcome;
  outcome.identity = root->Identity();
  const auto say = [&note](const ByteString& line) {
    if (note) note(line);
  };
  // The folder a journal names, spelled otherwise (an 8.3 name, another
  // drive letter, a mount point), is this one when it is the same folder.
  const auto sameFolder = [&outcome](const WideString& named) {
    if (outcome.identity.empty()) return false;
    auto other = GuardedFolder::Open(named);
    return other && other->Identity() == outcome.identity;
  };
  TRunMark last;
  const bool finishedBefore = trust.lastFinished && !outcome.identity.empty() && trust.lastFinished(outcome.identity, last);
  for (const WideString& name : root->Names()) {
    if (!IsJournalFolderName(name)) continue;
    ++outcome.journals;
    const ByteString shown = platform::WideToUtf8(folder + u"\\" + name);
    auto keptIn = root->Sub(name);
    if (!keptIn) {
      say("not a journal folder of ours, left alone: " + shown);
      outcome.stillThere.push_back(name);
      continue;
    }
    const bool hasJournal = keptIn->Kind(kJournalFileName) != PathKind::None;
    if (trust.administratorsOnly) {
      const ByteString why = Distrust(*keptIn, hasJournal);
      if (!why.empty()) {
        say("a journal that others than the administrators may have written, left alone (" + why + "): " + shown);
        outcome.stillThere.push_back(name);
        continue;
      }
    }
    ByteString bytes;
    bool live = false;
    if (hasJournal) {
      // A live run holds its journal without sharing: it does not open.
      auto file = keptIn->OpenToRead(kJournalFileName);
      constexpr int64_t kMostBytes = 64 * 1024 * 1024;
      const int64_t size = file ? file->Size() : -1;
      if (size < 0 || size > kMostBytes) {
        live = true;
      } else {
        bytes.resize(static_cast<size_t>(size));
        if (size > 0) bytes.resize(static_cast<size_t>(file->Read(&bytes[0], size)));
      }
    }
    if (live) {
      say("a journal that is in use or cannot be read, left alone: " + shown);
      outcome.stillThere.push_back(name);
      continue;
    }
    TJournalContents contents;
    std::string reason;
    if (bytes.empty()) {
      // Killed before the journal's first line: nothing was changed yet.
      contents.folder = folder;
    } else if (!ParseJournal(bytes, folder, contents, reason, sameFolder)) {
      say("a journal that is not ours in every line, left alone (" + reason + "): " + shown);
      outcome.stillThere.push_back(name);
      continue;
    }
    keptIn.reset();
    // A run that started before the folder's last finished one: what it
    // kept and changed was overwritten since; replaying it would mix two
    // installations.
    if (!contents.finished && finishedBefore && !contents.run.id.empty() && contents.run.id != last.id &&
        contents.run.started < last.started) {
      const bool removed = RemoveStale(*root, name);
      say(ByteString(removed ? "removed without replaying it, older than the folder's last finished installation: "
                             : "could not be removed, older than the folder's last finished installation: ") +
          shown);
      if (!removed) outcome.stillThere.push_back(name);
      continue;
    }
    // A journal without lines may still hold kept files of an older format:
    // only names that are numbers are ours.
    say(std::string(contents.finished ? "cleaning up after a finished installation: "
                                      : "undoing an installation that did not finish: ") +
        shown);
    // The outer handle goes first: held without delete sharing, it would
    // keep the undo from removing the folder the killed run made.
    root.reset();
    auto again = GuardedFolder::Open(folder);
    if (!again) break;
    const TUndoOutcome undone = Conclude(std::move(again), name, contents, patience, note, trust.outside);
    outcome.left.insert(outcome.left.end(), undone.left.begin(), undone.left.end());
    if (!undone.complete()) outcome.stillThere.push_back(name);
    // The folder itself may have gone with the undo.
    root = GuardedFolder::Open(folder);
    if (!root) break;
  }
  return outcome;
}

}  // namespace wizard
