// The long-name buffered file stream: how the 8,192-byte buffer turns the
// callers' reads and writes into transfers of the inner stream, and the
// open modes on real files.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "../../../zip/src/base/streams.h"
#include "memory_stream.h"
#include "temp_dir.h"
#include "zipextractor.h"

namespace {

using zipcomp::SeekOrigin;
using zipcomp::TLFNFileStream;
using zipcomp::TS_BufferStream;
using ziptest::MemoryStream;

constexpr int kBuffer = 8192;

// Multiplying by 7 alone repeats every 256 bytes, so all 8192-byte blocks would look alike and a
// misplaced one would go unnoticed. The slow term i / 251 sets them apart: byte 0 is 0, byte 8192
// is 32. A shorter pattern is always the beginning of a longer one, which the tests use to compare
// partial transfers.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

// A buffered stream that counts what a flush-on-close asks of the system.
class CountingBuffer : public TS_BufferStream {
 public:
  // The stream keeps working on the caller's inner stream, so inner has to be declared first and
  // outlive it.
  CountingBuffer(MemoryStream& inner, bool flushOnClose) : TS_BufferStream(inner, kBuffer) {
    SetFlushOnClose(flushOnClose);
  }
  int forced = 0;

 protected:
  // Counts instead of flushing. A call made from the base destructor would no longer reach this
  // override, so tests must call Close and read the count while the object is alive.
  void ForceToDisk() override { ++forced; }
};

TEST(BufferedStream, WholeBuffersGoOutAtOnce) {
  MemoryStream inner;
  TS_BufferStream s(inner, kBuffer);
  const auto data = Pattern(32768);
  EXPECT_EQ(s.Write(data.data(), 32768), 32768);
  // Four writes of the buffer, the fourth already done before the close.
  EXPECT_EQ(inner.writeSizes, (std::vector<int64_t>{kBuffer, kBuffer, kBuffer, kBuffer}));
  // The buffer is empty by now, so closing must not add a write of zero bytes.
  s.Close();
  EXPECT_EQ(inner.writes, 4);
  EXPECT_EQ(inner.data, data);
}

TEST(BufferedStream, RemainderGoesOutWhenTheStreamEnds) {
  MemoryStream inner;
  {
    // The block ends the stream without a Close, which leaves the last 100 bytes to the
    // destructor.
    TS_BufferStream s(inner, kBuffer);
    const auto data = Pattern(100);
    EXPECT_EQ(s.Write(data.data(), 100), 100);
    EXPECT_EQ(inner.writes, 0);
  }
  EXPECT_EQ(inner.writeSizes, std::vector<int64_t>{100});
  EXPECT_EQ(inner.data, Pattern(100));
}

TEST(BufferedStream, SeekingToTheCurrentPositionKeepsTheBuffer) {
  MemoryStream inner;
  TS_BufferStream s(inner, kBuffer);
  const auto data = Pattern(200);
  s.Write(data.data(), 100);
  // The logical position includes the 100 bytes still waiting, so both seeks lead to where the
  // stream already is and must not force a write.
  EXPECT_EQ(s.Seek(0, SeekOrigin::Current), 100);
  EXPECT_EQ(s.Seek(100, SeekOrigin::Begin), 100);
  s.Write(data.data() + 100, 100);
  EXPECT_EQ(inner.writes, 0);
  s.Close();
  EXPECT_EQ(inner.writeSizes, std::vector<int64_t>{200});
  EXPECT_EQ(inner.data, data);
}

TEST(BufferedStream, SeekingElsewhereWritesThePendingBytesFirst) {
  MemoryStream inner(std::vector<uint8_t>(50, 0xEE));
  TS_BufferStream s(inner, kBuffer);
  const uint8_t abc[3] = {'a', 'b', 'c'};
  s.Write(abc, 3);
  // The waiting bytes belong at 0 to 2. If the inner stream moved first, they would land at 10.
  EXPECT_EQ(s.Seek(10, SeekOrigin::Begin), 10);
  EXPECT_EQ(inner.writeSizes, std::vector<int64_t>{3});
  s.Write(abc, 3);
  s.Close();
  EXPECT_EQ(inner.data[0], 'a');
  EXPECT_EQ(inner.data[10], 'a');
  EXPECT_EQ(inner.data[12], 'c');
  // The second write covers 10 to 12 only, so the old byte after it has to survive.
  EXPECT_EQ(inner.data[13], 0xEE);
}

TEST(BufferedStream, SmallReadsFillTheBufferInWholePieces) {
  const auto data = Pattern(20000);
  MemoryStream inner(data);
  TS_BufferStream s(inner, kBuffer);
  std::vector<uint8_t> got;
  uint8_t piece[46];
  for (;;) {
    const int64_t n = s.Read(piece, sizeof(piece));
    got.insert(got.end(), piece, piece + n);
    // 20000 is 434 pieces of 46 and 36 bytes more, so the last piece comes back short and ends the
    // loop. Pieces also cross the buffer's edge: 178 of them make 8188, and the next takes 4 bytes
    // from the old filling and 42 from the new one.
    if (n < static_cast<int64_t>(sizeof(piece))) break;
  }
  EXPECT_EQ(got, data);
  // 8192 + 8192 + 3616, and one read that found the end.
  EXPECT_EQ(inner.reads, 4);
}

TEST(BufferedStream, LogicalPositionCountsBufferedBytes) {
  const auto data = Pattern(10000);
  MemoryStream inner(data);
  TS_BufferStream s(inner, kBuffer);
  uint8_t piece[30];
  s.Read(piece, 30);
  EXPECT_EQ(s.Position(), 30);
  EXPECT_EQ(inner.position, kBuffer);
  // Writing after reading goes where the reader stood.
  const uint8_t x[2] = {'X', 'Y'};
  // The inner stream has read ahead to 8192, so it must be moved back to 30 before these bytes go
  // out.
  s.Write(x, 2);
  EXPECT_EQ(s.Position(), 32);
  s.Close();
  EXPECT_EQ(inner.data[30], 'X');
  EXPECT_EQ(inner.data[31], 'Y');
  EXPECT_EQ(inner.data[32], data[32]);
}

TEST(BufferedStream, ReadingAfterWritingSeesTheWrittenBytes) {
  MemoryStream inner(Pattern(100));
  TS_BufferStream s(inner, kBuffer);
  const uint8_t x[4] = {1, 2, 3, 4};
  s.Write(x, 4);
  uint8_t next[4];
  // The four written bytes have to go out before the buffer is filled for reading, and the read
  // continues at byte 4.
  EXPECT_EQ(s.Read(next, 4), 4);
  EXPECT_EQ(std::vector<uint8_t>(next, next + 4), std::vector<uint8_t>(inner.data.begin() + 4, inner.data.begin() + 8));
  EXPECT_EQ(inner.writeSizes, std::vector<int64_t>{4});
  EXPECT_EQ(s.Seek(0, SeekOrigin::Begin), 0);
  uint8_t first[4];
  s.Read(first, 4);
  EXPECT_EQ(std::vector<uint8_t>(first, first + 4), std::vector<uint8_t>(x, x + 4));
}

TEST(BufferedStream, EndIsTheLargerOfFileSizeAndLogicalPosition) {
  MemoryStream inner(Pattern(10));
  TS_BufferStream s(inner, kBuffer);
  s.Seek(0, SeekOrigin::End);
  const auto more = Pattern(40);
  s.Write(more.data(), 40);
  // The file still has 10 bytes and 40 wait in the buffer, so the size must count them. The seek
  // from the end below starts at 50 as well and gives 45.
  EXPECT_EQ(s.Size(), 50);
  EXPECT_EQ(s.Position(), 50);
  EXPECT_EQ(s.Seek(-5, SeekOrigin::End), 45);
}

TEST(BufferedStream, ReadPastTheEndDeliversWhatIsThere) {
  MemoryStream inner(Pattern(10));
  TS_BufferStream s(inner, kBuffer);
  uint8_t buf[64];
  EXPECT_EQ(s.Read(buf, 64), 10);
  EXPECT_EQ(s.Read(buf, 64), 0);
}

TEST(BufferedStream, ShortWriteOutIsReported) {
  MemoryStream inner;
  // Less than one buffer, so already the first transfer falls short.
  inner.writeLimit = 5000;
  TS_BufferStream s(inner, kBuffer);
  const auto data = Pattern(20000);
  EXPECT_LT(s.Write(data.data(), 20000), 20000);
}

TEST(BufferedStream, ShortWriteOutAtTheEndRaisesCantWrite) {
  MemoryStream inner;
  inner.writeLimit = 50;
  TS_BufferStream s(inner, kBuffer);
  const auto data = Pattern(100);
  // All 100 bytes are reported as written because they only went into the buffer. The failure
  // first shows at Close, which has no count to return and so has to throw.
  EXPECT_EQ(s.Write(data.data(), 100), 100);
  try {
    s.Close();
    FAIL() << "no exception";
  } catch (const zipcomp::ECantWriteUCF& e) {
    EXPECT_STREQ(e.what(), "Cant write uncompressed file");
  }
}

// With direct transfers, large reads and writes skip the buffer while
// nothing is buffered; what the caller sees (bytes, positions, short
// writes) is what the buffered stream shows.
TEST(BufferedStream, DirectTransfersSkipTheBufferOnlyWhenItIsEmpty) {
  const auto data = Pattern(50000);
  struct Case {
    const char* name;
    std::vector<int64_t> reads;  // sizes asked for, in order
    // Sizes asked of the inner stream, not delivered: with 50000 bytes of data, the last row asks
    // for 60000, then for the missing 10000. From half a buffer (4096) up a read goes direct; 4095
    // does not, and two of those fit in one filling.
    std::vector<int64_t> innerReads;
  };
  const Case cases[] = {
      // 100 buffered: the buffer's 8092 others are handed out first.
      {"small then large", {100, 20000, 4096, 100}, {kBuffer, 20000 - 8092, 4096, kBuffer}},
      {"large from the start", {16384, 3000}, {16384, kBuffer}},
      {"below half the buffer", {4095, 4095}, {kBuffer}},
      {"past the end", {60000, 10}, {60000, 10000, kBuffer}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream inner(data);
    TS_BufferStream s(inner, kBuffer);
    s.SetDirectTransfers(true);
    std::vector<uint8_t> got;
    for (int64_t n : c.reads) {
      std::vector<uint8_t> piece(static_cast<size_t>(n));
      const int64_t r = s.Read(piece.data(), n);
      got.insert(got.end(), piece.begin(), piece.begin() + r);
      EXPECT_EQ(s.Position(), static_cast<int64_t>(got.size()));
    }
    EXPECT_EQ(got, std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(got.size())));
    EXPECT_EQ(inner.readSizes, c.innerReads);
  }
  // Writes: a whole buffer and more goes out at once; a partly filled
  // buffer is filled first as without direct transfers.
  MemoryStream inner;
  {
    TS_BufferStream s(inner, kBuffer);
    s.SetDirectTransfers(true);
    EXPECT_EQ(s.Write(data.data(), 20000), 20000);
    EXPECT_EQ(s.Write(data.data() + 20000, 100), 100);
    // 8092 of these bytes fill the buffer behind the 100 waiting ones and send it out whole; the
    // other 908 wait for Close.
    EXPECT_EQ(s.Write(data.data() + 20100, 9000), 9000);
    EXPECT_EQ(s.Position(), 29100);
    s.Close();
  }
  EXPECT_EQ(inner.writeSizes, (std::vector<int64_t>{20000, kBuffer, 9100 - kBuffer}));
  EXPECT_EQ(inner.data, std::vector<uint8_t>(data.begin(), data.begin() + 29100));
  // A short direct write is reported as short.
  MemoryStream limited;
  limited.writeLimit = 5000;
  TS_BufferStream s(limited, kBuffer);
  s.SetDirectTransfers(true);
  EXPECT_EQ(s.Write(data.data(), 20000), 5000);
}

TEST(BufferedStream, FlushOnCloseOnlyAfterWriting) {
  struct Case {
    const char* name;
    bool flag;
    bool write;
    int forced;
  } cases[] = {
      {"flag and written", true, true, 1},
      {"flag, nothing written", true, false, 0},
      {"no flag", false, true, 0},
  };
  for (const auto& c : cases) {
    MemoryStream inner;
    CountingBuffer s(inner, c.flag);
    // Without this write there is nothing to force out, and the flag alone must not cost a flush.
    if (c.write) s.Write("x", 1);
    s.Close();
    EXPECT_EQ(s.forced, c.forced) << c.name;
  }
}

TEST(BufferedStream, SetSizeGoesToTheFileAndLeavesTheBuffer) {
  MemoryStream inner;
  TS_BufferStream s(inner, kBuffer);
  ASSERT_TRUE(s.SetSize(1000));
  EXPECT_EQ(inner.data.size(), 1000u);
  // The file grows, but the stream stays at 0 and the write below still only reaches the buffer.
  EXPECT_EQ(s.Position(), 0);
  const auto data = Pattern(10);
  s.Write(data.data(), 10);
  EXPECT_EQ(inner.writes, 0);
}

// ------------------------------------------------------------ files by wide name

struct NamedCase {
  const char* label;
  const char* utf8Name;
};

// The names are UTF-8 bytes written as escapes, so they don't depend on the source file's
// encoding. The emoji takes two UTF-16 units, which also tests names with surrogate pairs.
const NamedCase kNames[] = {
    {"ascii", "plain.bin"},
    {"chinese", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAA\x94\xE6\xA1\x88.bin"},
    {"greek and emoji", "\xCE\xB1\xCE\xB2\xCE\xB3-\xF0\x9F\x98\x80.bin"},
};

TEST(LFNFileStream, NamesOutsideTheCodePageWorkInEveryMode) {
  ziptest::TempDir dir;
  for (const auto& c : kNames) {
    const auto path = ziptest::ComponentPath(dir / c.utf8Name);
    const auto data = Pattern(12345);
    {
      TLFNFileStream out(path, platform::kModeCreate, false);
      EXPECT_EQ(out.Write(data.data(), static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size())) << c.label;
      out.Close();
    }
    // The low hex digit is the access part and the next one the sharing part, so these are two
    // access values with three kinds of sharing.
    for (uint16_t mode : {uint16_t{0x20}, uint16_t{0x40}, uint16_t{0x02}}) {
      TLFNFileStream in(path, mode, false);
      std::vector<uint8_t> back(data.size());
      EXPECT_EQ(in.Read(back.data(), static_cast<int64_t>(back.size())), static_cast<int64_t>(back.size()))
          << c.label << " mode " << mode;
      EXPECT_EQ(back, data) << c.label << " mode " << mode;
    }
    {
      TLFNFileStream patch(path, platform::kModeWriteShareAll, false);
      patch.Write("Z", 1);
      patch.Close();
    }
    EXPECT_EQ(ziptest::ReadFileBytes(dir / c.utf8Name).at(0), 'Z') << c.label;
  }
}

TEST(LFNFileStream, FlushWishNeedsWriteAccess) {
  ziptest::TempDir dir;
  const auto path = ziptest::ComponentPath(dir / "f.bin");
  // The order matters: the first row creates the file that the read and write rows open.
  struct Case {
    const char* label;
    uint16_t mode;
    bool wish;
    bool flushes;
  } cases[] = {
      {"create with the wish", platform::kModeCreate, true, true},
      {"read with the wish", platform::kModeReadShareRead, true, false},
      {"write with the wish", platform::kModeWriteShareAll, true, true},
      {"create without the wish", platform::kModeCreate, false, false},
  };
  // One stream at a time: the share modes are real where the system has them.
  for (const auto& c : cases) {
    TLFNFileStream s(path, c.mode, c.wish);
    EXPECT_EQ(s.FlushOnClose(), c.flushes) << c.label;
  }
}

TEST(LFNFileStream, RefusedOpensRaiseAndMakeNoStream) {
  ziptest::TempDir dir;
  // The file exists, so the last two rows can only be refused for their mode.
  const auto existing = ziptest::ComponentPath(dir.Write("there.bin", Pattern(4)));
  struct Case {
    const char* label;
    platform::WideString path;
    uint16_t mode;
  } cases[] = {
      {"missing file", ziptest::ComponentPath(dir / "missing.bin"), 0x20},
      {"access part 3", existing, 0x23},
      {"sharing part 5", existing, 0x50},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(TLFNFileStream(c.path, c.mode, false), platform::Exception) << c.label;
  }
}

// A buffer changed in the middle of reading: the bytes come on from the
// logical position, whatever was read ahead, and the new size decides the
// transfers from then on. Refused while bytes wait to be written.
TEST(BufferedStream, BufferResizedWhileReading) {
  struct Case {
    const char* name;
    // Zero must cause no transfer at all; kBuffer leaves the buffer fully used up, with nothing
    // read ahead to give back.
    int64_t readBefore;  // bytes read before the change
    int32_t newSize;
  } cases[] = {
      {"larger, mid-buffer", 100, 65536},
      {"smaller, mid-buffer", 100, 4096},
      {"larger, before any read", 0, 65536},
      {"larger, at a buffer's end", kBuffer, 65536},
  };
  const auto data = Pattern(20000);
  for (const auto& c : cases) {
    MemoryStream inner(data);
    TS_BufferStream s(inner, kBuffer);
    std::vector<uint8_t> got(static_cast<size_t>(c.readBefore));
    ASSERT_EQ(s.Read(got.data(), c.readBefore), c.readBefore) << c.name;
    ASSERT_TRUE(s.SetBufferSize(c.newSize)) << c.name;
    EXPECT_EQ(s.BufferSize(), c.newSize) << c.name;
    EXPECT_EQ(s.Position(), c.readBefore) << c.name;
    uint8_t piece[46];
    for (;;) {
      const int64_t n = s.Read(piece, sizeof(piece));
      got.insert(got.end(), piece, piece + n);
      if (n < static_cast<int64_t>(sizeof(piece))) break;
    }
    EXPECT_EQ(got, data) << c.name;
    // One transfer before the change when anything was read; after it,
    // whole new buffers from the logical position, and one that finds the end.
    const int before = c.readBefore > 0 ? 1 : 0;
    const int64_t rest = static_cast<int64_t>(data.size()) - c.readBefore;
    // With 100 bytes read and a new size of 4096, 19900 remain: 5 transfers, one more that finds
    // the end, and the one from before the change make 7.
    const int after = static_cast<int>((rest + c.newSize - 1) / c.newSize) + 1;
    EXPECT_EQ(inner.reads, before + after) << c.name;
  }
  MemoryStream inner;
  TS_BufferStream w(inner, kBuffer);
  const uint8_t x[3] = {1, 2, 3};
  w.Write(x, 3);
  // Refusing keeps the three waiting bytes: the old size stays in force and Close still writes
  // them.
  EXPECT_FALSE(w.SetBufferSize(65536));
  EXPECT_EQ(w.BufferSize(), kBuffer);
  w.Close();
  EXPECT_EQ(inner.data, std::vector<uint8_t>(x, x + 3));
}

}  // namespace
