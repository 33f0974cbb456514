// The messages of the command and of its host services (device dialog,
// preview) in the user's language: GNU gettext, domain "ech35", the
// catalogues found beside the program (build tree) or in its share/locale
// (installed). The invoice, its windows and the module's own messages are not
// translated: they are the system's own texts.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>

namespace ech35 {

// Chooses the language from the locale (LC_ALL, LC_MESSAGES, LANG, LANGUAGE)
// and binds the catalogue. Call once, first thing in main. A locale that the
// machine has not generated still chooses its language's catalogue.
void init_messages();

// Every text inside the program is UTF-8. Under a locale of another
// character set (es_CO.ISO-8859-1), what is written to stdout and stderr goes
// out in that set: call once in main, before anything is written; stdout and
// stderr are then streams that convert (so fileno(stdout) is -1: use
// STDOUT_FILENO, STDERR_FILENO for isatty). A character the set lacks is
// written as its nearest form ("EUR" for the euro sign) or "?". A locale that
// the machine has not generated is taken by the set its name gives; UTF-8,
// and the C locale, write UTF-8 as it is.
void init_output_charset();
// text (UTF-8) in the output's character set, for what is written to the
// terminal without stdio (write(2)).
std::string in_output_charset(const std::string& text);
// fdopen(fd, mode) in the locale's character set (init_output_charset): what
// is written goes out in it, what is read comes in as UTF-8; a plain fdopen
// under UTF-8 and the C locale. For the terminal that questions are asked
// on. Closing the stream closes fd.
std::FILE* fdopen_in_locale_charset(int fd, const char* mode);
// The same with the character set named (set "" or UTF-8: a plain fdopen).
std::FILE* fdopen_converting(int fd, const char* mode, const std::string& set);

// The folder of the catalogues bound by init_messages ("" when none was found).
std::string messages_dir();

// The message in the user's language (msgid when there is no translation).
const char* tr(const char* msgid);
// Singular or plural by n.
const char* trn(const char* msgid, const char* plural, unsigned long n);

// translated formatted with args; the untranslated text, whose fields were
// checked when it was compiled, when the translation does not fit them.
std::string format_translated(fmt::string_view untranslated, const char* translated, fmt::format_args args);

// A message in the user's language, formatted. The message's {} fields are
// checked against the arguments when the call is compiled; the translation is
// looked up when it runs, and one that does not fit the arguments (the tests
// check every catalogue against its messages) gives the message untranslated
// instead of throwing.
template <class... Args>
std::string trf(fmt::format_string<Args...> msgid, Args&&... args) {
  const fmt::string_view text = msgid;
  return format_translated(text, tr(std::string(text.data(), text.size()).c_str()), fmt::make_format_args(args...));
}
// The same with the singular or plural message by n.
template <class... Args>
std::string trnf(fmt::format_string<Args...> msgid, fmt::format_string<Args...> plural, unsigned long n,
                 Args&&... args) {
  const fmt::string_view one = msgid, many = plural;
  return format_translated(n == 1 ? one : many,
                           trn(std::string(one.data(), one.size()).c_str(), std::string(many.data(), many.size()).c_str(), n),
                           fmt::make_format_args(args...));
}

// Marks a text for the catalogue where it is defined; tr() translates it where it is shown.
constexpr const char* N_(const char* msgid) { return msgid; }

// True when the answer to a yes/no question means yes: "y" or "yes", and the
// language's own words ("s", "si", "sí" in Spanish); ASCII letter case ignored.
bool is_yes(const std::string& answer);
// The language's first word for yes and for no ("y", "n"; "s", "n" in Spanish).
std::string yes_word();
std::string no_word();
// True when answer is one of the "|"-separated words (ASCII letter case ignored).
bool is_one_of(const std::string& answer, const std::string& words);
// The first of the "|"-separated words.
std::string first_answer(const std::string& words);

// True when the answer means no: "n", "no", and the language's own words.
bool is_no(const std::string& answer);
// The "y/n" hint of the language.
const char* yes_no_hint();

}  // namespace ech35
