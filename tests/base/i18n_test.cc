// Answers to yes/no questions in the user's language, and messages formatted
// through their translations.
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

// A translation whose fields do not fit the arguments (a slip in a
// catalogue) gives the message untranslated: a message is never lost and the
// routines that report never throw.
TEST(TranslatedMessages, ATranslationThatDoesNotFitItsArgumentsGivesTheMessageUntranslated) {
  const struct {
    const char* translated;
    std::string want;
  } cases[] = {
      {"factura {} de {}", "factura 7 de 9"},        // fits
      {"factura {} de {} en {}", "invoice 7 of 9"},  // one field too many
      {"factura {:d} de {}", "factura 7 de 9"},     // a format that fits the type
      {"factura {:s} de {}", "invoice 7 of 9"},      // a format that does not
      {"factura {", "invoice 7 of 9"},                // broken
  };
  for (const auto& c : cases) {
    const int n = 7, of = 9;
    EXPECT_EQ(format_translated("invoice {} of {}", c.translated, fmt::make_format_args(n, of)), c.want)
        << c.translated;
  }
  // Through trf, without a catalogue: the message itself.
  EXPECT_EQ(trf("invoice {} of {}", 7, 9), "invoice 7 of 9");
  EXPECT_EQ(trnf("{} page", "{} pages", 1, 1), "1 page");
  EXPECT_EQ(trnf("{} page", "{} pages", 2, 2), "2 pages");
}

}  // namespace
}  // namespace ech35
