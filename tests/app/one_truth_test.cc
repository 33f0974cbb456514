// One invoice, one truth, end to end through the ech35 command on every
// backend: the figures and the words show the same cents, binary noise decides
// no half (a grouped line, the base), and an amount of any size prints.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <iterator>
#include <map>
#include <random>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "host/db/database.h"
#include "support/test_db.h"
#include "support/test_db_pg.h"
#include "support/command.h"

namespace ech35::testing {
namespace {

namespace fs = std::filesystem;

struct Item {
  const char* cnsfct;
  const char* cod_ipf;
  double valor;
};

// One invoice per row; the amount of an invoice is its items'.
struct Expect {
  const char* cnsfct;
  const char* field;  // a control of the page
  const char* shown;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

const Item kItems[] = {
    {"C2675", "VTA", 2.675},     {"C55125", "VTA", 55.125}, {"C1005", "VTA", 1.005},  {"C0995", "VTA", 0.995},
    {"C100125", "VTA", 100.125}, {"CM100125", "VTA", -100.125}, {"C1625", "VTA", 1.625},
    // A REAL sum of 4844.999999999999: SUB-TOTAL 4,845.00, base 484.50 -> $485.
    {"BASE", "VTA", 2230.77},    {"BASE", "VTA", 1908.12},  {"BASE", "VTA", 706.11},
    // A grouped line of a REAL sum of 6047.499999999999 (the concept-variable rules).
    {"GRUPO", "GRP", 992.53},    {"GRUPO", "GRP", 1537.63}, {"GRUPO", "GRP", 1742.98}, {"GRUPO", "GRP", 1774.36},
    // Numbers of any size.
    {"GRANDE", "VTA", 1e308},    {"MENOS", "VTA", -1e308},  {"INF", "VTA", 1e308},    {"INF", "VTA", 1e308},
    {"INFDB", "VTA", kInf},     {"BILLON", "VTA", 1e12},
};

const Expect kStandard[] = {
    {"C2675", "?LOC:TOTAL", "2.68"},
    {"C2675", "?LOC:MONTO", "DOS PESOS CON 68/100 M/CTE"},
    {"C55125", "?LOC:TOTAL", "55.13"},
    {"C55125", "?LOC:MONTO", "CINCUENTA Y CINCO PESOS CON 13/100 M/CTE"},
    {"C1005", "?LOC:TOTAL", "1.01"},
    {"C1005", "?LOC:MONTO", "UN PESO CON 01/100 M/CTE"},
    {"C0995", "?LOC:TOTAL", "1.00"},
    {"C0995", "?LOC:MONTO", "UN PESO CON 00/100 M/CTE"},
    {"C100125", "?LOC:TOTAL", "100.13"},
    {"C100125", "?LOC:MONTO", "CIEN PESOS CON 13/100 M/CTE"},
    {"CM100125", "?LOC:TOTAL", "-100.13"},
    {"CM100125", "?LOC:MONTO", "MENOS CIEN PESOS CON 13/100 M/CTE"},
    {"C1625", "?LOC:TOTAL", "1.63"},
    {"C1625", "?LOC:MONTO", "UN PESO CON 63/100 M/CTE"},
    {"BASE", "?LOC:SUBTOTAL", "4,845.00"},
    {"BASE", "?MENSAJE1",
     "Base para Iva, Retención en la Fuente e Impuestos Territoriales, según Art 46 Ley 1607 de 2012 ($485)."},
    {"GRANDE", "?LOC:TOTAL", "##################"},
    {"GRANDE", "?LOC:VALOR_IPF_1", "##################"},
    {"GRANDE", "?LOC:MONTO", "VALOR NO EXPRESABLE EN LETRAS"},
    {"MENOS", "?LOC:TOTAL", "##################"},
    {"MENOS", "?LOC:MONTO", "VALOR NO EXPRESABLE EN LETRAS"},
    {"INF", "?LOC:TOTAL", "##################"},
    {"INF", "?LOC:MONTO", "VALOR NO EXPRESABLE EN LETRAS"},
    {"INF", "?MENSAJE1",
     "Base para Iva, Retención en la Fuente e Impuestos Territoriales, según Art 46 Ley 1607 de 2012 "
     "(##############)."},
    {"INFDB", "?LOC:TOTAL", "##################"},
    // Too wide for the figures, still within the words.
    {"BILLON", "?LOC:TOTAL", "##################"},
    {"BILLON", "?LOC:MONTO", "UN BILLÓN DE PESOS CON 00/100 M/CTE"},
};

const Expect kGrouped[] = {
    {"GRUPO", "?LOC:SUBTOTAL", "6,047.50"},
    {"GRUPO", "?LOC:VALOR_IPF_1", "6,048.00"},
    {"GRUPO", "?LOC:MONTO", "SEIS MIL CUARENTA Y SIETE PESOS CON 50/100 M/CTE"},
};

class OneTruth : public ::testing::Test {
 protected:

