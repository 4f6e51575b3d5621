// The lists that hold the catalogue: a growable list of objects, a sorted
// list with a duplicate policy, and the list of entry records ordered by a
// TZipSortMode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/entryparts.h"
#include "zipextractor.h"

namespace zipcomp {

// A growable array of object references. Storage grows by the rule of
// Grow; positions outside 0 .. Count-1 raise EListError. A list may be told
// that its items lie in one array of objects of one size (AllowRun): as long
// as every item was appended and lies one stride after the one before, the
// list keeps no array at all, only the first item; after that, while every
// item lies a whole number of strides from the first, it keeps 4-byte
// distances in strides rather than references.
class TObjectList : public TPersistent {
 public:
  static constexpr int32_t kMaxCapacity = 0x1FFFFFFE;

  TObjectList() = default;
  // Every item goes through FreeItem, then the storage is released.
  ~TObjectList() override;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;

  // True: the list frees its items when it is destroyed.
  bool OwnsItems = true;

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  TObject* Items(int32_t index) const;

  // Appends (plain list) or places by order (sorted list). False when the
  // item was not taken (a sorted list ignoring duplicates); the caller then
  // still owns it.
  virtual bool Add(TObject* item);
  // Inserts at index (plain list); a sorted list ignores the index.
  virtual bool Insert(int32_t index, TObject* item);
  virtual void Put(int32_t index, TObject* item);
  // Position of the item, -1 when absent.
  virtual int32_t IndexOf(const TObject* item) const;
  // Count and capacity to 0, storage released; items are not freed.
  virtual void Clear();
  // Frees the item when the list owns its items.
  virtual void FreeItem(TObject* item);
  void SetCapacity(int32_t capacity);

 protected:
  [[noreturn]] virtual void RaiseIndexError(int64_t index) const;
  virtual void Grow();
  void InsertAt(int32_t index, TObject* item);
  // Items in an array of objects `stride` bytes long may be held in the
  // compact forms (see above). On an empty list only.
  void AllowRun(size_t stride);

 private:
  enum class Form : uint8_t {
    References,  // items_: TObject*
    Run,         // no array: item i is i strides from first_
    Distances,   // items_: int32_t, item i is that many strides from first_
  };
  TObject* Stride(int64_t distance) const {
    return reinterpret_cast<TObject*>(reinterpret_cast<uintptr_t>(first_) +
                                      static_cast<uintptr_t>(distance * static_cast<int64_t>(stride_)));
  }
  TObject* At(int32_t index) const {
    switch (form_) {
      case Form::Run: return Stride(index);
      case Form::Distances: return Stride(static_cast<const int32_t*>(items_)[index]);
      default: return static_cast<TObject* const*>(items_)[index];
    }
  }
  // How many strides the item lies from the first; false when it is not a
  // whole number of them, or too many for 4 bytes.
  bool DistanceOf(const TObject* item, int32_t& distance) const;
  // Rewrites the items in the given form (not Run), in an array of
  // capacity_ slots.
  void ChangeForm(Form form);
  // Makes the form hold the item (the list is not empty).
  void Accommodate(const TObject* item);
  // Writes the slot at `index` in the list's present form (after Accommodate).
  void StoreSlot(int32_t index, TObject* item);
  size_t SlotSize() const { return form_ == Form::Distances ? sizeof(int32_t) : sizeof(TObject*); }

  void* items_ = nullptr;  // by form_
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  Form form_ = Form::References;
  TObject* first_ = nullptr;  // Run and Distances: the item distances count from
  size_t stride_ = 0;         // 0: only References
};

// What Insert does with an item whose key equals one in the list.
enum TDuplicatePolicy : uint8_t {
  dpIgnore = 0,  // leave the list as it is; the item is not taken
  dpAccept = 1,  // insert it before the equal ones
  dpReject = 2,  // EListError "Duplicate Object index"
};

// A list kept in the order of Compare.
class TSortedObjectList : public TObjectList {
 public:
  explicit TSortedObjectList(TDuplicatePolicy policy) : DuplicatePolicy(policy) {}

  TDuplicatePolicy DuplicatePolicy;

  bool Add(TObject* item) override { return Insert(0, item); }
  bool Insert(int32_t index, TObject* item) override;
  // Refused: a sorted list decides positions itself.
  void Put(int32_t index, TObject* item) override;
  // Position of an item with an equal key, -1 when none.
  int32_t IndexOf(const TObject* item) const override;

