// The catalogue's lists: growth, index errors, duplicate policies, the
// eight sort orders with their tie rules, the records a list makes itself.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "../../../zip/src/catalogue/sortedzip.h"

namespace {

using zipcomp::TObjectList;
using zipcomp::TSortedZip;
using zipcomp::TZipHeaderInfo;

// Packs 15 June of the year into the upper 16 bits, year minus 1980 from bit 9, month from bit 5,
// day below, and leaves the time half zero. For 2020 that is 40 << 9 | 6 << 5 | 15 = 0x50CF,
// shifted to 0x50CF0000. The year must not lie before 1980.
uint32_t YearDos(int year) { return static_cast<uint32_t>(((year - 1980) << 9 | 6 << 5 | 15)) << 16; }

// Catches EListError alone, so any other exception leaves the function and fails the test. When
// nothing is thrown the placeholder comes back, which makes a failed comparison say so plainly.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::EListError& e) {
    return e.what();
  }
  return "(no EListError)";
}

// Records owned by the test; lists under test only refer to them.
class Records {
 public:
  TZipHeaderInfo* Add(const std::u16string& name, uint64_t compressed = 0, uint64_t uncompressed = 0,
                      uint32_t dos = 0x50A16000, uint64_t offset = 0) {
    auto r = std::make_unique<TZipHeaderInfo>();
    r->SetName(name);
    r->SetCompressedSize64(compressed);
    r->SetUncompressedSize64(uncompressed);
    r->ModifiedDateTime = dos;
    r->SetLocalHeaderOffset64(offset);
    all_.push_back(std::move(r));
    return all_.back().get();
  }
  std::vector<TZipHeaderInfo*> All() const {
    std::vector<TZipHeaderInfo*> v;
    for (const auto& r : all_) v.push_back(r.get());
    return v;
  }

 private:
  // Held through unique_ptr so that the raw pointers handed out by Add stay valid when the vector
  // reallocates.
  std::vector<std::unique_ptr<TZipHeaderInfo>> all_;
};

// Inserts the records one at a time, which makes this the reference that bulk sorting is compared
// with. SortMode has to be set before the first Add, because each record is placed by the order in
// force at that moment. OwnsItems is off because Records frees the records.
std::unique_ptr<TSortedZip> View(zipcomp::TZipSortMode mode, const std::vector<TZipHeaderInfo*>& records,
                                 zipcomp::TDuplicatePolicy policy = zipcomp::dpAccept) {
  auto list = std::make_unique<TSortedZip>(policy);
  list->SortMode = mode;
  list->OwnsItems = false;
  for (auto* r : records) list->Add(r);
  return list;
}

std::vector<TZipHeaderInfo*> Order(const TSortedZip& list) {
  std::vector<TZipHeaderInfo*> v;
  for (int i = 0; i < list.Count(); ++i) v.push_back(list.Entry(i));
  return v;
}

TEST(ObjectList, GrowthRule) {
  TObjectList list;
  list.OwnsItems = false;
  std::vector<int> capacities{list.Capacity()};
  TObjectList dummy;
  for (int i = 0; i < 40; ++i) {
    // The same stack object goes in forty times, which works only because the list does not own
    // its items.
    list.Add(&dummy);
    if (list.Capacity() != capacities.back()) capacities.push_back(list.Capacity());
  }
  // Growth happens when an item no longer fits: the 17th takes the capacity from 16 to 20, the
  // 35th from 34 to 40. The 40th item fills the last slot exactly, so no further step appears.
  EXPECT_EQ(capacities, (std::vector<int>{0, 4, 8, 16, 20, 24, 29, 34, 40}));
}