  // The fixture's rows in a database of the backend; its name for the command.
  std::string make_db(const std::string& backend) {
    std::string name;
    if (backend == "postgresql") {
      pg_ = make_test_db(backend);
      db_ = pg_.get();
      name = pg_test_db_uri(*pg_);
    } else {
      name = (dir_ / "truth.db").string();
      Status st;
      file_ = open_database(name, true, &st);
      EXPECT_TRUE(file_ != nullptr) << st.message();
      if (file_) {
        EXPECT_TRUE(create_schema(*file_).ok());
      }
      db_ = file_.get();
    }
    if (db_ == nullptr) return "";
    exec(*db_,
         "INSERT INTO PERMISOS VALUES ('ana', 'FACTURACION', 'ECH35');"
         "INSERT INTO CIU VALUES ('05001', 'Medellín');"
         "INSERT INTO PRO VALUES ('C1', 'Alfa S.A.', 'Calle 1', '555', '900123456', '7', '05001');"
         "INSERT INTO IPF VALUES ('01', 'VTA', 'Venta', 'N', 'DB', '', '', '');"
         "INSERT INTO IPF VALUES ('01', 'GRP', 'Servicio', 'N', 'CR', '', 'IN', '');");
    std::map<std::string, bool> headers;
    for (const auto& i : kItems) {
      if (!headers[i.cnsfct]) {
        EXPECT_TRUE(db_->Execute("INSERT INTO FCT VALUES (?, 'C1', ?, '2026-12-01', '2026-12-31', '')",
                                 {std::string(i.cnsfct), std::string(i.cnsfct)})
                        .ok());
      }
      headers[i.cnsfct] = true;
      EXPECT_TRUE(db_->Execute("INSERT INTO FCTI VALUES (?, ?, ?, 'CR', '', '', 0)",
                               {std::string(i.cnsfct), std::string(i.cod_ipf), i.valor})
                      .ok());
    }
    return name;
  }

  // Prints the invoices of the table: the exit status and each page's fields;
  // its standard error in err_.
  int print(const std::string& db, const std::string& args, const std::vector<std::string>& invoices,
            std::map<std::string, nlohmann::json>* fields) {
    std::string words = "print --db " + testing::shell_quoted(db) +
                        " --user ana --app FACTURACION --company 01 --dialog confirm --dest MetaFile --tmpfile F"
                        " --preview-answer close --summary s.json " + args;
    for (const auto& i : invoices) words += " --invoice " + i;
    const testing::CommandResult r = testing::run_ech35(words, dir_);
    err_ = r.err;
    std::ifstream in(dir_ / "s.json");
    const auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_discarded())
      for (const auto& p : j["pages"]) (*fields)[p["invoice"].get<std::string>()] = p["fields"];
    return r.status;
  }

  testing::TempDir temp_dir_;
  fs::path dir_ = temp_dir_.path();
  std::string err_;  // the standard error of the last print
  std::unique_ptr<Database> pg_, file_;
  Database* db_ = nullptr;
};

void check(const std::map<std::string, nlohmann::json>& pages, const Expect& e) {
  SCOPED_TRACE(std::string(e.cnsfct) + " " + e.field);
  auto p = pages.find(e.cnsfct);
  ASSERT_NE(p, pages.end()) << "no page";
  ASSERT_TRUE(p->second.contains(e.field));
  EXPECT_EQ(p->second[e.field].get<std::string>(), e.shown);
}

TEST_F(OneTruth, FiguresAndWordsAgreeAndNoNumberCrashes) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    const std::string db = make_db(backend);
    ASSERT_FALSE(db.empty());
    std::vector<std::string> standard;
    for (const auto& e : kStandard)
      if (standard.empty() || standard.back() != e.cnsfct) standard.push_back(e.cnsfct);
    std::map<std::string, nlohmann::json> pages;
    EXPECT_EQ(print(db, "", standard, &pages), 0);
    EXPECT_EQ(pages.size(), standard.size());
    for (const auto& e : kStandard) check(pages, e);
    // The cents of the figures are the words' cents, whatever the table says.
    for (const auto& [cns, f] : pages) {
      const std::string total = f["?LOC:TOTAL"], words = f["?LOC:MONTO"];
      if (total.find('#') != std::string::npos) continue;
      EXPECT_EQ(total.substr(total.size() - 2), words.substr(words.find(" CON ") + 5, 2)) << cns;
    }
    pages.clear();
    EXPECT_EQ(print(db, "--app-type 1", {"GRUPO"}, &pages), 0);
    for (const auto& e : kGrouped) check(pages, e);
    pg_.reset();
    file_.reset();
  }
}


