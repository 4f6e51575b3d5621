// The catalogue's lists: the growable object list, the sorted list and the
// list of entry records in a sort order.
#include "catalogue/sortedzip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zipcomp {

// ------------------------------------------------------------ TObjectList

TObjectList::~TObjectList() {
  for (int32_t i = 0; i < count_; ++i) FreeItem(At(i));
  std::free(items_);
}

void TObjectList::AllowRun(size_t stride) {
  if (count_ != 0 || stride == 0) return;
  std::free(items_);
  items_ = nullptr;
  stride_ = stride;
  first_ = nullptr;
  form_ = Form::Run;
}

bool TObjectList::DistanceOf(const TObject* item, int32_t& distance) const {
  const auto from = reinterpret_cast<uintptr_t>(first_), to = reinterpret_cast<uintptr_t>(item);
  const uintptr_t bytes = to >= from ? to - from : from - to;
  if (bytes % stride_ != 0) return false;
  const uintptr_t strides = bytes / stride_;
  if (strides > static_cast<uintptr_t>(INT32_MAX)) return false;
  distance = to >= from ? static_cast<int32_t>(strides) : -static_cast<int32_t>(strides);
  return true;
}

void TObjectList::ChangeForm(Form form) {
  const size_t slot = form == Form::Distances ? sizeof(int32_t) : sizeof(TObject*);
  void* items = nullptr;
  if (capacity_ > 0) {
    items = std::malloc(slot * static_cast<size_t>(capacity_));
    if (!items) throw std::bad_alloc();
  }
  for (int32_t i = 0; i < count_; ++i) {
    TObject* item = At(i);
    if (form == Form::Distances) {
      int32_t d = 0;
      DistanceOf(item, d);  // the caller has seen that every item has one
      static_cast<int32_t*>(items)[i] = d;
    } else {
      static_cast<TObject**>(items)[i] = item;
    }
  }
  std::free(items_);
  items_ = items;
  form_ = form;
}

void TObjectList::Accommodate(const TObject* item) {
  if (form_ == Form::References) return;
  int32_t d;
  if (!DistanceOf(item, d)) {
    ChangeForm(Form::References);
  } else if (form_ == Form::Run) {
    ChangeForm(Form::Distances);  // the items of a run all have distances
  }
}

void TObjectList::RaiseIndexError(int64_t index) const {
  throw platform::EListError(platform::FormatInt("List index out of bounds (%d)", index));
}

TObject* TObjectList::Items(int32_t index) const {
  if (index < 0 || index >= count_) RaiseIndexError(index);
  return At(index);
}

void TObjectList::Grow() {
  int32_t delta;
  if (capacity_ <= 4)
    delta = 4;
  else if (capacity_ <= 8)
    delta = 8;
  else
    delta = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(capacity_))));
  SetCapacity(capacity_ + delta);
}

void TObjectList::SetCapacity(int32_t capacity) {
  if (capacity < count_ || capacity > kMaxCapacity) RaiseIndexError(capacity);
  if (capacity == capacity_) return;
  if (form_ == Form::Run) {  // no array to size
    capacity_ = capacity;
    return;
  }
  if (capacity == 0) {
    std::free(items_);
    items_ = nullptr;
  } else {
    // realloc: large blocks move by remapping pages, so the slow growth
    // rule does not turn into quadratic copying.
    void* p = std::realloc(items_, SlotSize() * static_cast<size_t>(capacity));
    if (!p) throw std::bad_alloc();
    items_ = p;
  }
  capacity_ = capacity;
}

void TObjectList::InsertAt(int32_t index, TObject* item) {
  if (index < 0 || index > count_) RaiseIndexError(index);
  if (form_ == Form::Run) {
    if (count_ == 0 || (index == count_ && item == Stride(count_))) {
      if (count_ == capacity_) Grow();
      if (count_ == 0) first_ = item;
      ++count_;
      return;
    }
  }
  Accommodate(item);
  if (count_ == capacity_) Grow();
  const size_t slot = SlotSize();
  auto* bytes = static_cast<uint8_t*>(items_);
  if (index < count_)
    std::memmove(bytes + (static_cast<size_t>(index) + 1) * slot, bytes + static_cast<size_t>(index) * slot,
                 slot * static_cast<size_t>(count_ - index));
  StoreSlot(index, item);
  ++count_;
}

void TObjectList::StoreSlot(int32_t index, TObject* item) {
  if (form_ == Form::Distances) {
    int32_t d = 0;
    DistanceOf(item, d);
    static_cast<int32_t*>(items_)[index] = d;
  } else {
    static_cast<TObject**>(items_)[index] = item;
  }
}

bool TObjectList::Add(TObject* item) {
  InsertAt(count_, item);
  return true;
}

bool TObjectList::Insert(int32_t index, TObject* item) {
  InsertAt(index, item);
  return true;
}

void TObjectList::Put(int32_t index, TObject* item) {
  if (index < 0 || index >= count_) RaiseIndexError(index);
  if (index == 0 && form_ != Form::References) ChangeForm(Form::References);  // the item distances count from
  Accommodate(item);
  StoreSlot(index, item);
}

