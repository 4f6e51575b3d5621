// The journal's text: escaping, numbers, and the table of acts that the
// writer and the reader both follow.
#include "wizard/journal_format.h"

#include <set>

#include "journal_paths.h"

namespace wizard {

const char16_t kJournalFolderPrefix[] = u".setup-journal-";
const char16_t kJournalFileName[] = u"journal";


using namespace journal;

namespace {

const char kHeader[] = "zx-setup-journal 2";
// Kept files in groups (TJournalContents::keptInGroups).
const char kHeaderGrouped[] = "zx-setup-journal 3";
// The previous version's journals: the same lines without the run's.
const char kHeaderWithoutRun[] = "zx-setup-journal 1";

// ---------------------------------------------------------------- fields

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
    if (!ParseHex(field.substr(i + 2, 4), value)) return false;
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

// The registry's places a run changes: "HKLM\..." or "HKCU\...".
bool IsRegistryPlace(const WideString& path) {
  return (path.compare(0, 5, u"HKLM\\") == 0 || path.compare(0, 5, u"HKCU\\") == 0) &&
         IsRelativePath(path.substr(5), false);
}

// ---------------------------------------------------------------- the acts

// The fields that follow an act's word.
enum class TFields {
  kPath,        // <path>
  kKeptFile,    // <n> <relative file> <attributes, hex>
  kKeptRecord,  // <n> <relative file>
  kLinkWas,     // <path> <hex bytes, or ->
  kValueWas,    // <where> <name> <type, hex> <hex bytes>, or <where> <name> -
};

// Where an act's path lies, which is what the reader checks it against.
enum class TPlace {
  kFolderOrBelow,  // relative to the folder; empty: the folder itself
  kBelowFolder,    // relative to the folder, never empty
  kLogText,        // any text: an act outside the folder, written for the log
  kFile,           // a full path outside the folder, put back by the undo
  kRegistry,       // a registry key, put back by the undo
};

struct TActSpelling {
  TJournalAct act;
  const char* word;
  TFields fields;
  TPlace place;
};

// Every act a journal holds, once: a new act is a row here (and its undo).
const TActSpelling kActs[] = {
    {TJournalAct::kTemp, "temp", TFields::kPath, TPlace::kFolderOrBelow},
    {TJournalAct::kMade, "made", TFields::kPath, TPlace::kBelowFolder},
    {TJournalAct::kAdded, "added", TFields::kPath, TPlace::kBelowFolder},
    {TJournalAct::kAside, "aside", TFields::kKeptFile, TPlace::kBelowFolder},
    {TJournalAct::kRecord, "record", TFields::kKeptRecord, TPlace::kBelowFolder},
    {TJournalAct::kShortcut, "shortcut", TFields::kPath, TPlace::kLogText},
    {TJournalAct::kRegistry, "registry", TFields::kPath, TPlace::kLogText},
    {TJournalAct::kLinkWas, "link-was", TFields::kLinkWas, TPlace::kFile},
    {TJournalAct::kMenuMade, "menu-made", TFields::kPath, TPlace::kFile},
    {TJournalAct::kValueWas, "value-was", TFields::kValueWas, TPlace::kRegistry},
    {TJournalAct::kKeyMade, "key-made", TFields::kPath, TPlace::kRegistry},
};

const TActSpelling& SpellingOf(TJournalAct act) {
  for (const TActSpelling& spelling : kActs) {
    if (spelling.act == act) return spelling;
  }
  return kActs[0];  // every act has its row
}

const TActSpelling* SpellingOf(const ByteString& word) {
  for (const TActSpelling& spelling : kActs) {
    if (word == spelling.word) return &spelling;
  }
  return nullptr;
}

// Acts the undo puts back outside the folder: only journals with a run
// line (version 2) hold them.
bool UndoneOutside(const TActSpelling& spelling) {
  return spelling.place == TPlace::kFile || spelling.place == TPlace::kRegistry;
}

bool IsInPlace(TPlace place, const WideString& path) {
  switch (place) {
    case TPlace::kFolderOrBelow: return IsRelativePath(path, true);
    case TPlace::kBelowFolder: return IsRelativePath(path, false);
    case TPlace::kLogText: return true;
    case TPlace::kFile: return IsFullPath(path);
    case TPlace::kRegistry: return IsRegistryPlace(path);
  }
  return false;
}

size_t FieldCount(TFields fields, size_t given) {
  switch (fields) {
    case TFields::kPath: return 2;
    case TFields::kKeptFile: return 4;
    case TFields::kKeptRecord: return 3;
    case TFields::kLinkWas: return 3;
    case TFields::kValueWas: return given == 4 ? 4 : 5;  // "-" or the type and the bytes
  }
  return 0;
}

// What the lines of one journal may hold once only.
struct TOnce {
  std::set<uint32_t> numbers;  // kept names
  std::set<WideString> kept;   // keys of the names kept aside
  bool recordSeen = false;
};

// Reads the fields of one act's line into `step`; empty when they are
// what a run of ours writes, else why not.
std::string ReadAct(const TActSpelling& spelling, const std::vector<ByteString>& f, TOnce& once, TJournalStep& step) {
  step.act = spelling.act;
  if (f.size() != FieldCount(spelling.fields, f.size())) return "wrong number of fields";
  if (UndoneOutside(spelling)) {
    const bool value = spelling.fields == TFields::kValueWas;
    if (!Unescaped(f[1], step.path)) return "wrong number of fields";
    if (value && (!Unescaped(f[2], step.name) || step.name.empty())) return "unreadable value name";
    if (!IsInPlace(spelling.place, step.path)) return "not a place a run of ours changes";
    if (spelling.fields == TFields::kLinkWas && f[2] != "-") {
      step.was.present = true;
      if (!ParseHexBytes(f[2], step.was.bytes)) return "unreadable bytes";
    }
    if (value && f.size() == 5) {
      step.was.present = true;
      if (!ParseHex(f[3], step.was.type) || !ParseHexBytes(f[4], step.was.bytes)) return "unreadable value";
    } else if (value && f[3] != "-") {
      return "unreadable value";
    }
    return std::string();
  }
  const bool keeps = spelling.fields == TFields::kKeptFile || spelling.fields == TFields::kKeptRecord;
  if (keeps) {
    if (!ParseDecimal(f[1], step.aside) || !once.numbers.insert(step.aside).second) return "not a kept name of ours";
    if (spelling.fields == TFields::kKeptFile && !ParseHex(f[3], step.attributes)) return "unreadable attributes";
    if (spelling.fields == TFields::kKeptRecord) {
      if (once.recordSeen) return "a second record";
      once.recordSeen = true;
    }
  }
  if (!Unescaped(f[keeps ? 2 : 1], step.path)) return "unreadable name";
  if (!IsInPlace(spelling.place, step.path)) return "a path outside the folder";
  if (keeps && !once.kept.insert(NameKey(step.path)).second) return "a name kept twice";
  return std::string();
}

}  // namespace

namespace journal {

bool IsAsideName(const WideString& name) {
  uint32_t n = 0;
  return ParseDecimal(platform::WideToUtf8(name), n);
}

bool IsKeptGroupName(const WideString& name) {
  const WideString prefix = u"kept-";
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         IsAsideName(name.substr(prefix.size()));
}

}  // namespace journal

bool IsOutsideUndoAct(TJournalAct act) { return UndoneOutside(SpellingOf(act)); }

bool IsKeepingAct(TJournalAct act) { return act == TJournalAct::kAside || act == TJournalAct::kRecord; }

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
  const TActSpelling& spelling = SpellingOf(step.act);
  ByteString line = spelling.word;
  switch (spelling.fields) {
    case TFields::kKeptFile:
      line += "\t" + Decimal(step.aside) + "\t" + Escaped(step.path) + "\t" + Hex(step.attributes);
      break;
    case TFields::kKeptRecord:
      line += "\t" + Decimal(step.aside) + "\t" + Escaped(step.path);
      break;
    case TFields::kLinkWas:
      line += "\t" + Escaped(step.path) + "\t" + (step.was.present ? HexBytes(step.was.bytes) : ByteString("-"));
      break;
    case TFields::kValueWas:
      line += "\t" + Escaped(step.path) + "\t" + Escaped(step.name) + "\t";
      line += step.was.present ? Hex(step.was.type) + "\t" + HexBytes(step.was.bytes) : ByteString("-");
      break;
    case TFields::kPath:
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
  ByteString text =
      ByteString(!withRun ? kHeaderWithoutRun : contents.keptInGroups ? kHeaderGrouped : kHeader) + "\n";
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
  contents.keptInGroups = lines.size() >= 2 && lines[0] == kHeaderGrouped;
  const bool withRun = lines.size() >= 2 && (lines[0] == kHeader || contents.keptInGroups);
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
  TOnce once;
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
    const TActSpelling* spelling = SpellingOf(f[0]);
    if (spelling == nullptr || (!withRun && UndoneOutside(*spelling))) return fail(where + "unknown act");
    TJournalStep step;
    const std::string why = ReadAct(*spelling, f, once, step);
    if (!why.empty()) return fail(where + why);
    contents.steps.push_back(step);
  }
  return true;
}

}  // namespace wizard
