#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "base/text.h"

namespace ech35 {
namespace {

TEST(TextTypes, StringCutsAndPads) {
  String<5> s = "abcdefg";
  EXPECT_EQ(s.view(), "abcde");
  s = "ab";
  EXPECT_EQ(s.view(), "ab   ");
  EXPECT_EQ(s.trimmed(), "ab");
  EXPECT_TRUE(s == "ab");
  EXPECT_TRUE(s == "ab      ");
  EXPECT_FALSE(s == " ab");
}

TEST(TextTypes, CStringHoldsOneLessThanItsSize) {
  CString<4> c = "abcdef";
  EXPECT_EQ(c.view(), "abc");
  c = std::string_view("a\0b", 3);
  EXPECT_EQ(c.view(), "a");
}

TEST(TextTypes, ComparisonIgnoresTrailingBlanksOnly) {
  EXPECT_TRUE(same_text("1", "1  "));
  EXPECT_FALSE(same_text(" 1", "1"));
  EXPECT_FALSE(same_text("a", "A"));
  EXPECT_LT(compare_text("A", "B"), 0);
  EXPECT_LT(compare_text("AB", "ABC"), 0);
  EXPECT_EQ(compare_text("AB ", "AB"), 0);
}

TEST(Cp1252, RoundTripsEveryByte) {
  std::string all;
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(from_utf8(to_utf8(all)), all);
}

TEST(Cp1252, UnmappableBecomesQuestionMark) {
  EXPECT_EQ(from_utf8("Se\xC3\xB1or \xE2\x82\xAC \xE4\xB8\xAD!"), "Se\xF1or \x80 ?!");
  EXPECT_EQ(from_utf8("a\xFFz"), "a?z");
}

}  // namespace
}  // namespace ech35
