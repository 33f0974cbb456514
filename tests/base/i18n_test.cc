// Answers to yes/no questions in the user's language, and messages formatted
// through their translations.
#include "base/i18n.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

// A stream of the terminal in another character set: written UTF-8 goes out
// in that set (the nearest form of what it lacks), what comes in is read as
// UTF-8; under UTF-8 nothing is converted.
TEST(LocaleCharset, TerminalStreamsConvertBothWays) {
  const struct {
    const char* set;
    std::string written, sent;  // UTF-8 written, the bytes that reach the terminal
    std::string typed, read;    // the bytes typed, the UTF-8 read
  } cases[] = {
      {"ISO-8859-1", "¿Imprimir? [s/n] € ", "\xbfImprimir? [s/n] EUR ", "s\xed\nfacturaci\xf3n.pdf\n",
       "sí\nfacturación.pdf\n"},
      {"UTF-8", "¿Imprimir? € ", "¿Imprimir? € ", "sí\n", "sí\n"},
      {"", "ñ", "ñ", "ñ", "ñ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    int out[2], in[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(in), 0);
    std::FILE* w = fdopen_converting(out[1], "w", c.set);
    ASSERT_NE(w, nullptr);
    std::fputs(c.written.c_str(), w);
    std::fclose(w);  // closes out[1]
    std::string got(256, '\0');
    got.resize(static_cast<size_t>(std::max<ssize_t>(0, ::read(out[0], got.data(), got.size()))));
    ::close(out[0]);
    EXPECT_EQ(got, c.sent);

    ASSERT_EQ(::write(in[1], c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
    ::close(in[1]);
    std::FILE* r = fdopen_converting(in[0], "r", c.set);
    ASSERT_NE(r, nullptr);
    std::string read;
    for (int ch; (ch = std::fgetc(r)) != EOF;) read += static_cast<char>(ch);
    std::fclose(r);
    EXPECT_EQ(read, c.read);
  }
}

}  // namespace
}  // namespace ech35