// Odd bytes from the database and the command line: every line on stderr and
// in the summary is printable (escaped as inspect escapes), the summary is
// valid JSON, the status is the one the run earned (4 for the failed read and
// the cut text), a free text that is not UTF-8 is split at its line breaks,
// and a zero byte inside a text is reported.
TEST_F(OneTruth, OddBytesAreShownEscapedAndChangeNoStatus) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    const std::string db = make_db(backend);
    ASSERT_FALSE(db.empty());
    const bool sqlite = backend == "sqlite";
    // Control characters, which both store: a customer code with an escape
    // sequence (not found), an item's nature with a bell (no nature: the item
    // is left out).
    use_unbounded_schema(*db_);
    exec(*db_,
         "INSERT INTO PERMISOS VALUES ('ana', 'FACTURACION', 'ECH35');"
         "INSERT INTO CIU VALUES ('05001', 'Medellín');"
         "INSERT INTO PRO VALUES ('C1', 'Alfa S.A.', 'Calle 1', '555', '900123456', '7', '05001');"
         "INSERT INTO IPF VALUES ('01', 'VTA', 'Venta', 'N', 'DB', '', '', '');"
         "INSERT INTO FCT VALUES ('ODD5', 'C1', 'N5', '2026-12-01', '2026-12-31', 'a');");
    EXPECT_TRUE(db_->Execute("INSERT INTO FCT VALUES ('ODD4', ?, 'N4', '2026-12-01', '2026-12-31', '')",
                             {std::string("C1\x1B[2J")})
                    .ok());
    EXPECT_TRUE(db_->Execute("INSERT INTO FCTI VALUES ('ODD5', 'VTA', 10, ?, '', '', 0)", {std::string("DB\a")}).ok());
    std::vector<std::string> invoices = {"ODD4", "ODD5"};
    if (sqlite) {
      // Bytes that PostgreSQL does not store in a text: not UTF-8, a zero byte.
      exec(*db_,
           "INSERT INTO FCT VALUES ('ODD2', 'C1', 'N2', '2026-12-01', '2026-12-31', x'4CED6E610D0A42');"
           "INSERT INTO FCT VALUES ('ODD3', 'C1', 'N3', '2026-12-01', '2026-12-31', 'abc' || char(0) || 'def');"
           "INSERT INTO FCT VALUES ('ODD1', 'C1', 'N1', '2026-12-01', '2026-12-31', '');"
           "INSERT INTO FCTI VALUES ('ODD1', 'VTA', x'ff', 'CR', '', '', 0);");
      invoices.insert(invoices.end(), {"ODD2", "ODD3", "ODD1"});
    }
    std::map<std::string, nlohmann::json> pages;
    const int rc = print(db, "--invoice \"$(printf 'Z\\001\\033[1m')\"", invoices, &pages);
    EXPECT_EQ(rc, 4);
    const std::string lines = err_;
    std::vector<std::string> each;
    for (size_t at = 0, nl; (nl = lines.find('\n', at)) != std::string::npos; at = nl + 1)
      each.push_back(lines.substr(at, nl - at));
    // Valid UTF-8 without a control character: printable changes nothing.
    for (const auto& l : each) EXPECT_EQ(printable(l, true), l);
    EXPECT_NE(lines.find("customer C1\\x1B[2J not found"), std::string::npos) << lines;
    EXPECT_NE(lines.find("invoice Z\\x01\\x1B[1m: no invoice header"), std::string::npos) << lines;
    std::ifstream in(dir_ / "s.json");
    const auto summary = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(summary.is_discarded());
    EXPECT_EQ(summary["response"], 1);
    if (sqlite) {
      EXPECT_NE(lines.find("invoice ODD1: a database read failed (FCTI.VALOR holds \"\\xFF\""), std::string::npos)
          << lines;
      EXPECT_NE(lines.find("invoice ODD3: FCT.DES_CONCEPTO holds a zero byte"), std::string::npos) << lines;
      ASSERT_EQ(summary["problems"].size(), 3u) << summary["problems"];
      for (const auto& p : summary["problems"])
        EXPECT_NE(std::find(each.begin(), each.end(), "ech35: " + p.get<std::string>()), each.end())
            << "the summary's problems are the lines: " << p;
      ASSERT_TRUE(pages.count("ODD2"));
      EXPECT_EQ(pages["ODD2"]["?LOC:CONCEPTO_1"], "L?na");
      EXPECT_EQ(pages["ODD2"]["?LOC:CONCEPTO_2"], "B");
      EXPECT_EQ(pages["ODD3"]["?LOC:CONCEPTO_1"], "abc");
    }
    ASSERT_TRUE(pages.count("ODD5"));
    EXPECT_EQ(pages["ODD5"]["?LOC:SUBTOTAL"], "");  // its item is left out: its nature is no nature
    EXPECT_NE(lines.find("item VTA left out: FCTI.NATURALEZA 'DB\\x07' is longer"), std::string::npos) << lines;
    pg_.reset();
    file_.reset();
  }
}

