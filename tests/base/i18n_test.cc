// Answers to yes/no questions in the user's language.
#include "base/i18n.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace ech35 {
namespace {

// Spanish messages for the test's duration; the process's locale as it was after.
class InSpanish {
 public:
  InSpanish() {
    ::setenv("LANGUAGE", "es", 1);
    saved_ = std::setlocale(LC_MESSAGES, nullptr);
    std::setlocale(LC_MESSAGES, "C.UTF-8");
    init_messages();
  }
  ~InSpanish() {
    ::unsetenv("LANGUAGE");
    std::setlocale(LC_MESSAGES, saved_.c_str());
  }

 private:
  std::string saved_;
};

TEST(Answers, YesAndNoInEnglishAndSpanish) {
  InSpanish es;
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
