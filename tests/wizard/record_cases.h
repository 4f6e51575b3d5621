// Record files and the lines written into them, with the bytes the system's
// INI writer (WritePrivateProfileStringA, one call per line) leaves under
// Wine. The native tests hold the batched writer to these bytes; the Windows
// test checks the table itself against the system's writer and the writer's
// Windows side against both.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace record_cases {

// A byte string from a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the terminating NUL the compiler adds, hence N - 1; Bytes("") has N = 1 and gives an
  // empty string. Passing the length keeps inner NULs: built from the pointer alone, the UTF-16LE
  // case would stop after "\xff\xfe[", three bytes in. Literals in the table are split, as in
  // "\x00" "b", because a hex escape takes in every hex digit that follows; the pieces are joined
  // before N is deduced.
  return std::string(literal, N - 1);
}

// One call to the system's writer, or one TRecordWriter::Add. The three members share a type and
// are filled by position, so a swapped key and value would still compile. A null value would
// delete a key in the system's writer, but a std::string cannot be null: an empty value here
// writes "9=" and removes nothing.
struct TWrite {
  // Blanks around a section or key are dropped: " OCR ", " k ", "2" sets k in [OCR]. Leading
  // blanks of a value go too, so "  lead" is stored as "lead". Trailing ones stay in the file
  // until a later change rewrites it: "trail  " written last keeps its blanks, but loses them once
  // 3=x is added. The bytes are in the ANSI code page even when the file is not: with a UTF-8
  // mark, "\xe9t\xe9" is stored as "\xc3\xa9t\xc3\xa9".
  std::string section, key, value;  // ANSI, as the system's writer takes them
};

// One scenario: put initial in place, apply writes in order, compare the whole file with expected.
// The result must not depend on batching, since the native test runs each case it takes with a
// single flush at the end, a flush after every line, one near the middle and one after the first
// line. Entries are filled by position, so a new field or another order means editing the whole
// table.
struct TCase {
  // Shown in the failure trace to tell which entry broke. The pointer is stored as it is, so give
  // it a string literal.
  const char* name;
  // Nonzero for cases that depend on double-byte characters. In 936 "\x81]" is one character whose
  // second byte equals the closing bracket, and in 950 "\xa5\\" ends in a backslash byte; neither
  // byte may be taken for punctuation. A broken pair turns into a question mark: "j=\x81" followed
  // by "0" comes out as "j=?". The native test maps each byte to the character of the same number,
  // so it skips these cases.
  unsigned codePage;                   // 0: any code page that holds Latin-1 (1252 under Wine)
  // An absent file and an empty one are different inputs, std::nullopt and Bytes(""), though the
  // same writes give the same record from both. A leading byte order mark fixes the encoding of
  // the result: UTF-8, UTF-16LE and UTF-16BE files keep their mark and their encoding, including
  // for the added lines. Without a mark the bytes are read in the ANSI code page.
  std::optional<std::string> initial;  // none: the file does not exist
  // Order shows in the result. A new key goes to the end of its section and a new section to the
  // end of the file, so in NewRecord key 0, written after MenuDir, still lands in [OCR] ahead of
  // [MenuDir]. Each write also sees the file as the previous one left it: the value
  // "a\r\n[MenuDir]\r\nb" is read back as a section and a bare key, so the next write to MenuDir,
  // b fills that key in as "b=c".
  std::vector<TWrite> writes;
  // The complete file, byte for byte. A write that changes nothing leaves even odd spacing alone:
  // "[OCR]  " and " 1 = bin\\a.dll" survive when the values already match. One real change
  // rewrites everything, with CRLF line ends, no blank lines and no blanks around names and
  // values. Giving a bare key an empty value counts as a change, so "1" becomes "1="; a bare line
  // nobody writes to, such as "foo", stays without the sign.
  std::string expected;
};

