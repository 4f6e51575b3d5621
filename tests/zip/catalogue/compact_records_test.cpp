// The compact forms of a catalogue: file names packed in a name arena (one
// byte a character where each fits), and lists that hold the records of
// their own store without references while the records follow one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../../../zip/src/catalogue/entryparts.h"
#include "../../../zip/src/catalogue/sortedzip.h"
#include "memory_stream.h"
#include "zip_writer.h"

namespace {

using zipcomp::TFolderTable;
using zipcomp::TNameArena;
using zipcomp::TSortedZip;
using zipcomp::TStream;
using zipcomp::TZipHeaderInfo;

// The wide form of a UTF-8 test name, separators as the record keeps them.
std::u16string Expected(const std::string& utf8) {
  std::u16string wide;
  EXPECT_TRUE(platform::Utf8ToWide(utf8, wide));
  for (auto& c : wide)
    if (c == u'/') c = u'\\';
  return wide;
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

ziptest::Entry Utf8Entry(const std::string& name) {
  ziptest::Entry e = ziptest::Stored(name, "x");
  e.flags |= 0x0800;
  return e;
}

struct NameCase {
  const char* what;
  std::string name;  // UTF-8, as stored
};

std::vector<NameCase> NameCases() {
  return {
      {"ascii in a folder", "dir/sub/file.txt"},
      {"folder only", "dir/sub/"},
      {"one character", "a"},
      {"latin-1 letters, one byte each", "d/caf\xC3\xA9 \xC3\xBF"},
      {"beyond latin-1, two bytes each", "d/\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"longer than a quarter of a block", Repeat("n", TNameArena::kBlockSize / 4 + 1)},
      {"one short of the long form", Repeat("b", 65534)},
      {"the longest name a header holds", Repeat("c", 65535)},
      {"the longest wide name a header holds", Repeat("\xE6\x97\xA5", 21845)},
  };
}

// A directory of the given names, the stream at its first record.
struct Directory {
  explicit Directory(const std::vector<std::string>& names) {
    ziptest::ZipBuilder zip;
    for (const auto& n : names) zip.Add(Utf8Entry(n));
    stream.data = zip.Build();
    stream.position = static_cast<int64_t>(zip.LastLayout().centralStart);
  }
  ziptest::MemoryStream stream;
};

// Names read into a catalogue's arena read back as a record of its own
// keeps them, also after the table they came through is gone, and also where
// they do not fit the short length or a quarter of a block.
TEST(NameArena, NamesAtTheirLimits) {
  for (const auto& c : NameCases()) {
    SCOPED_TRACE(c.what);
    const std::u16string full = Expected(c.name);
    TZipHeaderInfo own;
    {
      Directory d({c.name});
      TStream* s = &d.stream;
      ASSERT_TRUE(own.ReadCentralAndSkip(s, nullptr, false, nullptr));
    }
    TSortedZip list(zipcomp::dpReject);
    TZipHeaderInfo* kept = list.NewRecord(zipcomp::oemNever);
    {
      Directory d({c.name});
      TFolderTable folders;
      folders.UseNames(&list.Names());
      TStream* s = &d.stream;
      ASSERT_TRUE(kept->ReadCentralAndSkip(s, nullptr, false, &folders));
    }
    for (const TZipHeaderInfo* r : {static_cast<const TZipHeaderInfo*>(&own), static_cast<const TZipHeaderInfo*>(kept)}) {
      EXPECT_EQ(r->Directory() + r->FileName(), full);
      EXPECT_EQ(r->FileNameLength(), r->FileName().size());
      EXPECT_EQ(r->NameLength(), static_cast<uint16_t>(full.size()));
      std::u16string copied = u"something longer than the name";
      r->CopyFileName(copied);
      EXPECT_EQ(copied, r->FileName());
    }
  }
}

// Many names of every form packed one after the other, across blocks: none
// overlaps another, and a copy outlives the catalogue the name came from.
TEST(NameArena, PackedNamesStayApartAndCopiesOutliveTheArena) {
  std::vector<std::string> names;
  for (size_t i = 0; i < 3000; ++i) {
    const size_t length = i * 7 % 300 + 1;
    std::string name = "f" + std::to_string(i) + "/";
    name += i % 3 == 0 ? Repeat("\xC3\xA9", length) : i % 3 == 1 ? Repeat("\xE6\x97\xA5", length) : Repeat("z", length);
    names.push_back(name);
  }
  Directory d(names);
  auto list = std::make_unique<TSortedZip>(zipcomp::dpReject);
  TFolderTable folders;
  folders.UseNames(&list->Names());
  std::vector<TZipHeaderInfo*> read;
  TStream* s = &d.stream;
  for (size_t i = 0; i < names.size(); ++i) {
    TZipHeaderInfo* r = list->NewRecord(zipcomp::oemNever);
    ASSERT_TRUE(r->ReadCentralAndSkip(s, nullptr, false, &folders)) << i;
    read.push_back(r);
  }
  EXPECT_GT(list->Names().Reserved(), TNameArena::kBlockSize) << "the names should fill several blocks";
  std::vector<std::unique_ptr<TZipHeaderInfo>> copies;
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(read[i]->Directory() + read[i]->FileName(), Expected(names[i])) << i;
    copies.push_back(std::make_unique<TZipHeaderInfo>());
    copies.back()->Assign(*read[i]);
  }
  list.reset();
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(copies[i]->Directory() + copies[i]->FileName(), Expected(names[i])) << i;
}

// Names set by the caller are kept by the record itself, at any length.
TEST(NameArena, FileNamesSetByTheCaller) {
  const std::u16string cases[] = {u"", u"x", std::u16string(65534, u'a'), std::u16string(65535, u'b'),
                                  std::u16string(65536, u'c'), std::u16string(70000, u'\x65E5'),
                                  std::u16string(70000, u'\xE9')};
  for (const auto& name : cases) {
    TZipHeaderInfo r;
    r.SetFileName(u"before");
    r.SetFileName(name);
    EXPECT_EQ(r.FileName(), name) << name.size();
    EXPECT_EQ(r.FileNameLength(), name.size());
    TZipHeaderInfo copy;
    copy.Assign(r);
    EXPECT_EQ(copy.FileName(), name) << name.size();
  }
}

// A list of its own records, appended in the order they were made, holds
// them without references; whatever breaks that order (a gap, a block ending,
// a record from elsewhere, records placed in between) must leave exactly the
// order adding them one by one gives.
TEST(SortedZip, RecordsHeldInTheOrderTheyWereMade) {
  struct Case {
    const char* what;
    size_t made, expect;               // records made; ExpectRecords (0: none)
    std::vector<size_t> appended;      // indexes of made records, in the order added
    bool outsideAfterFirst;            // a record not from the store added after the first
  };
  auto upTo = [](size_t n) {
    std::vector<size_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(i);
    return v;
  };
  const Case cases[] = {
      {"all in the order made", 300, 300, upTo(300), false},
      {"across blocks", 1000, 0, upTo(1000), false},
      {"a gap", 6, 6, {0, 1, 3, 4, 5}, false},
      {"one from elsewhere", 5, 5, {0, 1, 2, 3, 4}, true},
      {"placed in between", 8, 8, {0, 1, 5, 6, 2, 7, 3}, false},
      {"in reverse", 50, 50, [] { std::vector<size_t> v; for (size_t i = 50; i-- > 0;) v.push_back(i); return v; }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TZipHeaderInfo outside;  // outlives the list, which does not own it
    outside.SetLocalHeaderOffset64(15);
    TSortedZip list(zipcomp::dpReject);
    list.OwnsItems = false;
    list.SortMode = zipcomp::ByNone;
    if (c.expect) list.ExpectRecords(c.expect);
    std::vector<TZipHeaderInfo*> made;
    for (size_t i = 0; i < c.made; ++i) {
      TZipHeaderInfo* r = list.NewRecord(zipcomp::oemNever);
      r->SetLocalHeaderOffset64(10 * i + 10);
      made.push_back(r);
    }
    std::vector<TZipHeaderInfo*> later, expected;
    for (size_t k = 0; k < c.appended.size(); ++k) {
      TZipHeaderInfo* r = made[c.appended[k]];
      if (!list.AppendIfLast(r)) later.push_back(r);
      expected.push_back(r);
      if (k == 0 && c.outsideAfterFirst) {
        ASSERT_TRUE(list.AppendIfLast(&outside));
        expected.push_back(&outside);
      }
    }
    ASSERT_TRUE(list.AddAll(later));
    std::sort(expected.begin(), expected.end(), [](const TZipHeaderInfo* a, const TZipHeaderInfo* b) {
      return a->LocalHeaderOffset64() < b->LocalHeaderOffset64();
    });
    ASSERT_EQ(list.Count(), static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(list.Entry(i), expected[i]) << i;
      EXPECT_EQ(list.IndexOf(expected[i]), i) << i;
    }
    // Emptied, the list takes records again, in a run or not.
    list.Clear();
    ASSERT_TRUE(list.AppendIfLast(made[0]));
    if (c.made > 2) {
      ASSERT_TRUE(list.AppendIfLast(made[2]));
      EXPECT_EQ(list.Entry(1), made[2]);
    }
    EXPECT_EQ(list.Entry(0), made[0]);
  }
}

// A view of another list's records in an order of its own keeps them as
// distances from its first record, before and after it in memory, and as
// references where a record lies elsewhere.
TEST(SortedZip, ViewsOfTheStoresRecords) {
  struct Case {
    const char* what;
    zipcomp::TZipSortMode mode;
    bool withOutsider;
  } cases[] = {
      {"largest first: the first record lies last", zipcomp::ByUnCompressedSize, false},
      {"by name, mixed", zipcomp::ByName, false},
      {"with a record from elsewhere", zipcomp::ByDate, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSortedZip catalogue(zipcomp::dpReject);
    catalogue.ExpectRecords(500);
    std::vector<TZipHeaderInfo*> records;
    for (uint64_t i = 0; i < 500; ++i) {
      TZipHeaderInfo* r = catalogue.NewRecord(zipcomp::oemNever);
      r->SetName(u"d\\" + platform::Widen(std::to_string(i * 7919 % 500).c_str()));
      r->SetUncompressedSize64(i * 3);
      r->ModifiedDateTime = static_cast<uint32_t>((40 + i % 17) << 25 | 1 << 21 | 1 << 16);
      r->SetLocalHeaderOffset64(i);
      ASSERT_TRUE(catalogue.AppendIfLast(r));
      records.push_back(r);
    }
    TZipHeaderInfo outsider;
    outsider.SetName(u"outside");
    outsider.ModifiedDateTime = 50u << 25 | 1 << 21 | 1 << 16;
    if (c.withOutsider) records.insert(records.begin() + 250, &outsider);
    auto expected = records;
    TSortedZip view(zipcomp::dpAccept);
    view.SortMode = c.mode;
    view.OwnsItems = false;
    view.SortLikeInserts(expected);
    view.LoadRecordsInOrder(expected);
    ASSERT_EQ(view.Count(), static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < view.Count(); ++i) ASSERT_EQ(view.Entry(i), expected[i]) << i;
    // And placed one by one, as adding them does.
    TSortedZip added(zipcomp::dpAccept);
    added.SortMode = c.mode;
    added.OwnsItems = false;
    for (TZipHeaderInfo* r : records) added.Add(r);
    for (int32_t i = 0; i < added.Count(); ++i) ASSERT_EQ(added.Entry(i), expected[i]) << i;
  }
}

}  // namespace
