// Finding the end-of-central-directory record at the end of a stream, with
// its ZIP64 end record and locator, and the effective values.
#include <gtest/gtest.h>

#include "../../../zip/src/catalogue/endcentral.h"
#include "memory_stream.h"
#include "zip_writer.h"

namespace {

using zipcomp::TEndCentral;
using ziptest::Bytes;
using ziptest::MemoryStream;
using ziptest::ZipBuilder;

// Build runs in here, so a test sets its end record options before calling this and asks
// LastLayout for offsets only afterwards. The builder comes in by reference so that the layout of
// this build stays with the caller.
Bytes TwoEntries(ZipBuilder& zip) {
  zip.Add(ziptest::Stored("a.txt", "alpha")).Add(ziptest::Stored("b.txt", "beta"));
  return zip.Build();
}

TEST(EndCentral, FindsTheRecordAndItsFields) {
  ZipBuilder zip;
  zip.EndRecord().comment = "hello";
  MemoryStream s(TwoEntries(zip));
  TEndCentral end;
  ASSERT_TRUE(end.FindEndRecord(s));
  EXPECT_EQ(end.TotalEntries, 2);
  EXPECT_EQ(end.EntriesThisDisk, 2);
  EXPECT_EQ(end.ThisDisk, 0);
  EXPECT_EQ(end.CentralOffset, zip.LastLayout().centralStart);
  EXPECT_EQ(end.CentralSize, zip.LastLayout().centralSize);
  EXPECT_EQ(end.CommentLength, 5);
  // The fixed part of the end record is 22 bytes long, and the comment follows it directly.
  EXPECT_EQ(end.CommentPosition, zip.LastLayout().endOffset + 22);
  EXPECT_TRUE(end.ArchiveComment.empty()) << "the comment is read on demand";
  EXPECT_EQ(end.Zip64End(), nullptr);
}

// The search keeps the signature nearest the end of the stream. The fake record's comment length
// field is filled with 'z' bytes and does not match the 20 bytes left after it, yet the record is
// accepted, so that length takes no part in the choice.
TEST(EndCentral, SignatureInsideTheCommentWins) {
  ZipBuilder zip;
  // A fake record in the comment, far enough from the end to be scanned.
  std::string fake("PK\x05\x06", 4);
  // Four 16-bit fields follow the signature: both disk numbers are 7 and both entry counts are 9.
  // Ten of the 'z' bytes complete the 22-byte record and twenty trail it.
  fake += std::string("\x07\x00\x07\x00\x09\x00\x09\x00", 8) + std::string(30, 'z');
  zip.EndRecord().comment = fake;
  MemoryStream s(TwoEntries(zip));
  TEndCentral end;
  ASSERT_TRUE(end.FindEndRecord(s));
  EXPECT_EQ(end.ThisDisk, 7);
  EXPECT_EQ(end.TotalEntries, 9);
  // The first 22 steps over the real record to its comment, the second over the fake record
  // standing there.
  EXPECT_EQ(end.CommentPosition, zip.LastLayout().endOffset + 22 + 22);
}

// The comment length is a 16-bit field, so 65535 is its maximum. The record then starts 65557
// bytes before the end, the farthest place the search has to reach.
TEST(EndCentral, LongestCommentStillFound) {
  ZipBuilder zip;
  zip.EndRecord().comment = std::string(65535, 'c');
  MemoryStream s(TwoEntries(zip));
  TEndCentral end;
  ASSERT_TRUE(end.FindEndRecord(s));
  EXPECT_EQ(end.CommentLength, 65535);
  EXPECT_EQ(end.TotalEntries, 2);
}

TEST(EndCentral, RecordBeforeTheSearchWindowIsNotFound) {
  ZipBuilder zip;
  zip.EndRecord().comment = std::string(65535, 'c');
  // One byte after the longest comment moves the record to 65558 bytes before the end, one more
  // than the search covers.
  zip.EndRecord().trailer = Bytes(1, 'x');
  MemoryStream s(TwoEntries(zip));
  TEndCentral end;
  EXPECT_FALSE(end.FindEndRecord(s));
}

// Lengths 1 to 21 cannot hold the 22-byte record. Length zero is a case of its own: it succeeds,
// and the values left in the object are reset, as the count going from 5 to 0 shows.
TEST(EndCentral, AShortStreamHasNoEndRecordAndAnEmptyOneIsAnEmptyArchive) {
  for (size_t n = 1; n < 22; ++n) {
    MemoryStream s(Bytes(n, 'P'));
    TEndCentral end;
    EXPECT_FALSE(end.FindEndRecord(s)) << n << " bytes";
  }
  MemoryStream empty;
  TEndCentral end;
  end.TotalEntries = 5;
  ASSERT_TRUE(end.FindEndRecord(empty));
  EXPECT_EQ(end.TotalEntries, 0);
  EXPECT_EQ(end.CentralOffset, 0u);
}

TEST(EndCentral, NoSignatureIsNotFound) {
  // Every byte matches the first byte of the signature, so the search meets a partial match at
  // each position and must still report nothing.
  MemoryStream s(Bytes(5000, 'P'));
  TEndCentral end;
  EXPECT_FALSE(end.FindEndRecord(s));
}

TEST(EndCentral, Zip64LocatorSuppliesTheEffectiveValues) {
  ZipBuilder zip;
  zip.EndRecord().zip64 = true;
  zip.EndRecord().zip64TotalEntries = 2;
  zip.EndRecord().zip64ThisDisk = 0;
  MemoryStream s(TwoEntries(zip));
  TEndCentral end;
  ASSERT_TRUE(end.FindEndRecord(s));
  // The plain fields keep their escape values. Only the accessors ending in 64 or 32 look into the
  // ZIP64 record.
  EXPECT_EQ(end.TotalEntries, 0xFFFF);
  EXPECT_EQ(end.CentralOffset, 0xFFFFFFFFu);
  ASSERT_NE(end.Zip64Locator(), nullptr);
  EXPECT_EQ(end.Zip64Locator()->EndOffset, zip.LastLayout().zip64EndOffset);
  ASSERT_NE(end.Zip64End(), nullptr);
  EXPECT_EQ(end.TotalEntries64(), 2u);
  EXPECT_EQ(end.CentralOffset64(), zip.LastLayout().centralStart);
  EXPECT_EQ(end.ThisDisk32(), 0u);
  EXPECT_EQ(end.CentralStartDisk32(), 0u);
}

TEST(EndCentral, LocatorPointingPastTheEndReadsZeros) {
  ZipBuilder zip;
  zip.EndRecord().zip64 = true;
  zip.EndRecord().locatorOffsetField = 0xFFFFFFFFFFFFFF00ull;
  Bytes bytes = TwoEntries(zip);
  // No ZIP64 end record right before the locator either.
  bytes[zip.LastLayout().zip64EndOffset] = 'X';
  MemoryStream s(bytes);
  TEndCentral end;
  ASSERT_TRUE(end.FindEndRecord(s));
  // The record exists although nothing could be read for it. The effective values are therefore
  // its zeros and not the escapes in the plain fields.
  ASSERT_NE(end.Zip64End(), nullptr);
  EXPECT_EQ(end.TotalEntries64(), 0u);
  EXPECT_EQ(end.CentralOffset64(), 0u);
}

TEST(EndCentral, Zip64EndRecordRightBeforeTheLocatorWhenTheLocatorMissesIt) {
  // Bytes put in front of an archive without moving its offsets leave the
  // locator pointing short of the ZIP64 end record.
  ZipBuilder zip;
  zip.Prefix(Bytes(700, 0x90));
  zip.EndRecord().zip64 = true;
  Bytes bytes = TwoEntries(zip);
  // The offset field lies 8 bytes into the locator, after the signature and a 32-bit disk number.
  // Taking 700 off gives the offset the record had before the prefix was added.
  ziptest::Patch64(bytes, zip.LastLayout().locatorOffset + 8, zip.LastLayout().zip64EndOffset - 700);
  MemoryStream s(bytes);
  TEndCentral end;
  ASSERT_TRUE(end.FindEndRecord(s));
  EXPECT_EQ(end.TotalEntries64(), 2u);
  EXPECT_EQ(end.CentralSize64(), zip.LastLayout().centralSize);
  uint64_t place = 0;
  ASSERT_TRUE(end.DirectoryPlace(place));
  EXPECT_EQ(place, zip.LastLayout().centralStart);
}

// One object reads two archives in turn. If the first one's ZIP64 record stayed, the second's
// count of 0xFFFF would be taken as an escape and come out as 70000.
TEST(EndCentral, Zip64RecordsDoNotOutliveTheirArchive) {
  ZipBuilder big;
  big.EndRecord().zip64 = true;
  big.EndRecord().zip64TotalEntries = 70000;
  MemoryStream first(TwoEntries(big));
  TEndCentral end;
  ASSERT_TRUE(end.FindEndRecord(first));
  ASSERT_EQ(end.TotalEntries64(), 70000u);
  // An archive of exactly 65,535 entries written without ZIP64 records holds
  // the escape value as its plain count.
  ZipBuilder plain;
  plain.EndRecord().totalEntries = 0xFFFF;
  MemoryStream second(TwoEntries(plain));
  ASSERT_TRUE(end.FindEndRecord(second));
  EXPECT_EQ(end.TotalEntries64(), 0xFFFFu);
}

TEST(EndCentral, ClearKeepsTheZip64Records) {
  TEndCentral end;
  // 100000 does not fit the 16-bit count, so this call creates the ZIP64 record that has to
  // survive Clear.
  end.SetTotalEntries64(100000);
  end.ThisDisk = 3;
  end.CommentChanged = true;
  end.ArchiveComment = "x";
  end.Clear();
  EXPECT_EQ(end.ThisDisk, 0);
  EXPECT_EQ(end.TotalEntries, 0);
  EXPECT_TRUE(end.ArchiveComment.empty());
  EXPECT_FALSE(end.CommentChanged);
  ASSERT_NE(end.Zip64End(), nullptr);
  EXPECT_EQ(end.Zip64End()->TotalEntries, 100000u);
}

TEST(EndCentral, SettersApplyTheZip64Rule) {
  TEndCentral end;
  // 0xFFFE is the largest count the plain field can hold as a value. 0xFFFF already means "look in
  // the ZIP64 record", so setting it has to create one.
  end.SetTotalEntries64(0xFFFE);
  EXPECT_EQ(end.TotalEntries, 0xFFFE);
  EXPECT_EQ(end.Zip64End(), nullptr);
  end.SetTotalEntries64(0xFFFF);
  EXPECT_EQ(end.TotalEntries, 0xFFFF);
  EXPECT_EQ(end.TotalEntries64(), 0xFFFFu);
  ASSERT_NE(end.Zip64End(), nullptr);
  end.SetTotalEntries64(12);  // a small count also goes into the existing ZIP64 record
  EXPECT_EQ(end.TotalEntries, 12);
  EXPECT_EQ(end.Zip64End()->TotalEntries, 12u);

  // The same rule at 32 bits: 0xFFFFFFFE still fits, while 0xFFFFFFFF and above are read back
  // through the ZIP64 record.
  end.SetCentralOffset64(0xFFFFFFFEu);
  EXPECT_EQ(end.CentralOffset, 0xFFFFFFFEu);
  end.SetCentralOffset64(0xFFFFFFFFu);
  EXPECT_EQ(end.CentralOffset, 0xFFFFFFFFu);
  EXPECT_EQ(end.CentralOffset64(), 0xFFFFFFFFu);
  end.SetCentralOffset64(0x100000000ull);
  EXPECT_EQ(end.CentralOffset64(), 0x100000000ull);

  end.SetThisDisk32(0xFFFE);
  EXPECT_EQ(end.ThisDisk, 0xFFFE);
  end.SetThisDisk32(70000);
  EXPECT_EQ(end.ThisDisk, 0xFFFF);
  EXPECT_EQ(end.ThisDisk32(), 70000u);
}

}  // namespace
