// How an entry record keeps its file name, its folder and the block of what
// few entries have, in the bytes TZipHeaderInfo sets aside for them. A
// catalogue holds one record per entry, so these take 20 bytes on 64-bit
// targets: the file name's length and form, then two pointers (the text,
// and the folder or the extras block, which then holds the folder).
//
// The record's public header names these bytes only; the layout is this
// file's. The pointers are read and written with memcpy, which compiles to
// plain loads and stores (the record places them on 8-byte boundaries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "catalogue/entryparts.h"
#include "zipextractor.h"

namespace zipcomp {

class TEntryStorage {
 public:
  TEntryStorage() = default;
  ~TEntryStorage();
  TEntryStorage(const TEntryStorage&) = delete;
  TEntryStorage& operator=(const TEntryStorage&) = delete;

  // Made in the record's bytes by its constructor, ended by its destructor.
  static void MakeIn(TZipHeaderInfo& record) {
    static_assert(sizeof(TEntryStorage) == sizeof(record.storage_) && alignof(TEntryStorage) <= alignof(uint16_t),
                  "the record's bytes hold the storage exactly");
    new (record.storage_) TEntryStorage;
  }
  static void EndIn(TZipHeaderInfo& record) { Of(record).~TEntryStorage(); }
  static TEntryStorage& Of(TZipHeaderInfo& record) {
    return *std::launder(reinterpret_cast<TEntryStorage*>(record.storage_));
  }
  static const TEntryStorage& Of(const TZipHeaderInfo& record) {
    return *std::launder(reinterpret_cast<const TEntryStorage*>(record.storage_));
  }

  // ---- the file name's own storage
  size_t FileNameLength() const;
  // The characters: one byte each (NarrowFileName) or two.
  bool NarrowFileName() const { return (form_ & kFileNarrow) != 0; }
  const uint8_t* FileBytes() const { return static_cast<const uint8_t*>(Text()); }
  const char16_t* FileUnits() const { return static_cast<const char16_t*>(Text()); }
  void CopyFileName(WideString& into) const;
  bool FileNameIs(const char16_t* text, size_t length) const;
  bool FileNameIsWidened(const uint8_t* bytes, size_t length) const;
  // Replaces the file name; in the table's name arena when it has one, else
  // in memory of the record's own. widen: the text is ASCII name bytes,
  // taken as WidenedNameByte does.
  void StoreFileName(const void* text, size_t length, bool widen, TFolderTable* folders);
  void FreeFileName();

  // ---- the folder: in the link, or in the extras block while there is one
  const TFolderName* Folder() const { return HasExtras() ? ExtrasBlock()->folder : LinkedFolder(); }
  // Puts a folder in place of the current one; takes over one hold on it.
  void TakeFolder(const TFolderName* folder);

  // ---- the extras block
  bool HasExtras() const { return (form_ & kHasExtras) != 0; }
  // Null while the record has none.
  TEntryExtras* ExtrasIfAny() const { return HasExtras() ? ExtrasBlock() : nullptr; }
  // The block, made when the record has none.
  TEntryExtras& Extras();
  // Frees the block once it holds nothing.
  void TrimExtras();

 private:
  static constexpr uint8_t kFileOwned = 1;   // the text is the record's own, freed with it
  static constexpr uint8_t kFileNarrow = 2;  // one byte a character (each below 0x100)
  static constexpr uint8_t kHasExtras = 4;   // the link is the extras block, not the folder
  // A file name of kLongName characters or more keeps its length in the
  // 4 bytes in front of its text.
  static constexpr uint16_t kLongName = 0xFFFF;

  template <typename T>
  static T Load(const unsigned char (&from)[sizeof(void*)]) {
    T value;
    std::memcpy(&value, from, sizeof(value));
    return value;
  }
  template <typename T>
  static void Save(unsigned char (&to)[sizeof(void*)], T value) {
    std::memcpy(to, &value, sizeof(value));
  }
  const void* Text() const { return Load<const void*>(text_); }
  const TFolderName* LinkedFolder() const { return Load<const TFolderName*>(link_); }
  TEntryExtras* ExtrasBlock() const { return Load<TEntryExtras*>(link_); }

  uint16_t fileLength_ = 0;  // characters of the file name, kLongName: see there
  uint8_t form_ = 0;         // kFileOwned, kFileNarrow, kHasExtras
  uint8_t spare_ = 0;
  unsigned char text_[sizeof(void*)] = {};  // const void*: null for an empty file name
  unsigned char link_[sizeof(void*)] = {};  // const TFolderName* (null: in no folder), or TEntryExtras* (owned)
};

inline TEntryStorage& TZipHeaderInfo::Storage() { return TEntryStorage::Of(*this); }
inline const TEntryStorage& TZipHeaderInfo::Storage() const { return TEntryStorage::Of(*this); }

}  // namespace zipcomp
