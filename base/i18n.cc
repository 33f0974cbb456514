#include "base/i18n.h"

#include <iconv.h>
#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The character set the environment's locale names, from its name
// ("es_CO.ISO-8859-1" -> "ISO-8859-1"; "" when it names none).
std::string named_charset() {
  std::string wanted;
  for (const char* v : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* s = std::getenv(v); s != nullptr && *s != '\0') {
      wanted = s;
      break;
    }
  const size_t dot = wanted.find('.');
  if (dot == std::string::npos) return {};
  return wanted.substr(dot + 1, wanted.find('@', dot) == std::string::npos ? std::string::npos
                                                                          : wanted.find('@', dot) - dot - 1);
}

bool is_utf8_name(std::string name) {
  for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name == "UTF-8" || name == "UTF8";
}

// UTF-8 in, the output's set out; an incomplete sequence at the end is left
// in *pending for the next call (at most 3 bytes), a byte that is not UTF-8
// is written as "?".
std::string convert(iconv_t cd, std::string* pending, bool final) {
  std::string out;
  char buf[4096];
  char* in = pending->data();
  size_t left = pending->size();
  while (left > 0) {
    char* o = buf;
    size_t room = sizeof buf;
    const size_t r = ::iconv(cd, &in, &left, &o, &room);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && !final) break;  // the rest of a character comes with the next write
    // Not UTF-8 (or cut at the end): one byte as "?".
    out += '?';
    ++in;
    --left;
  }
  pending->erase(0, pending->size() - left);
  return out;
}

struct ConvertingStream {
  int fd;
  iconv_t cd;
  std::string pending;
  std::string ready;        // converted input not yet read
  bool owns_fd = false;     // closed with the stream
  bool writes = true;       // an output stream (else input)
};

bool write_all(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

ssize_t converting_write(void* cookie, const char* data, size_t size) {
  auto* c = static_cast<ConvertingStream*>(cookie);
  c->pending.append(data, size);
  if (!write_all(c->fd, convert(c->cd, &c->pending, false))) return -1;
  return static_cast<ssize_t>(size);
}

// Input: what comes in the other set, read as UTF-8.
ssize_t converting_read(void* cookie, char* data, size_t size) {
  auto* c = static_cast<ConvertingStream*>(cookie);
  while (c->ready.empty()) {
    char buf[4096];
    const ssize_t n = ::read(c->fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    c->pending.append(buf, static_cast<size_t>(n));
    c->ready = convert(c->cd, &c->pending, n == 0);
    if (n == 0) break;
  }
  const size_t given = std::min(size, c->ready.size());
  std::memcpy(data, c->ready.data(), given);
  c->ready.erase(0, given);
  return static_cast<ssize_t>(given);
}

int converting_close(void* cookie) {
  auto* c = static_cast<ConvertingStream*>(cookie);
  if (c->writes) write_all(c->fd, convert(c->cd, &c->pending, true));
  ::iconv_close(c->cd);
  const int rc = c->owns_fd ? ::close(c->fd) : 0;
  delete c;
  return rc;
}

std::string& charset() {
  static std::string set = "UTF-8";
  return set;
}

iconv_t open_converter(const std::string& set) {
  return ::iconv_open((set + "//TRANSLIT").c_str(), "UTF-8");
}

// stream, turned into one that converts to set; stream as it was when the
// set has no converter.
FILE* converting(FILE* stream, int fd, const std::string& set, int buffering) {
  const iconv_t cd = open_converter(set);
  if (cd == reinterpret_cast<iconv_t>(-1)) return stream;
  std::fflush(stream);
  cookie_io_functions_t io{};
  io.write = converting_write;
  io.close = converting_close;
  auto* c = new ConvertingStream{fd, cd, {}, {}, false, true};
  FILE* f = ::fopencookie(c, "w", io);
  if (f == nullptr) {
    ::iconv_close(cd);
    delete c;
    return stream;
  }
  std::setvbuf(f, nullptr, buffering, buffering == _IONBF ? 0 : BUFSIZ);
  return f;
}

}  // namespace

std::FILE* fdopen_converting(int fd, const char* mode, const std::string& set) {
  if (set.empty() || is_utf8_name(set)) return ::fdopen(fd, mode);
  const bool reading = mode[0] == 'r';
  const iconv_t cd = reading ? ::iconv_open("UTF-8", set.c_str()) : open_converter(set);
  if (cd == reinterpret_cast<iconv_t>(-1)) return ::fdopen(fd, mode);
  cookie_io_functions_t io{};
  if (reading) io.read = converting_read;
  else io.write = converting_write;
  io.close = converting_close;
  auto* c = new ConvertingStream{fd, cd, {}, {}, true, !reading};
  std::FILE* f = ::fopencookie(c, reading ? "r" : "w", io);
  if (f == nullptr) {
    ::iconv_close(cd);
    delete c;
    return nullptr;
  }
  return f;
}

std::FILE* fdopen_in_locale_charset(int fd, const char* mode) { return fdopen_converting(fd, mode, charset()); }

void init_output_charset() {
  std::setlocale(LC_CTYPE, "");
  std::string set = named_charset();
  const char* langinfo = nl_langinfo(CODESET);
  // The locale's own set when the machine has it; the C locale (ASCII)
  // writes the program's UTF-8 as it is.
  if (std::setlocale(LC_CTYPE, nullptr) != std::string("C") && langinfo != nullptr && *langinfo != '\0')
    set = langinfo;
  if (set.empty() || is_utf8_name(set)) return;
  const iconv_t probe = open_converter(set);
  if (probe == reinterpret_cast<iconv_t>(-1)) return;
  ::iconv_close(probe);
  charset() = set;
  stdout = converting(stdout, STDOUT_FILENO, set, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF);
  stderr = converting(stderr, STDERR_FILENO, set, _IONBF);
}

std::string in_output_charset(const std::string& text) {
  if (is_utf8_name(charset())) return text;
  const iconv_t cd = open_converter(charset());
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string pending = text;
  std::string out = convert(cd, &pending, true);
  ::iconv_close(cd);
  return out;
}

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
