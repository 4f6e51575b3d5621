/*
 * Runs a table of patterns and names through MatchesPattern and compares each result with the
 * expected one. A pattern must cover the whole name, letter case is ignored, and a star also
 * crosses backslashes.
 */
#include <gtest/gtest.h>

#include "zipextractor.h"

namespace {

struct Case {
  const char16_t* pattern;
  const char16_t* name;
  bool matches;
};

const Case kCases[] = {
    {u"*", u"", true},
    {u"*", u"anything\\at all", true},
    {u"*.TXT", u"readme.txt", true},
    {u"*.TXT", u"readme.txt.bak", false},
    {u"A*B", u"AB", true},
    {u"A*B", u"AXYB", true},
    {u"A*B", u"AXYBC", false},
    {u"A?B", u"AXB", true},
    {u"A?B", u"AB", false},
    {u"DOCS\\*", u"docs\\sub\\deep.txt", true},
    {u"DOCS\\*", u"doc\\x", false},
    {u"A<0-9>.LOG", u"A7.LOG", true},
    {u"A<0-9>.LOG", u"AB.LOG", false},
    {u"A<!0-9>.LOG", u"AB.LOG", true},
    {u"A<!0-9>.LOG", u"A7.LOG", false},
    {u"A<^0-9>.LOG", u"AB.LOG", true},
    {u"A<XYZ>", u"ay", true},
    {u"A<9-0>", u"A5", false},
    {u"*<0-9>.DAT", u"123.DAT", true},
    {u"*<0-9>.DAT", u".DAT", true},
    {u"*<0-9>.DAT", u"12A.DAT", false},
    {u"A*", u"A", true},
    {u"A**", u"A", true},
    {u"A*<0-9>", u"A", true},
    {u"*?", u"x", true},
    {u"*?", u"", false},
    {u"A", u"AB", false},
    {u"AB", u"A", false},
    {u"A<>", u"A>", false},
    {u"A<!>", u"AB", false},
    {u"A<B-", u"AB", false},
    {u"A<B", u"AB", false},
    {u"A<B->", u"AB", false},
    {u"A<", u"A", false},
    {u"*<>", u"", false},
    {u"X*<0-9>Y<", u"X1Y", false},
    {u"*A*A*A*A*A*A*A*A*B", u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
};

TEST(Wildcard, EachPatternMatchesOnlyTheNamesItDescribes) {
  for (const auto& c : kCases) {
    EXPECT_EQ(zipcomp::MatchesPattern(c.pattern, c.name), c.matches)
        << platform::WideToUtf8(c.pattern) << " vs " << platform::WideToUtf8(c.name);
  }
}

}  // namespace
