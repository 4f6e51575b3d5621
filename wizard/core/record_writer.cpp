// The install record written in batches, byte for byte as the system's INI
// writer would leave it.
#include "wizard/record_writer.h"

#include <utility>

namespace wizard {

namespace {

// The blanks the system's INI reader strips: ASCII white space and the old
// end-of-file mark (Ctrl-Z). Wider spaces (no-break, ideographic) are text.
bool IsIniBlank(char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x1A; }

WideString TrimBlanks(const WideString& s) {
  size_t begin = 0, end = s.size();
  while (begin < end && IsIniBlank(s[begin])) ++begin;
  while (end > begin && IsIniBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

WideString TrimLeadingBlanks(const WideString& s) {
  size_t begin = 0;
  while (begin < s.size() && IsIniBlank(s[begin])) ++begin;
  return s.substr(begin);
}

// The system keeps names and values as zero-terminated strings: whatever
// follows a NUL is gone.
WideString UpToNul(WideString s) {
  const size_t nul = s.find(u'\0');
  if (nul != WideString::npos) s.resize(nul);
  return s;
}

// Section and key names match without regard to case. Every name the record
// writes is ASCII, so folding ASCII letters decides every lookup it makes.
WideString Folded(const WideString& s) {
  WideString folded = s;
  for (char16_t& c : folded) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return folded;
}

WideString DecodeUtf16(const ByteString& bytes, size_t from, bool bigEndian) {
  WideString text;
  text.reserve((bytes.size() - from + 1) / 2);
  for (size_t i = from; i < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    // An odd last byte reads as a unit whose other half is zero.
    const auto second = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    text.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  return text;
}

void AppendUtf16(ByteString& out, const WideString& text, bool bigEndian) {
  out.reserve(out.size() + text.size() * 2);
  for (char16_t c : text) {
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  }
}

const char kUtf8Mark[] = "\xEF\xBB\xBF";

}  // namespace

void TIniDocument::AddSection(const WideString& name) {
  firstSection_.emplace(Folded(name), sections_.size());
  sections_.push_back(TSection{name, {}, {}});
}

void TIniDocument::AddKey(TSection& section, const WideString& name, std::optional<WideString> value) {
  section.firstKey.emplace(Folded(name), section.keys.size());
  section.keys.push_back(TKey{name, std::move(value)});
}

TIniDocument TIniDocument::Parse(const ByteString& bytes, const TIniCodec& codec) {
  TIniDocument doc;
  WideString text;
  if (bytes.compare(0, 3, kUtf8Mark) == 0) {
    doc.encoding_ = TEncoding::Utf8;
    text = codec.utf8ToWide(bytes.substr(3));
  } else if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    doc.encoding_ = TEncoding::Utf16LE;
    text = DecodeUtf16(bytes, 2, false);
  } else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    doc.encoding_ = TEncoding::Utf16BE;
    text = DecodeUtf16(bytes, 2, true);
  } else if (!bytes.empty()) {
    text = codec.ansiToWide(bytes);
  }

  // The lines before the first section line belong to a section without a
  // name, which is written back without a section line.
  doc.AddSection(WideString());
  // Whether the section has kept a key yet, and whether its last one has
  // an empty name.
  bool anyKey = false, lastNameEmpty = false;
  size_t next = 0;
  while (next < text.size()) {
    size_t start = next;
    while (next < text.size() && text[next] != u'\n' && text[next] != u'\r') ++next;
    size_t end = next;
    while (next < text.size() && (text[next] == u'\n' || text[next] == u'\r')) ++next;
    while (start < end && IsIniBlank(text[start])) ++start;
    while (end > start && IsIniBlank(text[end - 1])) --end;
    if (start == end) continue;

    if (text[start] == u'[') {
      // The last "]" of the line closes the name; what follows it is lost.
      const size_t close = text.rfind(u']', end - 1);
      if (close != WideString::npos && close > start) {
        doc.AddSection(UpToNul(TrimBlanks(text.substr(start + 1, close - start - 1))));
        anyKey = false;
        continue;
      }
    }
    WideString name;
    std::optional<WideString> value;
    size_t equals = start;
    while (equals < end && text[equals] != u'=') ++equals;
    if (equals < end) {
      size_t nameEnd = equals;
      while (nameEnd > start && IsIniBlank(text[nameEnd - 1])) --nameEnd;
      size_t valueStart = equals + 1;
      while (valueStart < end && IsIniBlank(text[valueStart])) ++valueStart;
      name = text.substr(start, nameEnd - start);
      value = UpToNul(text.substr(valueStart, end - valueStart));
    } else {
      name = text.substr(start, end - start);
    }
    // A line with an empty name right after another key with an empty name
    // is dropped: the system reads runs of "=value" lines as one.
    if (!name.empty() || !anyKey || !lastNameEmpty) {
      WideString kept = UpToNul(name);
      anyKey = true;
      lastNameEmpty = kept.empty();
      doc.AddKey(doc.sections_.back(), kept, std::move(value));
    }
  }
  return doc;
}

WideString TIniDocument::Text() const {
  WideString text;
  for (const TSection& section : sections_) {
    if (!section.name.empty()) text += u"[" + section.name + u"]\r\n";
    for (const TKey& key : section.keys) {
      text += key.name;
      if (key.value) text += u"=" + *key.value;
      text += u"\r\n";
    }
  }
  return text;
}

ByteString TIniDocument::Serialize(const TIniCodec& codec) const {
  const WideString text = Text();
  ByteString out;
  switch (encoding_) {
    case TEncoding::Ansi:
      return codec.wideToAnsi(text);
    case TEncoding::Utf8:
      return kUtf8Mark + codec.wideToUtf8(text);
    case TEncoding::Utf16LE:
      out = "\xFF\xFE";
      AppendUtf16(out, text, false);
      return out;
    case TEncoding::Utf16BE:
      out = "\xFE\xFF";
      AppendUtf16(out, text, true);
      return out;
  }
  return out;
}

TIniDocument::TChange TIniDocument::Set(const WideString& sectionName, const WideString& keyName,
                                        const WideString& newValue, const TIniCodec& codec) {
  const WideString section = TrimBlanks(UpToNul(sectionName));
  const WideString key = TrimLeadingBlanks(UpToNul(keyName));
  const WideString value = TrimLeadingBlanks(UpToNul(newValue));
  if (section.empty()) return TChange::Unchanged;

  TSection* target = nullptr;
  WideString storedKey;
  const auto found = firstSection_.find(Folded(section));
  if (found != firstSection_.end()) {
    target = &sections_[found->second];
    const auto existing = target->firstKey.find(Folded(TrimBlanks(key)));
    if (existing != target->firstKey.end()) {
      TKey& line = target->keys[existing->second];
      if (line.value && *line.value == value) return TChange::Unchanged;
      line.value = value;
      storedKey = line.name;
    } else {
      // A key added to a section keeps its trailing blanks; one that opens
      // a new section does not.
      AddKey(*target, key, value);
      storedKey = key;
    }
  } else {
    AddSection(section);
    target = &sections_.back();
    storedKey = TrimBlanks(key);
    AddKey(*target, storedKey, value);
  }
  return ReadsBack(target->name, storedKey, value, codec) ? TChange::Changed : TChange::Irregular;
}

bool TIniDocument::ReadsBack(const WideString& section, const WideString& key, const WideString& value,
                             const TIniCodec& codec) const {
  // A line that reads back the same, whatever surrounds it, needs no second
  // reading: the next call of the system's writer would find what the
  // document holds. An empty key name depends on the line before it.
  if (section.empty() || key.empty()) return false;
  TIniDocument probe;
  probe.encoding_ = encoding_;
  probe.AddSection(WideString());
  probe.AddSection(section);
  probe.AddKey(probe.sections_.back(), key, value);
  const TIniDocument read = Parse(probe.Serialize(codec), codec);
  if (read.sections_.size() != 2 || !read.sections_[0].keys.empty() || read.sections_[1].name != section) return false;
  const std::vector<TKey>& keys = read.sections_[1].keys;
  return keys.size() == 1 && keys[0].name == key && keys[0].value && *keys[0].value == value;
}

std::vector<WideString> TIniDocument::Keys(const WideString& sectionName) const {
  std::vector<WideString> names;
  const auto found = firstSection_.find(Folded(TrimBlanks(sectionName)));
  if (found == firstSection_.end()) return names;
  for (const TKey& key : sections_[found->second].keys) names.push_back(key.name);
  return names;
}

std::optional<WideString> TIniDocument::Get(const WideString& sectionName, const WideString& keyName) const {
  const auto found = firstSection_.find(Folded(TrimBlanks(sectionName)));
  if (found == firstSection_.end()) return std::nullopt;
  const TSection& section = sections_[found->second];
  const auto key = section.firstKey.find(Folded(TrimBlanks(keyName)));
  if (key == section.firstKey.end()) return std::nullopt;
  return section.keys[key->second].value;
}

void TIniDocument::Retain(const std::function<bool(const WideString& section, const WideString& key)>& keep) {
  std::vector<TSection> old;
  old.swap(sections_);
  firstSection_.clear();
  for (TSection& section : old) {
    std::vector<TKey> kept;
    for (TKey& key : section.keys)
      if (keep(section.name, key.name)) kept.push_back(std::move(key));
    // The nameless first section is always there; it writes no line.
    if (kept.empty() && !sections_.empty()) continue;
    AddSection(section.name);
    for (TKey& key : kept) AddKey(sections_.back(), key.name, std::move(key.value));
  }
}

TRecordWriter::TRecordWriter(TRecordFileOps file, TIniCodec codec, std::function<int64_t()> nowMs)
    : file_(std::move(file)), codec_(std::move(codec)), nowMs_(std::move(nowMs)) {}

void TRecordWriter::Add(const ByteString& section, const ByteString& key, const ByteString& value) {
  if (pending_.empty()) oldestPendingMs_ = nowMs_();
  pending_.push_back(TLine{section, key, value});
}

void TRecordWriter::FlushIfDue() {
  if (!pending_.empty() && nowMs_() - oldestPendingMs_ >= kRecordBatchMs) Flush();
}

void TRecordWriter::Flush() {
  if (pending_.empty()) return;
  std::vector<TLine> lines;
  lines.swap(pending_);
  ByteString bytes;
  const TRecordFileOps::TRead read = file_.read(bytes);
  if (read == TRecordFileOps::TRead::Failed) return;
  if (read == TRecordFileOps::TRead::Absent) bytes.clear();

  TIniDocument doc = TIniDocument::Parse(bytes, codec_);
  bool changed = false;
  // The bytes of the last change when they would not read back as the
  // document holds them (a value with trailing blanks, a line break in a
  // value): the system writes them, and its next call reads them back.
  std::optional<ByteString> written;
  for (const TLine& line : lines) {
    const TIniDocument::TChange change = doc.Set(codec_.ansiToWide(line.section), codec_.ansiToWide(line.key),
                                                 codec_.ansiToWide(line.value), codec_);
    if (change == TIniDocument::TChange::Unchanged) continue;
    changed = true;
    if (change == TIniDocument::TChange::Changed) {
      written.reset();
    } else {
      written = doc.Serialize(codec_);
      doc = TIniDocument::Parse(*written, codec_);
    }
  }
  if (changed) file_.write(written ? *written : doc.Serialize(codec_));
}

}  // namespace wizard