// Cents of a printed amount ("-1,234.56"; blank is zero).
int64_t printed_cents(const std::string& shown) {
  int64_t v = 0;
  for (char c : shown)
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  return shown.find('-') != std::string::npos ? -v : v;
}

// Thousandths to cents, and cents to whole units, halves away from zero.
int64_t round_div(int64_t v, int64_t by) { return v < 0 ? -((-v + by / 2) / by) : (v + by / 2) / by; }

// Generated invoices of amounts with a thousandth, two header rows each, on
// both rules: every printed figure is the sum of the figures it is made of as
// they print (a line is its item's cents, a grouped line its items' sum in
// whole units; SUB-TOTAL the items' cents; TOTAL the SUB-TOTAL with the taxes
// and withholdings printed; the words the TOTAL), and the second page of a
// consecutive is its first again.
TEST_F(OneTruth, EveryPageAddsUp) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    const std::string db = make_db(backend);
    ASSERT_FALSE(db.empty());
    exec(*db_,
         "INSERT INTO IPF VALUES ('01', 'IVA', 'IVA', 'C', 'DB', 'A', '', '');"
         "INSERT INTO IPF VALUES ('01', 'RTF', 'Retefuente', 'C', 'CR', 'R', '', '');"
         "INSERT INTO IPF VALUES ('01', 'G1', 'Uno', 'N', 'CR', '', 'IN', '');"
         "INSERT INTO IPF VALUES ('01', 'G2', 'Dos', 'N', 'CR', '', 'IN', '');"
         "INSERT INTO IPF VALUES ('01', 'G3', 'Tres', 'N', 'DB', '', 'IN', '');"
         "INSERT INTO IPF VALUES ('01', 'IVC', 'IVA', 'C', 'CR', 'A', 'NO', '7');"
         "INSERT INTO IPF VALUES ('01', 'RIV', 'Reteiva', 'C', 'DB', 'V', '', '');"
         "INSERT INTO IPF VALUES ('01', 'RCR', 'Retecree', 'C', 'DB', 'E', '', '');"
         "INSERT INTO IPF VALUES ('01', 'RFD', 'Retefuente', 'C', 'DB', 'R', '', '');");
    struct Model {
      std::vector<int64_t> lines;  // cents, or whole units for grouped lines
      int64_t subtotal = 0, iva = 0, retefuente = 0, reteiva = 0, retecree = 0;
    };
    std::map<std::string, Model> standard, grouped;
    std::mt19937 gen(22);
    exec(*db_, "BEGIN");
    auto thousandths = [&](int64_t most) { return std::uniform_int_distribution<int64_t>(1, most)(gen); };
    auto item = [&](const std::string& cns, const char* code, int64_t k, const char* nature = "CR") {
      EXPECT_TRUE(db_->Execute("INSERT INTO FCTI VALUES (?, ?, ?, ?, '', '', 19)",
                               {cns, std::string(code), static_cast<double>(k) / 1000, std::string(nature)})
                      .ok());
    };
    auto headers = [&](const std::string& cns) {
      for (const char* row : {"A", "B"})
        EXPECT_TRUE(db_->Execute("INSERT INTO FCT VALUES (?, 'C1', ?, '2026-12-01', '2026-12-31', '')",
                                 {cns, cns + row})
                        .ok());
    };
    for (int n = 0; n < 40; ++n) {
      const std::string cns = "S" + std::to_string(n);
      headers(cns);
      Model& m = standard[cns];
      // Lines of 2.345 + 2.345: 2.35 + 2.35 under a SUB-TOTAL of 4.70.
      const int lines = n == 0 ? 2 : 1 + static_cast<int>(gen() % 6);
      for (int i = 0; i < lines; ++i) {
        const int64_t k = n == 0 ? 2345 : thousandths(9999999);
        item(cns, "VTA", k);
        m.lines.push_back(round_div(k, 10));
        m.subtotal += round_div(k, 10);
      }
      const int64_t iva = thousandths(999999), rtf = thousandths(99999);
      item(cns, "IVA", iva);
      item(cns, "RTF", -rtf);
      m.iva = round_div(iva, 10);
      m.retefuente = round_div(rtf, 10);
    }
    for (int n = 0; n < 40; ++n) {
      const std::string cns = "G" + std::to_string(n);
      headers(cns);
      Model& m = grouped[cns];
      for (const char* code : {"G1", "G2", "G3"}) {
        int64_t line = 0;
        for (int i = 1 + static_cast<int>(gen() % 3); i > 0; --i) {
          const bool debit = gen() % 3 == 0;
          const int64_t k = thousandths(999999);
          item(cns, code, k, debit ? "DB" : "CR");
          line += debit ? -round_div(k, 10) : round_div(k, 10);
        }
        m.lines.push_back(round_div(line, 100) * 100);
        m.subtotal += line;
      }
      const int64_t iva = thousandths(99999), riv = thousandths(9999), rcr = thousandths(9999), rfd = thousandths(9999);
      item(cns, "IVC", iva);
      item(cns, "RIV", riv);
      item(cns, "RCR", rcr);
      item(cns, "RFD", rfd);
      m.iva = round_div(iva, 10);
      m.reteiva = round_div(riv, 10);
      m.retecree = round_div(rcr, 10);
      m.retefuente = round_div(rfd, 10);
    }
    exec(*db_, "COMMIT");
    for (const auto* rule : {&standard, &grouped}) {
      std::vector<std::string> invoices;
      for (const auto& [cns, m] : *rule) invoices.push_back(cns);
      std::string args = "print --db " + testing::shell_quoted(db) +
                         " --user ana --app FACTURACION --company 01 --dest MetaFile --tmpfile F"
                         " --preview-answer close --summary s.json" + (rule == &grouped ? " --app-type 1" : "");
      for (const auto& i : invoices) args += " --invoice " + i;
      const testing::CommandResult r = testing::run_ech35(args, dir_);
      ASSERT_EQ(r.status, 0) << r.err;
      std::ifstream in(dir_ / "s.json");
      const auto j = nlohmann::json::parse(in);
      ASSERT_EQ(j["pages"].size(), 2 * invoices.size());
      std::map<std::string, std::vector<nlohmann::json>> pages;
      for (const auto& p : j["pages"]) pages[p["invoice"].get<std::string>()].push_back(p["fields"]);
      for (const auto& [cns, m] : *rule) {
        SCOPED_TRACE(cns);
        ASSERT_EQ(pages[cns].size(), 2u);
        auto second = pages[cns][1];
        second["?FCT:N_FACTURA"] = pages[cns][0]["?FCT:N_FACTURA"];
        EXPECT_TRUE(second == pages[cns][0]) << "the second page is not the first again";
        const auto& f = pages[cns][0];
        auto cents = [&](const std::string& field) { return printed_cents(f[field].get<std::string>()); };
        int64_t lines = 0;
        for (size_t i = 0; i < 18; ++i) {
          const int64_t line = cents("?LOC:VALOR_IPF_" + std::to_string(i + 1));
          EXPECT_EQ(line, i < m.lines.size() ? m.lines[i] : 0) << "line " << i + 1;
          lines += line;
        }
        const int64_t subtotal = cents("?LOC:SUBTOTAL"), total = cents("?LOC:TOTAL");
        EXPECT_EQ(subtotal, m.subtotal);
        // Direct lines are the SUB-TOTAL's figures; grouped lines its figures
        // in whole units.
        if (rule == &standard) {
          EXPECT_EQ(subtotal, lines);
        }
        EXPECT_EQ(cents("?LOC:IVA"), m.iva);
        EXPECT_EQ(cents("?LOC:VLR_RETEFUENTE"), m.retefuente);
        EXPECT_EQ(cents("?LOC:RETEIVA"), m.reteiva);
        EXPECT_EQ(cents("?LOC:RETECREE"), m.retecree);
        EXPECT_EQ(total, subtotal + cents("?LOC:IVA") - cents("?LOC:VLR_RETEFUENTE") - cents("?LOC:RETEIVA") -
                             cents("?LOC:RETECREE"));
        const std::string words = f["?LOC:MONTO"];
        const int64_t word_cents = std::stoll(words.substr(words.find(" CON ") + 5, 2));
        EXPECT_EQ(word_cents, (total < 0 ? -total : total) % 100) << words;
      }
    }
    pg_.reset();
    file_.reset();
  }
}

}  // namespace
}  // namespace ech35::testing