// clang-format off
inline const std::vector<TCase>& Cases() {
  // Built once, on the first call. Names match without regard to case and keep the file's
  // spelling, so D1 updates "d1=5" to "d1=1234567". The first of several equal sections or keys is
  // the one changed; the later [OCR] keeps "1=b". A section name runs to the last bracket of its
  // line: "[a]b]c" becomes "[a]b]", and "[[OCR]]" is not OCR, so a new [OCR] is added. Of adjacent
  // lines with an empty key the first stays: "=b" after "=a" goes, while "=c" after "x=1" remains.
  static const std::vector<TCase> cases = {
    {"NewRecord", 0, std::nullopt,
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"EmptyFile", 0, Bytes(""),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"OnlyBlankLines", 0, Bytes(" \r\n\t\r\n\x1a"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"OlderRecordWithMoreKeysAndSections", 0, Bytes("[OCR]\r\n1=old.dll\r\nD1=99\r\n2=gone.txt\r\nD2=98\r\n4=x\\y.txt\r\nD4=-1\r\n0=C:\\Old\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\OldMenu\\\r\n[Other]\r\nkeep=me\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n2=gone.txt\r\nD2=98\r\n4=x\\y.txt\r\nD4=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n3=b.txt\r\nD3=-1\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n[Other]\r\nkeep=me\r\n")},
    {"SameValuesLeaveTheFileAlone", 0, Bytes("[OCR]  \r\n 1 = bin\\a.dll\r\n\r\nD1=1234567\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}},
     Bytes("[OCR]  \r\n 1 = bin\\a.dll\r\n\r\nD1=1234567\r\n")},
    {"SameValuesThenANewKey", 0, Bytes("[OCR]  \r\n 1 = bin\\a.dll\r\n\r\nD1=1234567\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n")},
    {"OddWhitespaceAndComments", 0, Bytes("  [ OCR ]  \n ; comment\n  1 =  old  \n\n\nfoo\n\t[MenuDir]\t\n1=x"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n; comment\r\n1=bin\\a.dll\r\nfoo\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"LfLineEnds", 0, Bytes("[OCR]\n1=a\n\n[Other]\nq=2"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[Other]\r\nq=2\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"CrLineEnds", 0, Bytes("[OCR]\r1=a\r2=b\r"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\n2=b\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"NoLineEndAtTheEnd", 0, Bytes("[OCR]\r\n1=a"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"EmptyValues", 0, Bytes("[OCR]\r\n1=\r\n3\r\nD3=\r\n"),
     {{"OCR", "1", ""}, {"OCR", "3", ""}, {"OCR", "D3", ""}, {"OCR", "9", ""}},
     Bytes("[OCR]\r\n1=\r\n3=\r\nD3=\r\n9=\r\n")},
    {"ValueOfBlanksOnly", 0, Bytes("[OCR]\r\n1=   \r\n"),
     {{"OCR", "1", ""}, {"OCR", "2", "   "}},
     Bytes("[OCR]\r\n1=\r\n2=\r\n")},
    {"NamesMatchWithoutCase", 0, Bytes("[ocr]\r\nd1=5\r\n[menudir]\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[ocr]\r\nd1=1234567\r\n1=bin\\a.dll\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[menudir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"FirstOfDuplicateSectionsAndKeys", 0, Bytes("[OCR]\r\n1=a\r\n[X]\r\n[OCR]\r\n1=b\r\nD1=q\r\n1=c\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[X]\r\n[OCR]\r\n1=b\r\nD1=q\r\n1=c\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"LinesBeforeTheFirstSection", 0, Bytes("top=1\r\nbare\r\n[]\r\nk=v\r\n[OCR]\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("top=1\r\nbare\r\nk=v\r\n[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"EmptyNamesInARow", 0, Bytes("[OCR]\r\n=a\r\n=b\r\nx=1\r\n=c\r\n[X]\r\n=d\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}},
     Bytes("[OCR]\r\n=a\r\nx=1\r\n=c\r\n1=bin\\a.dll\r\nD1=1234567\r\n[X]\r\n=d\r\n")},
    {"NulInTheFile", 0, Bytes("[OCR]\r\n1=a \x00" "b\r\n\x00x=1\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\n=1\r\nD1=1234567\r\n")},
    {"SectionNameToTheLastBracket", 0, Bytes("[\r\n[]]\r\n]\r\n[a]b]c\r\n[[OCR]]\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[\r\n[]]\r\n]\r\n[a]b]\r\n[[OCR]]\r\n[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"BracketInsideAValue", 0, Bytes("[OCR]\r\n1=[x]\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"ByteOrderMarkUtf8", 0, Bytes("\xef\xbb\xbf[OCR]\r\n1=\xc3\xa9\xff\r\n"),
     {{"OCR", "2", "\xe9t\xe9"}, {"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("\xef\xbb\xbf[OCR]\r\n1=bin\\a.dll\r\n2=\xc3\xa9t\xc3\xa9\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"ByteOrderMarkUtf16LE", 0, Bytes("\xff\xfe[\x00O\x00" "C\x00R\x00]\x00\r\x00\n\x00" "1\x00=\x00\xe9\x00\r\x00\n\x00"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}, {"OCR", "5", "\xe9"}},
     Bytes("\xff\xfe[\x00O\x00" "C\x00R\x00]\x00\r\x00\n\x00" "1\x00=\x00" "b\x00i\x00n\x00\\\x00" "a\x00.\x00" "d\x00l\x00l\x00\r\x00\n\x00" "D\x00" "1\x00=\x00" "1\x00" "2\x00" "3\x00" "4\x00" "5\x00" "6\x00" "7\x00\r\x00\n\x00" "3\x00=\x00" "b\x00.\x00t\x00x\x00t\x00\r\x00\n\x00" "D\x00" "3\x00=\x00-\x00" "1\x00\r\x00\n\x00" "0\x00=\x00" "C\x00:\x00\\\x00" "D\x00" "e\x00s\x00k\x00t\x00o\x00p\x00\\\x00T\x00o\x00l\x00v\x00" "a\x00n\x00" "e\x00 \x00O\x00" "C\x00R\x00.\x00l\x00n\x00k\x00\r\x00\n\x00" "D\x00" "0\x00=\x00" "0\x00\r\x00\n\x00" "5\x00=\x00\xe9\x00\r\x00\n\x00[\x00M\x00" "e\x00n\x00u\x00" "D\x00i\x00r\x00]\x00\r\x00\n\x00" "1\x00=\x00" "C\x00:\x00\\\x00M\x00" "e\x00n\x00u\x00\\\x00T\x00o\x00l\x00v\x00" "a\x00n\x00" "e\x00\\\x00\r\x00\n\x00")},
    {"ByteOrderMarkUtf16BE", 0, Bytes("\xfe\xff\x00[\x00O\x00" "C\x00R\x00]\x00\r\x00\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("\xfe\xff\x00[\x00O\x00" "C\x00R\x00]\x00\r\x00\n\x00" "1\x00=\x00" "b\x00i\x00n\x00\\\x00" "a\x00.\x00" "d\x00l\x00l\x00\r\x00\n\x00" "D\x00" "1\x00=\x00" "1\x00" "2\x00" "3\x00" "4\x00" "5\x00" "6\x00" "7\x00\r\x00\n\x00" "3\x00=\x00" "b\x00.\x00t\x00x\x00t\x00\r\x00\n\x00" "D\x00" "3\x00=\x00-\x00" "1\x00\r\x00\n\x00" "0\x00=\x00" "C\x00:\x00\\\x00" "D\x00" "e\x00s\x00k\x00t\x00o\x00p\x00\\\x00T\x00o\x00l\x00v\x00" "a\x00n\x00" "e\x00 \x00O\x00" "C\x00R\x00.\x00l\x00n\x00k\x00\r\x00\n\x00" "D\x00" "0\x00=\x00" "0\x00\r\x00\n\x00[\x00M\x00" "e\x00n\x00u\x00" "D\x00i\x00r\x00]\x00\r\x00\n\x00" "1\x00=\x00" "C\x00:\x00\\\x00M\x00" "e\x00n\x00u\x00\\\x00T\x00o\x00l\x00v\x00" "a\x00n\x00" "e\x00\\\x00\r\x00\n")},
    {"AnsiBytesOutsideAscii", 0, Bytes("[OCR]\r\n1=\x81\x8d\x8f\x90\x9d\xa0\xff\r\n"),
     {{"OCR", "2", "\xe9\xa0x\xa0"}, {"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\n2=\xe9\xa0x\xa0\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"ValueWithLeadingAndTrailingBlanks", 0, std::nullopt,
     {{"OCR", "1", "  lead"}, {"OCR", "2", "trail  "}, {"OCR", "2", "trail"}, {"OCR", "3", "x"}},
     Bytes("[OCR]\r\n1=lead\r\n2=trail\r\n3=x\r\n")},
    {"TrailingBlanksLastWritten", 0, std::nullopt,
     {{"OCR", "1", "a"}, {"OCR", "2", "trail  "}},
     Bytes("[OCR]\r\n1=a\r\n2=trail  \r\n")},
    {"TrailingBlanksThenSameValue", 0, std::nullopt,
     {{"OCR", "2", "trail  "}, {"OCR", "2", "trail"}},
     Bytes("[OCR]\r\n2=trail  \r\n")},
    {"LineBreakInAValue", 0, std::nullopt,
     {{"OCR", "1", "a\r\n[MenuDir]\r\nb"}, {"MenuDir", "b", "c"}, {"OCR", "2", "x"}},
     Bytes("[OCR]\r\n1=a\r\n2=x\r\n[MenuDir]\r\nb=c\r\n")},
    {"KeyAndSectionWithBlanks", 0, Bytes("[OCR]\r\nk=1\r\n"),
     {{" OCR ", " k ", "2"}, {"OCR", " n ", "3"}, {" T ", " k ", " 2 "}, {"T", "k", "4"}, {"OCR", "n", "5"}},
     Bytes("[OCR]\r\nk=2\r\nn=5\r\n[T]\r\nk=4\r\n")},
    {"EmptyKeyName", 0, Bytes("[OCR]\r\n=a\r\n"),
     {{"OCR", "", "1"}, {"OCR", "q", "2"}, {"MenuDir", "", "3"}, {"MenuDir", "", "4"}},
     Bytes("[OCR]\r\n=1\r\nq=2\r\n[MenuDir]\r\n=4\r\n")},
    {"KeyWithoutValueGetsOne", 0, Bytes("[OCR]  \r\n1\r\n"),
     {{"OCR", "1", ""}},
     Bytes("[OCR]\r\n1=\r\n")},
    {"CtrlZAtTheEnd", 0, Bytes("[OCR]\r\n1=a\r\n\x1a"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"GbkBracketAsSecondByte", 936, Bytes("[S\x81]]\r\nk=\x81]\r\n"),
     {{"S\x81]", "z", "1"}, {"OCR", "1", "\xd6\xd0\xce\xc4\\\x81].txt"}},
     Bytes("[S\x81]]\r\nk=\x81]\r\nz=1\r\n[OCR]\r\n1=\xd6\xd0\xce\xc4\\\x81].txt\r\n")},
    {"GbkIdeographicSpaceIsText", 936, Bytes("[OCR\xa1\xa1]\r\n\xa1\xa1k=\xa1\xa1v\xa1\xa1\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR\xa1\xa1]\r\n\xa1\xa1k=\xa1\xa1v\xa1\xa1\r\n[OCR]\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"GbkInvalidBytes", 936, Bytes("[OCR]\r\nk=\x80\xff\x81\r\nj=\x81" "0\r\n"),
     {{"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\nk=\x80\xff?\r\nj=?\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
    {"Big5Record", 950, std::nullopt,
     {{"OCR", "2", "\xa4\xa4\xa4\xe5\\\xa5\\.txt"}, {"OCR", "1", "bin\\a.dll"}, {"OCR", "D1", "1234567"}, {"OCR", "3", "b.txt"}, {"OCR", "D3", "-1"}, {"MenuDir", "1", "C:\\Menu\\Tolvane\\"}, {"OCR", "0", "C:\\Desktop\\Tolvane OCR.lnk"}, {"OCR", "D0", "0"}},
     Bytes("[OCR]\r\n2=\xa4\xa4\xa4\xe5\\\xa5\\.txt\r\n1=bin\\a.dll\r\nD1=1234567\r\n3=b.txt\r\nD3=-1\r\n0=C:\\Desktop\\Tolvane OCR.lnk\r\nD0=0\r\n[MenuDir]\r\n1=C:\\Menu\\Tolvane\\\r\n")},
  };
  // The table lives until the program ends, so callers may keep references to entries and their
  // names. It is const and shared by every caller: copy a case before altering it.
  return cases;
}
// clang-format on

}  // namespace record_cases
