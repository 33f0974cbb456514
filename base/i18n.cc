#include "base/i18n.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace ech35 {
namespace {

constexpr const char* kDomain = "ech35";

bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the catalogues: locale/ beside the program in the build tree,
// or share/locale beside the installed program's bin/.
std::string locale_dir() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string dir(exe, static_cast<size_t>(n));
  dir = dir.substr(0, dir.rfind('/'));
  for (const std::string& c : {dir + "/locale", dir + "/../share/locale"})
    if (is_dir(c)) return c;
  return {};
}

// The locale the environment asks for messages, in the order setlocale reads it.
std::string wanted_messages_locale() {
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* s = std::getenv(v); s != nullptr && *s != '\0') return s;
  return {};
}

// answer (ASCII letters in lower case) is one of the "|"-separated words.
bool one_of(const std::string& answer, const std::string& words) {
  std::string a;
  for (char c : answer) a += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return !a.empty() && ("|" + words + "|").find("|" + a + "|") != std::string::npos;
}

}  // namespace

void init_messages() {
  // Only messages and character classes follow the locale: numbers, dates
  // and collation stay as the program writes and reads them.
  std::setlocale(LC_CTYPE, "");
  if (std::setlocale(LC_MESSAGES, "") == nullptr) {
    // A locale the machine has not generated (es_CO.UTF-8 on a fresh
    // system): its language still chooses the catalogue, through LANGUAGE,
    // which gettext reads in any locale but "C".
    const std::string wanted = wanted_messages_locale();
    const std::string lang = wanted.substr(0, wanted.find_first_of(".@"));
    if (!lang.empty() && lang != "C" && lang != "POSIX" && std::setlocale(LC_MESSAGES, "C.UTF-8") != nullptr) {
      const char* language = std::getenv("LANGUAGE");
      if (language == nullptr || *language == '\0') {
        std::string list = lang;
        if (const size_t u = lang.find('_'); u != std::string::npos) list += ":" + lang.substr(0, u);
        ::setenv("LANGUAGE", list.c_str(), 1);
      }
    }
  }
  if (const std::string dir = messages_dir(); !dir.empty()) bindtextdomain(kDomain, dir.c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
  textdomain(kDomain);
}

std::string messages_dir() {
  static const std::string dir = locale_dir();
  return dir;
}

const char* tr(const char* msgid) { return dgettext(kDomain, msgid); }

const char* trn(const char* msgid, const char* plural, unsigned long n) {
  return dngettext(kDomain, msgid, plural, n);
}

std::string format_translated(fmt::string_view untranslated, const char* translated, fmt::format_args args) {
  try {
    return fmt::vformat(translated, args);
  } catch (const fmt::format_error&) {
    return fmt::vformat(untranslated, args);
  }
}

bool is_one_of(const std::string& answer, const std::string& words) { return one_of(answer, words); }

std::string first_answer(const std::string& words) { return words.substr(0, words.find('|')); }

std::string yes_word() { return first_answer(tr("y|yes")); }
std::string no_word() { return first_answer(tr("n|no")); }

bool is_yes(const std::string& answer) {
  // TRANSLATORS: the answers that mean yes, in lower case, separated by "|";
  // the English ones are always understood too.
  return one_of(answer, std::string("y|yes|") + tr("y|yes"));
}

bool is_no(const std::string& answer) {
  // TRANSLATORS: the answers that mean no, in lower case, separated by "|".
  return one_of(answer, std::string("n|no|") + tr("n|no"));
}

const char* yes_no_hint() {
  // TRANSLATORS: the hint after a yes/no question; its letters are the answers.
  return tr("y/n");
}

}  // namespace ech35