  // Binary search for key: found, and the position (with dpAccept the first
  // position whose item does not compare below the key).
  virtual bool Find(const TObject* key, int32_t& index) const;
  virtual const TObject* KeyOf(const TObject* item) const { return item; }
  // Order of an item's key I against the key K being placed: negative
  // places K after I.
  virtual int Compare(const TObject* itemKey, const TObject* key) const = 0;

  // Replaces the contents by items that are already in this list's order,
  // as inserting them one by one would have left them. Used to build a view
  // in O(n log n) where one-by-one inserts would move O(n^2) items.
  void LoadInOrder(const std::vector<TObject*>& items);
};

// Entry records made in large blocks rather than one heap allocation each:
// a catalogue holds one per entry. Every record made lives until the store
// ends, whether or not a list took it.
class TRecordStore {
 public:
  TRecordStore() = default;
  ~TRecordStore();
  TRecordStore(const TRecordStore&) = delete;
  TRecordStore& operator=(const TRecordStore&) = delete;

  // How many records are likely to come: the next block has room for them
  // all, up to a limit (memory is taken only as records fill it). Beyond
  // that, and without a count, blocks grow with the records made.
  void Expect(size_t count) { expected_ = count; }
  TZipHeaderInfo* Make(TOEMConvert oemConvert);
  // Whether the item is one of this store's records.
  bool Holds(const TObject* item) const;
  // Room for the file names of the records: it ends after them.
  TNameArena& Names() { return names_; }

 private:
  struct Block {
    std::unique_ptr<platform::PageBlock> memory;
    size_t capacity;
    size_t used;
  };
  TZipHeaderInfo* At(const Block& block, size_t i) const {
    return static_cast<TZipHeaderInfo*>(block.memory->Data()) + i;
  }

  TNameArena names_;  // declared first: it ends after the records
  std::vector<Block> blocks_;
  size_t made_ = 0;
  size_t expected_ = 0;
};

// Entry records in the order of a TZipSortMode.
class TSortedZip : public TSortedObjectList {
 public:
  // The records of a directory read in its physical order are made one
  // after another in the store, and in that order they stay: the list then
  // needs no references to them.
  explicit TSortedZip(TDuplicatePolicy policy) : TSortedObjectList(policy) { AllowRun(sizeof(TZipHeaderInfo)); }
  // Records made by NewRecord end with the store, after the list.
  ~TSortedZip() override;

  // A new record in the list's own store; it is not in the list until added.
  // The list never frees such a record: the store does, when the list ends.
  TZipHeaderInfo* NewRecord(TOEMConvert oemConvert) { return store_.Make(oemConvert); }
  // How many records NewRecord is likely to be asked for.
  void ExpectRecords(size_t count) { store_.Expect(count); }
  // Where the file names of records made by NewRecord may go.
  TNameArena& Names() { return store_.Names(); }
  void FreeItem(TObject* item) override;

  // Set after creation, before items are added.
  TZipSortMode SortMode = ByNone;

  TZipHeaderInfo* Entry(int32_t index) const { return static_cast<TZipHeaderInfo*>(Items(index)); }
  int Compare(const TObject* itemKey, const TObject* key) const override;
  int CompareEntries(const TZipHeaderInfo& existing, const TZipHeaderInfo& placed) const;

  // Orders records the way adding them one by one, in the given order, to
  // an empty dpAccept list of this sort mode would.
  void SortLikeInserts(std::vector<TZipHeaderInfo*>& records) const;

  // Appends the record (the list takes it) when it sorts after every record
  // in the list, which is where adding it would put it: the usual case for a
  // directory read in its physical order. False otherwise; the record is
  // then still the caller's.
  bool AppendIfLast(TZipHeaderInfo* record);

  // Adds the records (the list takes them) where adding them one by one,
  // in the given order, would have placed them, in O(n log n) whatever
  // their order. False under dpReject when two keys, new or already in the
  // list, are equal: the list is then unchanged and the records are still
  // the caller's. Under dpIgnore the records go in one by one.
  bool AddAll(const std::vector<TZipHeaderInfo*>& records);

  // LoadInOrder for records, without a list of object references made
  // first.
  void LoadRecordsInOrder(const std::vector<TZipHeaderInfo*>& records);

  // Modification time as a comparable value; not-a-date as the earliest.
  static int64_t DateKey(uint32_t dosDateTime);

 private:
  TRecordStore store_;
};

}  // namespace zipcomp
