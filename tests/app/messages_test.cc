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
#include <sstream>
#include <string>

#include "support/command.h"
#include "support/temp_dir.h"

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
    EXPECT_EQ(error.text, c.spanish ? "ech35: --copies: \"x\" no es un valor válido; consulte ech35 print --help\n"
                                    : "ech35: --copies: \"x\" is not a valid value; see ech35 print --help\n")
        << c.env;
  }
}

// Words a Colombian reader finds unnatural, and what the catalogue says instead.
TEST(Messages, TheSpanishReadsAsInColombia) {
  const auto po = read_po(std::string(ECH35_SOURCE_DIR) + "/po/es.po");
  const struct {
    const char* avoided;
    const char* instead;
  } words[] = {{"por omisión", "predeterminado"}, {"omisión", "predeterminado"}, {"desistir", "abandonar"},
               {"está tomado", "está en uso"},    {"vea ", "consulte"},         {"Vea ", "Consulte"},
               {"fichero", "archivo"},            {"ordenador", "computador"},  {"pulse ", "presione"},
               {"de la orden", "del comando"}};
  for (const auto& [id, str] : po)
    for (const auto& w : words)
      EXPECT_EQ(str.find(w.avoided), std::string::npos)
          << "\"" << str << "\": " << w.instead << ", not " << w.avoided;
}