int32_t TObjectList::IndexOf(const TObject* item) const {
  for (int32_t i = 0; i < count_; ++i)
    if (At(i) == item) return i;
  return -1;
}

void TObjectList::Clear() {
  count_ = 0;
  SetCapacity(0);
  // A list that allows the compact forms starts afresh.
  if (stride_ != 0) AllowRun(stride_);
}

void TObjectList::FreeItem(TObject* item) {
  if (OwnsItems) delete item;
}

// ------------------------------------------------------------ TSortedObjectList

bool TSortedObjectList::Find(const TObject* key, int32_t& index) const {
  int64_t lo = 0, hi = static_cast<int64_t>(Count()) - 1;
  bool found = false;
  while (lo <= hi) {
    const int64_t mid = static_cast<int64_t>((static_cast<uint64_t>(lo) + static_cast<uint64_t>(hi)) >> 1);
    const int c = Compare(KeyOf(Items(static_cast<int32_t>(mid))), key);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (DuplicatePolicy != dpAccept) lo = mid;
      }
    }
  }
  index = static_cast<int32_t>(lo);
  return found;
}

bool TSortedObjectList::Insert(int32_t, TObject* item) {
  const TObject* key = KeyOf(item);
  int32_t index;
  // Items arriving in the list's own order (a central directory in
  // physical order) go to the end without a search: when the last item
  // compares below the new one, every item does.
  const int32_t n = Count();
  if (n > 0 && Compare(KeyOf(Items(n - 1)), key) < 0) {
    InsertAt(n, item);
    return true;
  }
  if (Find(key, index)) {
    if (DuplicatePolicy == dpIgnore) return false;
    if (DuplicatePolicy == dpReject) throw platform::EListError("Duplicate Object index");
  }
  InsertAt(index, item);
  return true;
}

void TSortedObjectList::Put(int32_t, TObject*) {
  throw platform::EListError("Cannot <Put> an Object in a sorted list!");
}

int32_t TSortedObjectList::IndexOf(const TObject* item) const {
  int32_t index;
  return Find(KeyOf(item), index) ? index : -1;
}

void TSortedObjectList::LoadInOrder(const std::vector<TObject*>& items) {
  Clear();
  SetCapacity(static_cast<int32_t>(items.size()));
  for (TObject* item : items) InsertAt(Count(), item);
}

// ------------------------------------------------------------ TRecordStore

TRecordStore::~TRecordStore() {
  for (const Block& block : blocks_)
    for (size_t i = 0; i < block.used; ++i) At(block, i)->~TZipHeaderInfo();
}

TZipHeaderInfo* TRecordStore::Make(TOEMConvert oemConvert) {
  if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
    // A block is at most kLargestBlock records: a count that lies (within
    // the bytes behind it) must not ask the system for more room than it
    // may grant in one piece, nor overflow the size on a 32-bit system.
    constexpr size_t kFirstBlock = 256, kLargestBlock = size_t{1} << 18, kPage = 4096;
    size_t want = expected_ > made_ ? expected_ - made_ : made_ > kFirstBlock ? made_ : kFirstBlock;
    if (want > kLargestBlock) want = kLargestBlock;
    const size_t bytes = (want * sizeof(TZipHeaderInfo) + kPage - 1) / kPage * kPage;
    blocks_.push_back(Block{std::make_unique<platform::PageBlock>(bytes), bytes / sizeof(TZipHeaderInfo), 0});
  }
  Block& block = blocks_.back();
  TZipHeaderInfo* record = new (At(block, block.used)) TZipHeaderInfo(oemConvert);
  ++block.used;
  ++made_;
  return record;
}

bool TRecordStore::Holds(const TObject* item) const {
  // Most records are in the later, larger blocks.
  for (auto b = blocks_.rbegin(); b != blocks_.rend(); ++b) {
    const auto* first = static_cast<const char*>(b->memory->Data());
    const auto* p = reinterpret_cast<const char*>(item);
    if (p >= first && p < first + b->capacity * sizeof(TZipHeaderInfo)) return true;
  }
  return false;
}

