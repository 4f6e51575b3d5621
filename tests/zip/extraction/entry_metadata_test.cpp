// The peers' metadata of an entry: which link targets stay inside the
// destination, and the times and modes read from a record and its local
// extra field.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../../zip/src/extraction/entry_metadata.h"
#include "zipextractor.h"

namespace {

using zipcomp::entrymeta::ForEntry;
using zipcomp::entrymeta::LinkStaysInside;

TEST(EntryMetadata, LinksStayInsideTheDestination) {
  const struct {
    const char16_t* link;
    const char* target;
    bool inside;
  } cases[] = {
      {u"D:\\out\\a", "b", true},
      {u"D:\\out\\a", "./b/c", true},
      {u"D:\\out\\a", ".", true},
      {u"D:\\out\\sub\\a", "../b", true},
      {u"D:\\out\\sub\\deeper\\a", "../../b/c", true},
      {u"D:\\out\\a", "../b", false},            // one level above
      {u"D:\\out\\sub\\a", "../../b", false},
      {u"D:\\out\\sub\\a", "x/../../b", false},   // ".." after a name: where x leads is not known
      {u"D:\\out\\sub\\a", "x/..", false},
      {u"D:\\out\\a", "/etc/passwd", false},
      {u"D:\\out\\a", "", false},
      {u"D:\\other\\a", "b", false},             // not below the destination at all
      {u"D:\\out", "b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LinkStaysInside(u"D:\\out", c.link, c.target), c.inside) << c.target;
  EXPECT_FALSE(LinkStaysInside(u"D:\\out", u"D:\\out\\a", std::string("b\0c", 3)));
}

void Put(std::vector<uint8_t>& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An extra-field block: tag, size, body.
std::vector<uint8_t> Block(uint16_t tag, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> b;
  Put(b, tag, 2);
  Put(b, body.size(), 2);
  for (const uint8_t c : body) b.push_back(c);
  return b;
}

TEST(EntryMetadata, TimesAndModes) {
  zipcomp::TZipHeaderInfo unix;
  unix.MadeByVersion = 3 << 8 | 30;
  unix.ExternalAttributes = 0104755u << 16;  // set-user-ID
  zipcomp::TZipHeaderInfo dos;
  dos.MadeByVersion = 20;
  dos.ExternalAttributes = 0x20;

  std::vector<uint8_t> ut;  // modified and accessed, one before 1970
  Put(ut, 3, 1);
  Put(ut, 1600000000, 4);
  Put(ut, static_cast<uint32_t>(-86400), 4);
  std::vector<uint8_t> ntfs;
  Put(ntfs, 0, 4);
  Put(ntfs, 1, 2);
  Put(ntfs, 24, 2);
  Put(ntfs, 116444736000000000ULL + 5, 8);  // 1970 and half a microsecond
  Put(ntfs, 116444736000000000ULL + 7, 8);
  Put(ntfs, 0, 8);
  std::vector<uint8_t> both = Block(0x5455, ut);
  const std::vector<uint8_t> n = Block(0x000A, ntfs);
  for (const uint8_t c : n) both.push_back(c);

  auto m = ForEntry(unix, false, both.data(), both.size(), 022);
  EXPECT_EQ(m.mode, 0755);
  EXPECT_FALSE(m.isLink);
  // NTFS times win over the extended-time field's.
  EXPECT_TRUE(m.times.hasModified && m.times.hasAccessed);
  EXPECT_EQ(m.times.modified, 5);
  EXPECT_EQ(m.times.accessed, 7);

  const std::vector<uint8_t> onlyUt = Block(0x5455, ut);
  m = ForEntry(dos, false, onlyUt.data(), onlyUt.size(), 027);
  EXPECT_EQ(m.mode, 0640);
  EXPECT_EQ(m.times.modified, int64_t{1600000000} * 10000000);
  EXPECT_EQ(m.times.accessed, int64_t{-86400} * 10000000);
  EXPECT_EQ(ForEntry(dos, true, nullptr, 0, 027).mode, 0750);
  zipcomp::TZipHeaderInfo dosReadOnly;
  dosReadOnly.MadeByVersion = 20;
  dosReadOnly.ExternalAttributes = 0x21;
  EXPECT_EQ(ForEntry(dosReadOnly, false, nullptr, 0, 022).mode, 0444);

  // A block that claims more than the field holds gives nothing.
  std::vector<uint8_t> cut = onlyUt;
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(ForEntry(dos, false, cut.data(), cut.size(), 0).times.hasModified);
  std::vector<uint8_t> shortUt = Block(0x5455, {1, 2, 3});  // flags announce a time that is not there
  EXPECT_FALSE(ForEntry(dos, false, shortUt.data(), shortUt.size(), 0).times.hasModified);

  zipcomp::TZipHeaderInfo link;
  link.MadeByVersion = unix.MadeByVersion;
  link.ExternalAttributes = 0120777u << 16;
  EXPECT_TRUE(ForEntry(link, false, nullptr, 0, 0).isLink);
}

}  // namespace
