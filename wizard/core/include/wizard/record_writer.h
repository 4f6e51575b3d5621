// The install record written in batches, with the bytes the system's INI
// writer would leave.
//
// The platform's INI writer (WritePrivateProfileStringA) reads, parses and
// rewrites the whole file on every call, so a record of n files costs n
// rewrites of a growing file. TIniDocument is that writer's model of a file:
// it parses the bytes the way the system does (encoding from the byte-order
// mark, else the ANSI code page; blank lines and surrounding blanks dropped;
// the last "]" closes a section name; the first "=" ends a key), changes one
// key the way one call does, and serializes the result as the system writes
// it back. TRecordWriter keeps the lines of a phase in memory and applies
// them with one read and one write of the file per batch. The sequence of
// single calls and the batches leave the same bytes; the system's writer
// is the control in the Windows tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace wizard {

using platform::ByteString;
using platform::WideString;

// The text conversions the system's INI writer applies: the ANSI code page
// (values come in as ANSI, files without a byte-order mark are ANSI) and
// UTF-8 (files that start with its mark). Both decoders take any bytes.
struct TIniCodec {
  std::function<WideString(const ByteString&)> ansiToWide;
  std::function<ByteString(const WideString&)> wideToAnsi;
  std::function<WideString(const ByteString&)> utf8ToWide;
  std::function<ByteString(const WideString&)> wideToUtf8;
};

// One INI file as the system's writer holds it between reading and writing.
class TIniDocument {
 public:
  // The file's bytes; an empty string for a file that does not exist.
  static TIniDocument Parse(const ByteString& bytes, const TIniCodec& codec);
  // The bytes the system writes for this content.
  ByteString Serialize(const TIniCodec& codec) const;

  enum class TChange {
    Unchanged,  // the key already held the value: the system leaves the file alone
    Changed,    // the system rewrites the file, and would read back this content
    Irregular,  // rewritten, but the line would read back otherwise (a line
                // break or trailing blanks in the value, an empty key name...)
  };
  // One WritePrivateProfileString call with a value (never a deletion; an
  // empty section name changes nothing). Leading blanks of the value are
  // dropped, as the system does. `codec` tells whether the line reads back.
  TChange Set(const WideString& section, const WideString& key, const WideString& value, const TIniCodec& codec);

  // Reading as the system's reader does: the first section of a name, the
  // first key of a name in it, letter case of ASCII letters ignored.
  // The key names of a section as written (lines without "=" too).
  std::vector<WideString> Keys(const WideString& section) const;
  // A key's value; none when the key is absent or its line has no "=".
  std::optional<WideString> Get(const WideString& section, const WideString& key) const;
  // Drops every key line `keep` answers false for (section and key names
  // as written), then every named section left without a line.
  void Retain(const std::function<bool(const WideString& section, const WideString& key)>& keep);

 private:
  enum class TEncoding { Ansi, Utf8, Utf16LE, Utf16BE };
  struct TKey {
    WideString name;
    std::optional<WideString> value;  // none: a line without "="
  };
  struct TSection {
    WideString name;  // empty: the lines before the first section line, or "[]"
    std::vector<TKey> keys;
    // First key of each folded name, so a record of many thousands of files
    // finds its keys without a scan.
    std::unordered_map<WideString, size_t> firstKey;
  };

  void AddSection(const WideString& name);
  void AddKey(TSection& section, const WideString& name, std::optional<WideString> value);
  WideString Text() const;
  bool ReadsBack(const WideString& section, const WideString& key, const WideString& value,
                 const TIniCodec& codec) const;

  TEncoding encoding_ = TEncoding::Ansi;
  std::vector<TSection> sections_;
  std::unordered_map<WideString, size_t> firstSection_;
};

// The record file as TRecordWriter reads and writes it.
struct TRecordFileOps {
  enum class TRead { Read, Absent, Failed };
  // The whole file; Absent when there is none (the first batch creates it).
  std::function<TRead(ByteString& bytes)> read;
  // Replaces the whole content; false when it could not.
  std::function<bool(const ByteString& bytes)> write;
};

// Holds record lines and writes them in batches: when the oldest pending
// line has waited kRecordBatchMs (FlushIfDue, called as the work goes on),
// and at the end of each phase (Flush). Failures are silent, as single
// writes were: a batch that cannot be read or written is lost.
constexpr int64_t kRecordBatchMs = 250;

class TRecordWriter {
 public:
  // `nowMs`: a monotonic clock in milliseconds.
  TRecordWriter(TRecordFileOps file, TIniCodec codec, std::function<int64_t()> nowMs);

  // One record line in the ANSI code page, as the system's writer takes it.
  void Add(const ByteString& section, const ByteString& key, const ByteString& value);
  void FlushIfDue();
  void Flush();
  size_t Pending() const { return pending_.size(); }

 private:
  struct TLine {
    ByteString section, key, value;
  };
  TRecordFileOps file_;
  TIniCodec codec_;
  std::function<int64_t()> nowMs_;
  std::vector<TLine> pending_;
  int64_t oldestPendingMs_ = 0;
};

}  // namespace wizard
