// The command's messages in the user's language: the Spanish catalogue holds
// every message of the sources, its translations name the same fields, and
// the locale (or LANGUAGE) chooses it, whether or not the machine has
// generated that locale.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "support/command.h"

namespace ech35 {
namespace {

struct Out {
  int status = -1;
  std::string text;
};

// The command's exit status and standard output.
Out sh(const std::string& command) {
  const testing::CommandResult r = testing::run_shell(command);
  return {r.status, r.out};
}

// The entries of a .po file: msgid to msgstr (continuation lines joined,
// escapes left as written, which is the same on both sides).
std::map<std::string, std::string> read_po(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::string> entries;
  std::string id, str, line;
  std::string* cur = nullptr;
  auto flush = [&] {
    if (!id.empty()) entries[id] = str;
    id.clear();
    str.clear();
    cur = nullptr;
  };
  auto quoted = [](const std::string& l) { return l.substr(l.find('"') + 1, l.rfind('"') - l.find('"') - 1); };
  while (std::getline(in, line)) {
    if (line.rfind("msgid ", 0) == 0) {
      flush();
      id = quoted(line);
      cur = &id;
    } else if (line.rfind("msgstr ", 0) == 0 || line.rfind("msgstr[", 0) == 0) {
      str = quoted(line);
      cur = &str;
    } else if (!line.empty() && line[0] == '"' && cur != nullptr) {
      *cur += quoted(line);
    }
  }
  flush();
  return entries;
}

std::multiset<std::string> fields(const std::string& s) {
  std::multiset<std::string> f;
  static const std::regex field(R"(\{[^{}]*\})");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), field); it != std::sregex_iterator(); ++it) f.insert(it->str());
  return f;
}

TEST(Messages, TheSpanishCatalogueHasEveryMessage) {
  const Out check = sh(std::string("'") + ECH35_SOURCE_DIR + "/scripts/update-po' --check 2>&1");
  EXPECT_EQ(check.status, 0) << check.text;
}

// A translation with other fields than its message would fail when shown.
TEST(Messages, TranslationsNameTheFieldsOfTheirMessages) {
  const auto po = read_po(std::string(ECH35_SOURCE_DIR) + "/po/es.po");
  ASSERT_GT(po.size(), 10u);
  for (const auto& [id, str] : po) {
    if (str.empty()) continue;
    EXPECT_EQ(fields(id), fields(str)) << "msgid \"" << id << "\"\nmsgstr \"" << str << "\"";
  }
}

// Spanish where the locale asks for it, English otherwise.
TEST(Messages, TheLocaleChoosesTheLanguage) {
  const struct {
    const char* env;
    bool spanish;
  } cases[] = {
      {"LANG=es_CO.UTF-8", true},
      {"LANG=es_XX.UTF-8", true},  // a locale no machine has generated
      {"LANG=C.UTF-8 LANGUAGE=es", true},
      {"LANG=C.UTF-8 LC_ALL=es_CO.UTF-8", true},
      {"LANG=es_CO.UTF-8 LC_MESSAGES=C", false},
      {"LANG=C", false},
      {"LANG=en_US.UTF-8", false},
  };
  for (const auto& c : cases) {
    const std::string env = std::string("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES ") + c.env + " ";
    const Out help = sh(env + ECH35_BINARY + " print --help");
    EXPECT_EQ(help.status, 0) << c.env;
    EXPECT_NE(help.text.find(c.spanish ? "\nUso: ech35 print [OPCIONES]\n" : "\nUsage: ech35 print [OPTIONS]\n"),
              std::string::npos)
        << c.env << "\n" << help.text.substr(0, 200);
    const Out error = sh(env + ECH35_BINARY + " print --copies x 2>&1");
    EXPECT_EQ(error.text, c.spanish ? "ech35: --copies: \"x\" no es un valor válido; vea ech35 print --help\n"
                                    : "ech35: --copies: \"x\" is not a valid value; see ech35 print --help\n")
        << c.env;
  }
}

}  // namespace
}  // namespace ech35