// Characters from the start of a line to where its text begins.
size_t columns(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The option parser's messages and help in Spanish: the command's words,
// Spanish types and argument names, the descriptions in one column.
TEST(Messages, TheOptionParserSpeaksSpanish) {
  const std::string env = std::string("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=es_CO.UTF-8 ") + ECH35_BINARY;
  const struct {
    const char* args;
    const char* line;
  } cases[] = {
      {"print --copies 1 --copies 2",
       "ech35: --copies: se dieron 2 valores y admite a lo sumo 1; consulte ech35 print --help\n"},
      {"render", "ech35: falta indicar archivos; consulte ech35 render --help\n"},
      {"grant", "ech35: falta indicar USUARIO; consulte ech35 grant --help\n"},
      {"param set", "ech35: falta indicar NOMBRE; consulte ech35 param set --help\n"},
      {"print --invoice", "ech35: --invoice necesita un valor (TEXTO); consulte ech35 print --help\n"},
      {"print --dialog x",
       "ech35: --dialog: \"x\" no es uno de confirm,cancel,give-up,web; consulte ech35 print --help\n"},
      {"print --preview-timeout 0",
       "ech35: --preview-timeout: 0 no está entre 1 y 31536000; consulte ech35 print --help\n"},
      {"render --dpi 0 a.wmf b.png", "ech35: --dpi: 0 no está entre 1 y 2400; consulte ech35 render --help\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sh(env + " " + c.args + " 2>&1").text, c.line) << c.args;

  static const std::regex english(R"(\b(TEXT|INT|UINT|FLOAT|REQUIRED|Needs|Excludes|Options|files|required)\b)");
  for (const char* command : {"", "print", "render", "inspect", "grant", "param set", "demo-db", "invoices"}) {
    SCOPED_TRACE(command);
    const Out help = sh(env + " " + command + " --help");
    ASSERT_EQ(help.status, 0) << help.text;
    std::smatch m;
    EXPECT_FALSE(std::regex_search(help.text, m, english)) << m.str() << " in\n" << help.text;
    // Every description that shares its name's line starts in the same column.
    std::istringstream lines(help.text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("  ", 0) != 0 || line.size() < 4 || line[2] == ' ') continue;
      const size_t gap = line.find("  ", 2);
      if (gap == std::string::npos) continue;
      const size_t text = line.find_first_not_of(' ', gap);
      if (text == std::string::npos) continue;
      EXPECT_EQ(columns(line.substr(0, text)), 30u) << line;
    }
  }
  const Out print = sh(env + " print --help");
  for (const char* shown : {"--dialog TEXTO:{confirm,cancel,give-up,web}\n",
                            "--preview-timeout NÚMERO:1-31536000\n", "--copies NÚMERO ", "--invoice TEXTO ..."})
    EXPECT_NE(print.text.find(shown), std::string::npos) << shown;
  EXPECT_NE(sh(env + " render --help").text.find("Uso: ech35 render [OPCIONES] archivos..."), std::string::npos);
}

// What the command writes is in the locale's character set: Latin-1 under a
// Latin-1 locale (whether or not the machine has generated it), with the
// nearest form of a character Latin-1 lacks; UTF-8 otherwise.
TEST(Messages, OutputIsInTheLocalesCharacterSet) {
  testing::TempDir dir;
  const std::string db = dir / "demo.db";
  ASSERT_EQ(sh(std::string(ECH35_BINARY) + " demo-db '" + db + "' >/dev/null 2>&1").status, 0);
  ASSERT_EQ(sh(std::string(ECH35_BINARY) + " param set --db '" + db + "' --company 01 Fct:Telefono 'Café 5 €' 2>&1").status, 0);
  const struct {
    const char* env;
    const char* error;    // the option parser's message
    const char* listed;   // a customer of the invoice list
    const char* value;    // the parameter's value
  } cases[] = {
      {"LANG=es_CO.ISO-8859-1", "no es un valor v\xe1lido", "Compa\xf1\xed" "a El\xe9" "ctrica del G\xfc" "ejar",
       "Caf\xe9 5 EUR"},
      {"LC_ALL=es_CO.ISO-8859-1 LANG=es_CO.UTF-8", "no es un valor v\xe1lido", "Compa\xf1\xed" "a", "Caf\xe9 5 EUR"},
      {"LANG=es_CO.UTF-8", "no es un valor válido", "Compañía Eléctrica del Güejar", "Café 5 €"},
      {"LANG=C.UTF-8 LANGUAGE=es", "no es un valor válido", "Compañía Eléctrica del Güejar", "Café 5 €"},
      {"LANG=C", "is not a valid value", "Compañía Eléctrica del Güejar", "Café 5 €"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    const std::string env = std::string("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES ") + c.env + " " + ECH35_BINARY;
    EXPECT_NE(sh(env + " print --copies x 2>&1").text.find(c.error), std::string::npos);
    EXPECT_NE(sh(env + " invoices --db '" + db + "'").text.find(c.listed), std::string::npos);
    EXPECT_EQ(sh(env + " param get --db '" + db + "' --company 01 Fct:Telefono").text, std::string(c.value) + "\n");
  }
  // The help, through the parser's own output.
  const Out help = sh(std::string("env -u LANGUAGE -u LC_ALL LANG=es_CO.ISO-8859-1 ") + ECH35_BINARY + " print --help");
  EXPECT_NE(help.text.find("--copies N\xdaMERO"), std::string::npos);
  EXPECT_EQ(help.text.find("NÚMERO"), std::string::npos);
}

// A customer not found reads in Spanish as one sentence.
TEST(Messages, TheRunsLinesAreInSpanish) {
  testing::TempDir dir;
  const std::string db = dir / "demo.db";
  ASSERT_EQ(sh(std::string(ECH35_BINARY) + " demo-db '" + db + "' >/dev/null 2>&1").status, 0);
  const Out run = sh(std::string("cd '") + dir.path() + "' && env -u LC_ALL LANG=es_CO.UTF-8 " + ECH35_BINARY +
                     " print --db '" + db + "' --user ana --app FACTURACION --company 01 --invoice 1005 --dest Disco "
                     "--printer PDF --tmpfile f.pdf --preview-answer print 2>&1 </dev/null");
  EXPECT_NE(run.text.find("ech35: factura 1005: cliente X999 no encontrado (\"Tercero No Encontrado\"); la fila de "
                          "encabezado 1005 no se imprimió\n"),
            std::string::npos)
      << run.text;
  EXPECT_EQ(run.text.find("customer"), std::string::npos) << run.text;
}

}  // namespace
}  // namespace ech35
