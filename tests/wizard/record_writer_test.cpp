// The batched install record against the bytes of the system's INI writer
// (record_cases.h), in every way a run may cut its lines into batches, and
// the batching itself: when it reads and writes the file.
#include "wizard/record_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_cases.h"

namespace {

using wizard::TIniCodec;
using wizard::TRecordFileOps;
using wizard::TRecordWriter;
using wizard::WideString;

// Code page 1252 as far as the table goes: every byte stands for the
// character of the same number, and back.
WideString Latin1ToWide(const std::string& bytes) {
  WideString text;
  for (unsigned char c : bytes) text.push_back(c);
  return text;
}
std::string WideToLatin1(const WideString& text) {
  std::string bytes;
  for (char16_t c : text) bytes.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return bytes;
}
// UTF-8 of the basic plane; a byte that starts no sequence reads as U+FFFD,
// as the system reads it.
WideString Utf8ToWide(const std::string& bytes) {
  WideString text;
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    auto next = [&](size_t k) { return i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u; };
    if (c < 0x80) {
      text.push_back(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && (next(1) & 0xC0) == 0x80) {
      text.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (next(1) & 0x3F)));
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && (next(1) & 0xC0) == 0x80 && (next(2) & 0xC0) == 0x80) {
      text.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((next(1) & 0x3F) << 6) | (next(2) & 0x3F)));
      i += 3;
    } else {
      text.push_back(0xFFFD);
      i += 1;
    }
  }
  return text;
}
std::string WideToUtf8(const WideString& text) {
  std::string bytes;
  for (char16_t c : text) {
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return bytes;
}

TIniCodec TestCodec() { return {Latin1ToWide, WideToLatin1, Utf8ToWide, WideToUtf8}; }

// A record file in memory that counts its reads and writes.
struct TMemoryFile {
  std::optional<std::string> bytes;
  bool failReads = false;
  int reads = 0, writes = 0;

  TRecordFileOps Ops() {
    TRecordFileOps ops;
    ops.read = [this](std::string& out) {
      ++reads;
      if (failReads) return TRecordFileOps::TRead::Failed;
      if (!bytes) return TRecordFileOps::TRead::Absent;
      out = *bytes;
      return TRecordFileOps::TRead::Read;
    };
    ops.write = [this](const std::string& in) {
      ++writes;
      bytes = in;
      return true;
    };
    return ops;
  }
};

struct TClock {
  int64_t now = 1000;
  std::function<int64_t()> Function() {
    return [this] { return now; };
  }
};

// The file after the case's writes, flushed after each write whose index is
// in `cuts` and at the end.
std::optional<std::string> Written(const record_cases::TCase& c, const std::vector<size_t>& cuts) {
  TMemoryFile file;
  file.bytes = c.initial;
  TClock clock;
  TRecordWriter writer(file.Ops(), TestCodec(), clock.Function());
  for (size_t i = 0; i < c.writes.size(); ++i) {
    writer.Add(c.writes[i].section, c.writes[i].key, c.writes[i].value);
    for (size_t cut : cuts) {
      if (cut == i) writer.Flush();
    }
  }
  writer.Flush();
  return file.bytes;
}

TEST(RecordWriter, LeavesTheBytesOfTheSystemWriterHoweverTheLinesAreBatched) {
  for (const record_cases::TCase& c : record_cases::Cases()) {
    if (c.codePage != 0) continue;  // the other code pages are tried under Wine
    SCOPED_TRACE(c.name);
    std::vector<size_t> everyLine;
    for (size_t i = 0; i < c.writes.size(); ++i) everyLine.push_back(i);
    const std::vector<std::vector<size_t>> batchings = {{}, everyLine, {c.writes.size() / 2}, {0}};
    for (const std::vector<size_t>& cuts : batchings) {
      const std::optional<std::string> written = Written(c, cuts);
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(*written, c.expected) << "batches cut after " << cuts.size() << " lines";
    }
  }
}

TEST(RecordWriter, WritesWhenTheOldestLineHasWaitedAQuarterSecond) {
  TMemoryFile file;
  TClock clock;
  TRecordWriter writer(file.Ops(), TestCodec(), clock.Function());
  writer.FlushIfDue();
  EXPECT_EQ(file.reads + file.writes, 0) << "nothing pending, nothing touched";

  writer.Add("OCR", "1", "a.txt");
  clock.now += 200;
  writer.Add("OCR", "D1", "1");
  clock.now += wizard::kRecordBatchMs - 201;
  writer.FlushIfDue();
  EXPECT_EQ(file.writes, 0);
  clock.now += 1;
  writer.FlushIfDue();
  EXPECT_EQ(file.reads, 1);
  EXPECT_EQ(file.writes, 1);
  EXPECT_EQ(writer.Pending(), 0u);
  EXPECT_EQ(file.bytes, "[OCR]\r\n1=a.txt\r\nD1=1\r\n");

  // The next batch's clock starts with its own first line.
  clock.now += 10 * wizard::kRecordBatchMs;
  writer.Add("OCR", "2", "b.txt");
  writer.FlushIfDue();
  EXPECT_EQ(file.writes, 1);
  writer.Flush();  // the end of a phase does not wait
  EXPECT_EQ(file.reads, 2);
  EXPECT_EQ(file.writes, 2);
  EXPECT_EQ(file.bytes, "[OCR]\r\n1=a.txt\r\nD1=1\r\n2=b.txt\r\n");
}

TEST(RecordWriter, ABatchThatChangesNothingIsNotWritten) {
  TMemoryFile file;
  file.bytes = "[OCR]\r\n 1 = a.txt \r\n";
  TClock clock;
  TRecordWriter writer(file.Ops(), TestCodec(), clock.Function());
  writer.Add("OCR", "1", "a.txt");
  writer.Flush();
  EXPECT_EQ(file.reads, 1);
  EXPECT_EQ(file.writes, 0);
  EXPECT_EQ(file.bytes, "[OCR]\r\n 1 = a.txt \r\n");
}

TEST(RecordWriter, ABatchThatCannotBeReadIsLostAndTheNextOneWritten) {
  TMemoryFile file;
  file.bytes = "[OCR]\r\n1=old\r\n";
  file.failReads = true;
  TClock clock;
  TRecordWriter writer(file.Ops(), TestCodec(), clock.Function());
  writer.Add("OCR", "1", "a.txt");
  writer.Flush();
  EXPECT_EQ(file.writes, 0);
  EXPECT_EQ(writer.Pending(), 0u);
  file.failReads = false;
  writer.Add("OCR", "2", "b.txt");
  writer.Flush();
  EXPECT_EQ(file.bytes, "[OCR]\r\n1=old\r\n2=b.txt\r\n");
}

TEST(RecordWriter, ThousandsOfFilesInOneReadAndOneWrite) {
  // A reinstallation over an older record of every other file: the keys
  // already there are replaced in place, the others appended.
  std::string older = "[OCR]\r\n";
  for (int n = 2; n <= 1000; n += 2) older += std::to_string(n) + "=old\\" + std::to_string(n) + "\r\n";
  older += "[MenuDir]\r\n1=C:\\Menu\\\r\n";

  TMemoryFile batched, single;
  batched.bytes = single.bytes = older;
  TClock clock;
  TRecordWriter all(batched.Ops(), TestCodec(), clock.Function());
  TRecordWriter each(single.Ops(), TestCodec(), clock.Function());
  for (int n = 1; n <= 1000; ++n) {
    const std::string value = "dir\\file" + std::to_string(n) + ".txt";
    all.Add("OCR", std::to_string(n), value);
    each.Add("OCR", std::to_string(n), value);
    each.Flush();
  }
  all.Flush();
  EXPECT_EQ(batched.reads, 1);
  EXPECT_EQ(batched.writes, 1);
  EXPECT_EQ(single.writes, 1000);
  EXPECT_EQ(batched.bytes, single.bytes);
  EXPECT_EQ(batched.bytes->substr(0, 41), "[OCR]\r\n2=dir\\file2.txt\r\n4=dir\\file4.txt\r\n");
}

}  // namespace
