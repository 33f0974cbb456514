#include "base/text_list.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ech35 {
namespace {

// Every entry reads back as it was added, whatever it shares with the one
// before it (the one before counted up by one among them), across the
// blocks an entry is read from.
TEST(TextList, GivesBackEveryEntryAsAdded) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"", "", "a", "", "a"},
      {"FV00000001", "FV00000002", "FV00000010", "FV0000001", "FV00000010x", "GV", "FV00000001"},
      {std::string(200, 'a'), std::string(300, 'a'), std::string(130, 'a') + "b", "a"},  // lengths past 127
      {std::string("\x80\xff\x00z", 4), std::string("\x80\xff\x00y", 4), "\x80"},         // any byte
      // Counted up by one, and texts that only look so: a carry, a longer
      // text, a letter counted up, the same text again, a step of two.
      {"FV00000008", "FV00000009", "FV00000010", "FV00000011", "FV00000013", "FV00000013", "A9", "B0", "A99",
       "A100", "099", "100", "09", "10", "9", "10", "x1", "x2", "y2", "1x", "2x", std::string("\xff""8", 2),
       std::string("\xff""9", 2), "-1", "-2", "0", "1", ""},
  };
  for (const auto& base : cases) {
    // Each case as it is, and grown past a few blocks with numbered entries.
    std::vector<std::string> want = base;
    for (size_t i = 0; i < 70 && !base.empty(); ++i) want.push_back(base[i % base.size()] + std::to_string(i * 7));
    TextList l;
    for (const auto& t : want) l.push_back(t);
    ASSERT_EQ(l.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(l[i], want[i]) << i;
    // Read in any order, and after a copy, appended to another list.
    for (size_t i = want.size(); i-- > 0;) EXPECT_EQ(l[i], want[i]) << i;
    TextList other;
    other.push_back("first");
    other.append(l);
    TextList copy;
    copy.append(l);
    ASSERT_EQ(other.size(), want.size() + 1);
    ASSERT_EQ(copy.size(), want.size());
    EXPECT_EQ(other[0], "first");
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(other[i + 1], want[i]) << i;
      EXPECT_EQ(copy[i], want[i]) << i;
    }
    l.clear();
    EXPECT_TRUE(l.empty());
    // A range of consecutives, each the one before counted up, through
    // carries and blocks.
    for (int i = 0; i < 1200; ++i) l.push_back(fmt::format("FV{:04d}", 9 + i));
    for (int i = 0; i < 1200; ++i) EXPECT_EQ(l[static_cast<size_t>(i)], fmt::format("FV{:04d}", 9 + i)) << i;
    l.clear();
    l.push_back("again");
    EXPECT_EQ(l[0], "again");
  }
}

}  // namespace
}  // namespace ech35
