// The payload's password as the program stores it, scrambled, and as it
// unscrambles.
#include <gtest/gtest.h>

#include <string>

#include "wizard/archive_password_expected.h"
#include "wizard/password.h"

namespace {

TEST(UnscrambleText, AddsHalfTheByteRange) {
  const std::string stored("\x00\x7F\x80\xFF\xC1", 5);
  EXPECT_EQ(wizard::UnscrambleText(stored), std::string("\x80\xFF\x00\x7F\x41", 5));
  EXPECT_EQ(wizard::UnscrambleText(""), "");
  EXPECT_EQ(wizard::ScrambleText("A"), "\xC1");
}

TEST(StoredArchivePassword, UnscramblesToTheConfiguredPassword) {
  const std::string stored = wizard::StoredArchivePassword();
  const std::string expected(wizard_tests::kExpectedArchivePassword, sizeof wizard_tests::kExpectedArchivePassword);
  ASSERT_EQ(stored.size(), 6u);
  EXPECT_EQ(wizard::UnscrambleText(stored), expected);
  for (size_t i = 0; i < stored.size(); ++i) EXPECT_NE(stored[i], expected[i]);
}

}  // namespace