// ------------------------------------------------------------ TSortedZip

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// The names two records compare by, in strings kept for the thread: a sort
// compares each record many times, and the records keep their names in a
// compact form that has to be copied out.
struct CompareNames {
  WideString a, b, file;
};
CompareNames& NamesForCompare() {
  thread_local CompareNames names;
  return names;
}
int CompareFileNames(const TZipHeaderInfo& i, const TZipHeaderInfo& k) {
  CompareNames& n = NamesForCompare();
  i.CopyFileName(n.a);
  k.CopyFileName(n.b);
  return platform::CompareTextIgnoreCase(n.a, n.b);
}
int CompareFullNames(const TZipHeaderInfo& i, const TZipHeaderInfo& k) {
  CompareNames& n = NamesForCompare();
  i.CopyFileName(n.file);
  n.a.assign(i.Directory()).append(n.file);
  k.CopyFileName(n.file);
  n.b.assign(k.Directory()).append(n.file);
  return platform::CompareTextIgnoreCase(n.a, n.b);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

TSortedZip::~TSortedZip() {
  // The list's own destructor would free the items with its own FreeItem,
  // which knows nothing of the store.
  for (int32_t i = 0; i < Count(); ++i) FreeItem(Items(i));
  Clear();
}

void TSortedZip::FreeItem(TObject* item) {
  if (!store_.Holds(item)) TSortedObjectList::FreeItem(item);
}

int64_t TSortedZip::DateKey(uint32_t dos) {
  const uint32_t time = dos & 0xFFFF, date = dos >> 16;
  const int year = 1980 + static_cast<int>(date >> 9), month = (date >> 5) & 0x0F, day = date & 0x1F;
  const int hours = time >> 11, minutes = (time >> 5) & 0x3F, seconds = (time & 0x1F) * 2;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return -1;
  const int monthDays = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  if (day > monthDays || hours > 23 || minutes > 59 || seconds > 59) return -1;
  // Within valid values the packed form runs in time order.
  return static_cast<int64_t>(dos);
}

int TSortedZip::CompareEntries(const TZipHeaderInfo& i, const TZipHeaderInfo& k) const {
  switch (SortMode) {
    case ByName: return Sign(CompareFullNames(i, k));
    case ByFileName: return Sign(CompareFileNames(i, k));
    case ByDirectoryName: return Sign(platform::CompareTextIgnoreCase(i.Directory(), k.Directory()));
    case ByDate: return DateKey(k.ModifiedDateTime) > DateKey(i.ModifiedDateTime) ? 1 : -1;
    case ByCompressedSize: return k.CompressedSize64() > i.CompressedSize64() ? 1 : -1;
    case ByUnCompressedSize: return k.UncompressedSize64() > i.UncompressedSize64() ? 1 : -1;
    case ByRate: return k.CompressionPercent() - i.CompressionPercent();
    case ByNone:
    default: {
      const uint32_t di = i.StartDisk32(), dk = k.StartDisk32();
      if (di != dk) return di < dk ? -1 : 1;
      const uint64_t oi = i.LocalHeaderOffset64(), ok = k.LocalHeaderOffset64();
      if (ok < oi) return 1;
      return ok == oi ? 0 : -1;
    }
  }
}

int TSortedZip::Compare(const TObject* itemKey, const TObject* key) const {
  return CompareEntries(*static_cast<const TZipHeaderInfo*>(itemKey), *static_cast<const TZipHeaderInfo*>(key));
}

void TSortedZip::SortLikeInserts(std::vector<TZipHeaderInfo*>& records) const {
  switch (SortMode) {
    case ByDate:
    case ByCompressedSize:
    case ByUnCompressedSize:
      // These comparisons never answer "equal": a record goes after every
      // record not below it, so equal values stay in the order they came.
      std::stable_sort(records.begin(), records.end(), [this](const TZipHeaderInfo* a, const TZipHeaderInfo* b) {
        return CompareEntries(*b, *a) > 0;  // a strictly above b
      });
      break;
    default:
      // Equal keys: the one added last comes first. Sorting the reversed
      // sequence stably gives exactly that. (Names are compared without
      // building them once for all records first: that would take more
      // room than the catalogue itself.)
      std::reverse(records.begin(), records.end());
      std::stable_sort(records.begin(), records.end(), [this](const TZipHeaderInfo* a, const TZipHeaderInfo* b) {
        return CompareEntries(*a, *b) < 0;
      });
      break;
  }
}

bool TSortedZip::AppendIfLast(TZipHeaderInfo* record) {
  const int32_t n = Count();
  if (n > 0 && CompareEntries(*Entry(n - 1), *record) >= 0) return false;
  InsertAt(n, record);
  return true;
}

bool TSortedZip::AddAll(const std::vector<TZipHeaderInfo*>& records) {
  if (DuplicatePolicy == dpIgnore) {
    for (TZipHeaderInfo* r : records) {
      if (!Add(r) && !store_.Holds(r)) delete r;
    }
    return true;
  }
  std::vector<TZipHeaderInfo*> all;
  all.reserve(static_cast<size_t>(Count()) + records.size());
  for (int32_t i = 0; i < Count(); ++i) all.push_back(Entry(i));
  all.insert(all.end(), records.begin(), records.end());
  SortLikeInserts(all);
  if (DuplicatePolicy == dpReject) {
    for (size_t i = 1; i < all.size(); ++i)
      if (CompareEntries(*all[i - 1], *all[i]) == 0) return false;
  }
  // The records already here move with the others: LoadInOrder only
  // rearranges references.
  LoadRecordsInOrder(all);
  return true;
}

void TSortedZip::LoadRecordsInOrder(const std::vector<TZipHeaderInfo*>& records) {
  Clear();
  SetCapacity(static_cast<int32_t>(records.size()));
  for (TZipHeaderInfo* r : records) InsertAt(Count(), r);
}

}  // namespace zipcomp
