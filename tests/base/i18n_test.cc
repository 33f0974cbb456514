// Answers to yes/no questions in the user's language.
#include "base/i18n.h"

#include <gtest/gtest.h>

#include "support/in_spanish.h"


namespace ech35 {
namespace {

TEST(Answers, YesAndNoInEnglishAndSpanish) {
  testing::InSpanish es;
  EXPECT_STREQ(yes_no_hint(), "s/n");
  const struct {
    const char* answer;
    bool yes, no;
  } cases[] = {
      {"s", true, false},   {"S", true, false},  {"si", true, false}, {"sí", true, false},
      {"SI", true, false},  {"y", true, false},  {"yes", true, false}, {"n", false, true},
      {"No", false, true},  {"", false, false},  {"x", false, false},  {"sin", false, false},
      {"s|n", false, false}, {"|", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_yes(c.answer), c.yes) << c.answer;
    EXPECT_EQ(is_no(c.answer), c.no) << c.answer;
  }
}

}  // namespace
}  // namespace ech35
