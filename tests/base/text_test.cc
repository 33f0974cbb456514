#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

TEST(Cp1252, ToUtf8WhateverTheTextStartsWith) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"SELECT * FROM PRO", "SELECT * FROM PRO"},
      {"Se\xF1or \x80", "Se\xC3\xB1or \xE2\x82\xAC"},
      {"\xD1" "and\xFA", "\xC3\x91" "and\xC3\xBA"},
      {"abc\x9F", "abc\xC5\xB8"},
  };
  for (const auto& [cp1252, utf8] : cases) EXPECT_EQ(to_utf8(cp1252), utf8) << cp1252;
}

// Trailing blanks go eight at a time, the last of them counted in the
// eight that hold the text's end: any number of them after any text,
// blanks inside or before the text kept.
TEST(Text, RtrimTakesEveryTrailingBlankAndNothingElse) {
  for (const std::string text : {"", "A", "DB", "A B", " X", "ABCDEFGH", "ABCDEFGHI", "12345678 9", "ABC DEFG",
                                 "       Z", "Z       Z", "\xA0\xFF"}) {
    for (size_t blanks = 0; blanks <= 25; ++blanks) {
      const std::string padded = text + std::string(blanks, ' ');
      EXPECT_EQ(rtrim(padded), text) << '"' << padded << '"';
      EXPECT_EQ(rtrim(padded + "\t" + std::string(blanks, ' ')), padded + "\t") << blanks;
    }
  }
  EXPECT_EQ(rtrim(std::string(17, ' ') + "Z" + std::string(9, ' ')), std::string(17, ' ') + "Z");
}

// The ASCII start of a text is found several bytes at a time: an accented
// letter at any place of a long text, or as its last byte, is converted.
TEST(Cp1252, ConvertsAnAccentAtAnyPlaceOfALongText) {
  for (size_t length : {1u, 7u, 8u, 9u, 16u, 17u, 40u}) {
    for (size_t at = 0; at < length; ++at) {
      std::string cp1252(length, 'a');
      cp1252[at] = '\xF1';
      std::string utf8(length - 1, 'a');
      utf8.insert(at, "\xC3\xB1");
      EXPECT_EQ(to_utf8(cp1252), utf8) << length << " " << at;
      EXPECT_EQ(from_utf8(utf8), cp1252) << length << " " << at;
    }
    EXPECT_EQ(to_utf8(std::string(length, 'a')), std::string(length, 'a'));
    EXPECT_EQ(from_utf8(std::string(length, 'a')), std::string(length, 'a'));
  }
}

// The view gives what the copying conversion gives, for ASCII of every
// length around the eight bytes looked at together, a byte of another kind
// at each place, and invalid UTF-8; an ASCII text is given back itself, and
// a scratch left from a longer text does not show through.
TEST(Cp1252, ViewGivesTheSameAsTheCopy) {
  std::vector<std::string> cases = {"", "\xC3\xB1", "\xFF", "a\xC3", "\xE2\x82\xAC", "\xE4\xB8\xAD", std::string("a\0b", 3)};
  for (size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u}) {
    cases.push_back(std::string(length, 'x'));
    for (const char* odd : {"\xC3\xA9", "\x80", "\xC3", "\x7F", "\xF0\x9F\x98\x80"})
      for (size_t at : {size_t{0}, length / 2, length - 1, length}) {
        std::string s(length, 'x');
        s.insert(at, odd);
        cases.push_back(s);
      }
  }
  std::string scratch(64, '#');
  for (const std::string& s : cases) {
    const std::string_view v = from_utf8_view(s, scratch);
    EXPECT_EQ(v, from_utf8(s)) << printable(s);
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    EXPECT_EQ(v.data() == s.data(), ascii) << printable(s);
  }
}

TEST(Cp1252, UnmappableBecomesQuestionMark) {
  EXPECT_EQ(from_utf8("Se\xC3\xB1or \xE2\x82\xAC \xE4\xB8\xAD!"), "Se\xF1or \x80 ?!");
  EXPECT_EQ(from_utf8("a\xFFz"), "a?z");
  EXPECT_EQ(from_utf8("\xC3\x91" "and\xC3\xBA y \xC3\xB1u"), "\xD1" "and\xFA y \xF1u");
}

// A code that does not fit is never the code of its first characters: it
// says so, keeps its whole value, and passes it on to the key set from it.
TEST(Code, PaddingFitsAndALongerValueDoesNot) {
  const struct {
    std::string in;
    bool fits;
    std::string view;
  } cases[] = {
      {"DB", true, "DB"},     {"DB ", true, "DB"},   {"DB" + std::string(40, ' '), true, "DB"},
      {"D", true, "D"},       {"", true, ""},        {"DBX", false, "DB"},
      {"D B", false, "D "},   {" DB", false, " D"},  {std::string("D\0", 2), false, "D"},
      {std::string("\0", 1), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Code<3> f;
    f = c.in;
    EXPECT_EQ(f.fits(), c.fits);
    EXPECT_EQ(f.view(), c.view);
    EXPECT_EQ(f.whole(), c.fits ? c.view : c.in);
    // A key of 6 set from it: the whole value, so one that did not fit its
    // first field does not reach the row of its first characters.
    Code<6> key;
    key = f;
    EXPECT_EQ(key.view(), c.fits ? c.view : std::string(c.in).substr(0, c.in.find('\0')));
    Code<3> same;
    same = f;
    EXPECT_EQ(same.fits(), c.fits);
  }
  Code<6> city;
  city = "050011";
  Code<6> key;
  key = city;
  EXPECT_FALSE(key.fits());
  EXPECT_EQ(key.whole(), "050011");
  key.clear();
  EXPECT_TRUE(key.fits());
  EXPECT_EQ(key.whole(), "");
}

// What reaches a line or a JSON text: valid UTF-8, no control character.
TEST(Printable, EscapesControlsStrayBytesAndBackslashes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text, 1,234.56", "plain text, 1,234.56"},
      {"Se\xC3\xB1or \xE2\x82\xAC \xE4\xB8\xAD", "Se\xC3\xB1or \xE2\x82\xAC \xE4\xB8\xAD"},
      {std::string("a\x01" "b\0" "c", 5), "a\\x01b\\x00c"},
      {"\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
      {"tab\tline\r\n", "tab\\x09line\\x0D\\x0A"},
      {"back\\slash", "back\\\\slash"},
      {"stray \xFF and \xC3 cut", "stray \\xFF and \\xC3 cut"},
      {"overlong \xC0\x80, surrogate \xED\xA0\x80", "overlong \\xC0\\x80, surrogate \\xED\\xA0\\x80"},
      {"C1 \xC2\x9B[2J", "C1 \\x9B[2J"},
      {"ends in a lead \xE2\x82", "ends in a lead \\xE2\\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
  EXPECT_EQ(printable("a\\x01 \x02", true), "a\\x01 \\x02");
  // Every Windows-1252 text shown is printable and valid UTF-8: from_utf8
  // reads it back with no question mark but the text's own.
  std::string all;
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string shown = printable(to_utf8(all));
  for (char ch : shown) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F);
  const std::string back = from_utf8(shown);
  EXPECT_EQ(std::count(back.begin(), back.end(), '?'), 1);
}

}  // namespace
}  // namespace ech35