TEST(ObjectList, AnIndexOrCapacityOutOfBoundsIsAListErrorNamingIt) {
  TObjectList list;
  list.OwnsItems = false;
  TObjectList item;
  list.Add(&item);
  // With one item in the list, 1 is the first index past the end.
  EXPECT_EQ(MessageOf([&] { list.Items(1); }), "List index out of bounds (1)");
  EXPECT_EQ(MessageOf([&] { list.Items(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(MessageOf([&] { list.Insert(3, &item); }), "List index out of bounds (3)");
  // A capacity below the current count of 1 is refused, and the message carries the requested
  // capacity in place of an index.
  EXPECT_EQ(MessageOf([&] { list.SetCapacity(0); }), "List index out of bounds (0)");
  EXPECT_EQ(MessageOf([&] { list.SetCapacity(0x1FFFFFFF); }), "List index out of bounds (536870911)");
  list.Insert(0, &item);
  // One item from Add and one from the valid Insert: the refused Insert above left nothing behind.
  EXPECT_EQ(list.Count(), 2);
}

TEST(SortedList, ADuplicateIsRefusedIgnoredOrAcceptedAsThePolicySays) {
  Records rs;
  auto* a = rs.Add(u"a", 0, 0, 0, 100);
  auto* b = rs.Add(u"b", 0, 0, 0, 200);
  // Shares offset 100 with a. ByNone compares start disk and local offset, so the two count as
  // duplicates although their names differ.
  auto* dup = rs.Add(u"dup", 0, 0, 0, 100);

  auto reject = View(zipcomp::ByNone, {a, b}, zipcomp::dpReject);
  EXPECT_EQ(MessageOf([&] { reject->Add(dup); }), "Duplicate Object index");
  EXPECT_EQ(Order(*reject), (std::vector<TZipHeaderInfo*>{a, b}));

  auto ignore = View(zipcomp::ByNone, {a, b}, zipcomp::dpIgnore);
  EXPECT_FALSE(ignore->Add(dup));
  EXPECT_EQ(Order(*ignore), (std::vector<TZipHeaderInfo*>{a, b}));

  auto accept = View(zipcomp::ByNone, {a, b}, zipcomp::dpAccept);
  EXPECT_TRUE(accept->Add(dup));
  // An accepted duplicate goes in front of its equal, hence dup before a.
  EXPECT_EQ(Order(*accept), (std::vector<TZipHeaderInfo*>{dup, a, b}));

  EXPECT_EQ(MessageOf([&] { accept->Put(0, a); }), "Cannot <Put> an Object in a sorted list!");
  // IndexOf searches by sort order and not by pointer: dup was never stored here, yet it finds a,
  // its equal, at 0.
  EXPECT_EQ(reject->IndexOf(dup), 0);
}

TEST(SortedZip, OrdersAndTieRules) {
  Records rs;
  struct Case {
    const char* name;
    zipcomp::TZipSortMode mode;
    std::vector<TZipHeaderInfo*> input, expected;
  };
  auto* upperB = rs.Add(u"B.TXT");
  auto* lowerA = rs.Add(u"a.txt");
  auto* upperA = rs.Add(u"A.txt");
  auto* s10 = rs.Add(u"x", 10, 100);
  auto* s30 = rs.Add(u"y", 30, 100);
  auto* s10b = rs.Add(u"z", 10, 100);
  auto* empty = rs.Add(u"e", 0, 0);
  auto* full = rs.Add(u"f", 12, 10);
  auto* half = rs.Add(u"h", 5, 10);
  auto* halfToo = rs.Add(u"h2", 50, 100);
  auto* old = rs.Add(u"o", 0, 0, YearDos(2001));
  auto* recent = rs.Add(u"r", 0, 0, YearDos(2020));
  auto* recentToo = rs.Add(u"r2", 0, 0, YearDos(2020));
  // Year field 21 is 2001, the same year as old, but the day does not exist.
  auto* notADate = rs.Add(u"n", 0, 0, (static_cast<uint32_t>(21 << 9 | 2 << 5 | 30) << 16));  // 30 February
  auto* inDirB = rs.Add(u"b\\1");
  auto* inDirA = rs.Add(u"A\\2");
  auto* atRoot = rs.Add(u"3");
  auto* off300 = rs.Add(u"p", 0, 0, 0, 300);
  auto* off100 = rs.Add(u"q", 0, 0, 0, 100);
  auto* disk1 = rs.Add(u"d1", 0, 0, 0, 50);
  // Its offset of 50 is the lowest of the three used for ByNone, so it comes last only if the
  // start disk is compared before the offset.
  disk1->SetStartDisk32(1);

  // For the rate case, full is 12/10, which is larger than its original, while half (5/10) and
  // halfToo (50/100) tie at one half and come out in reverse order of insertion. The empty record
  // has no size to divide by and goes last.
  const Case cases[] = {
      {"by name: equal apart from case, the later first", zipcomp::ByName, {upperB, lowerA, upperA},
       {upperA, lowerA, upperB}},
      {"by compressed size: largest first, ties in order", zipcomp::ByCompressedSize, {s10, s30, s10b},
       {s30, s10, s10b}},
      {"by uncompressed size: all equal keep their order", zipcomp::ByUnCompressedSize, {s10, s30, s10b},
       {s10, s30, s10b}},
      {"by rate: least compressed first, empty last, ties reversed", zipcomp::ByRate, {empty, half, full, halfToo},
       {full, halfToo, half, empty}},
      {"by date: newest first, ties in order, not-a-date earliest", zipcomp::ByDate,
       {notADate, old, recent, recentToo}, {recent, recentToo, old, notADate}},
      {"by directory name", zipcomp::ByDirectoryName, {inDirB, atRoot, inDirA}, {atRoot, inDirA, inDirB}},
      {"by file name", zipcomp::ByFileName, {atRoot, inDirB, inDirA}, {inDirB, inDirA, atRoot}},
      {"by none: start disk, then local offset", zipcomp::ByNone, {disk1, off300, off100}, {off100, off300, disk1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Order(*View(c.mode, c.input)), c.expected) << c.name;
    TSortedZip bulk(zipcomp::dpAccept);
    bulk.SortMode = c.mode;
    auto records = c.input;
    // Reorders the vector passed in, so it works on a copy of the const input.
    bulk.SortLikeInserts(records);
    EXPECT_EQ(records, c.expected) << c.name << " (bulk)";
  }
}

// Building a view in one sort must give exactly what inserting one record
// after the other gives, ties included.
TEST(SortedZip, BulkOrderEqualsInsertOrder) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(20240);
  Records rs;
  const char16_t* names[] = {u"a", u"A", u"b", u"B", u"dir\\a", u"DIR\\A", u"dir\\c", u"z"};
  for (int i = 0; i < 400; ++i) {
    // Small value ranges force many ties in every mode, for example 400 records over 50 offsets.
    // An empty record may still have a compressed size, and a compressed size may exceed the
    // original by one.
    const uint64_t u = rng() % 5;
    const uint64_t c = u == 0 ? rng() % 3 : rng() % (u + 2);
    // Years run from 2020 to 2022, but months run from 0 to 13 and days from 0 to 31, so
    // impossible dates are mixed in.
    const uint32_t dos = static_cast<uint32_t>((rng() % 3 + 40) << 25 | (rng() % 14) << 21 | (rng() % 32) << 16);
    rs.Add(names[rng() % 8], c, u, dos, rng() % 50);
  }
  // Walks the modes by their numeric values, so it relies on ByName being first and ByNone last. A
  // mode added after ByNone would go untested here.
  for (int m = zipcomp::ByName; m <= zipcomp::ByNone; ++m) {
    const auto mode = static_cast<zipcomp::TZipSortMode>(m);
    auto records = rs.All();
    TSortedZip bulk(zipcomp::dpAccept);
    bulk.SortMode = mode;
    bulk.SortLikeInserts(records);
    EXPECT_EQ(records, Order(*View(mode, rs.All()))) << "mode " << m;
  }
}

// A list's own records: past the count it was told to expect they go on
// in further blocks, each stays where it was made, and the list frees only
// the records it did not make (the sanitizers see to the rest).
TEST(SortedZip, RecordsMadeByTheList) {
  TSortedZip list(zipcomp::dpReject);
  list.ExpectRecords(100);
  std::vector<TZipHeaderInfo*> made;
  for (uint64_t i = 0; i < 3000; ++i) {
    TZipHeaderInfo* r = list.NewRecord(zipcomp::oemNever);
    EXPECT_EQ(r->OEMConvert, zipcomp::oemNever);
    r->SetName(u"dir\\f" + platform::Widen(std::to_string(i).c_str()));
    r->SetLocalHeaderOffset64(i);
    made.push_back(r);
    // Skips 1, 4, 7 and so on, 1000 of the 3000. Offsets rise with i, so each record that is
    // appended belongs at the end.
    if (i % 3 != 1) {  // a third left out of the list
      ASSERT_TRUE(list.AppendIfLast(r));
    }
  }
  // Allocated with new because the list takes it over and frees it, unlike the records from
  // NewRecord.
  auto* outside = new TZipHeaderInfo;
  outside->SetLocalHeaderOffset64(5000);
  ASSERT_TRUE(list.AppendIfLast(outside));
  EXPECT_FALSE(list.AppendIfLast(made[1])) << "below the last record";
  // 2000 of the list's own records plus the one from outside.
  ASSERT_EQ(list.Count(), 2001);
  // Goes through the left-out records as well: their pointers must still hold what was written
  // before later blocks were added.
  for (uint64_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i]->LocalHeaderOffset64(), i);
    EXPECT_EQ(made[i]->FileName(), u"f" + platform::Widen(std::to_string(i).c_str()));
  }
}

}  // namespace
