// The parts of an entry record that live outside it: the folder name shared
// by the records of the entries in one folder, the table that hands those
// names out while a catalogue is read, and the block of what few entries
// have.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "zipextractor.h"

namespace zipcomp {

// ASCII name bytes as the record keeps them: widened, with "/" read as "\\".
inline char16_t WidenedNameByte(uint8_t b) { return b == '/' ? u'\\' : static_cast<char16_t>(b); }
// Whether text is the widened form of the bytes.
bool SameWidened(const WideString& text, const uint8_t* bytes, size_t length);
// The widened form, in a string of exactly its length: assigning into an
// existing string may reserve twice what it needs, and a catalogue keeps one
// file name per entry.
WideString Widened(const uint8_t* bytes, size_t length);

// A folder name (backslash separators, ending in one), shared by every
// record that holds it. It never changes once made, and it lives as long as
// its last holder: records are copied on one thread and may be dropped on
// another, hence the atomic count.
struct TFolderName {
  explicit TFolderName(WideString text) : name(std::move(text)) {}
  TFolderName(const TFolderName&) = delete;
  TFolderName& operator=(const TFolderName&) = delete;

  const WideString name;
  mutable std::atomic<uint32_t> holders{1};

  // Null is held and dropped as nothing.
  static const TFolderName* Hold(const TFolderName* folder) {
    if (folder) folder->holders.fetch_add(1, std::memory_order_relaxed);
    return folder;
  }
  static void Drop(const TFolderName* folder) {
    if (folder && folder->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete folder;
  }
};

// What an ordinary entry does not have. While a record has this block the
// block also holds the record's folder (see catalogue/entry_storage.h).
struct TEntryExtras {
  const TFolderName* folder = nullptr;
  ByteString comment;
  std::optional<TZip64Values> zip64;
  std::optional<TAesInfo> aes;
  std::optional<TUnicodePathInfo> unicodePath;

  bool Empty() const { return comment.empty() && !zip64 && !aes && !unicodePath; }
};

// The file names of one catalogue's records, packed in large blocks rather
// than one heap allocation each. Space is only ever added; it all lives until
// the arena ends, which the records using it must not outlive.
class TNameArena {
 public:
  TNameArena() = default;
  TNameArena(const TNameArena&) = delete;
  TNameArena& operator=(const TNameArena&) = delete;

  // Room for `bytes` bytes at an address that is a multiple of `align` (1,
  // 2 or 4).
  void* Take(size_t bytes, size_t align);
  // Bytes set aside in blocks so far.
  size_t Reserved() const { return reserved_; }

  static constexpr size_t kBlockSize = 64 * 1024;

 private:
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint8_t* next_ = nullptr;
  size_t left_ = 0;
  size_t reserved_ = 0;
};

// The folder names met while one catalogue is read, each made once. Entries
// mostly come folder by folder, so the folder of the previous entry is tried
// before the table. Used by the reading thread only; the names it handed out
// outlive it in the records that hold them.
class TFolderTable {
 public:
  TFolderTable() = default;
  ~TFolderTable();
  TFolderTable(const TFolderTable&) = delete;
  TFolderTable& operator=(const TFolderTable&) = delete;

  // The folder of an ASCII name's first `length` bytes ("/" read as "\\"),
  // with one hold taken for the caller; null for length 0.
  const TFolderName* FromAscii(const uint8_t* bytes, size_t length);
  // The same for a name already decoded (backslash separators).
  const TFolderName* FromWide(const char16_t* name, size_t length);
  size_t Size() const { return folders_.size(); }
  // Where the file names of the records read through this table go; null:
  // each record keeps its own.
  TNameArena* Names() const { return names_; }
  void UseNames(TNameArena* names) { names_ = names; }

 private:
  const TFolderName* Intern(WideString text);

  struct NameHash {
    size_t operator()(const TFolderName* f) const { return std::hash<WideString>()(f->name); }
  };
  struct SameName {
    bool operator()(const TFolderName* a, const TFolderName* b) const { return a->name == b->name; }
  };
  std::unordered_set<const TFolderName*, NameHash, SameName> folders_;  // one hold each
  const TFolderName* last_ = nullptr;
  TNameArena* names_ = nullptr;
};

}  // namespace zipcomp
