// One invoice, one truth, end to end through the ech35 command on every
// backend: the figures and the words show the same cents, binary noise decides
// no half (a grouped line, the base), and an amount of any size prints.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/db/database.h"
#include "support/test_db.h"
#include "support/test_db_pg.h"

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
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ech35-truth-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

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
      if (file_) EXPECT_TRUE(create_schema(*file_).ok());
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
      if (!headers[i.cnsfct])
        EXPECT_TRUE(db_->Execute("INSERT INTO FCT VALUES (?, 'C1', ?, '2026-12-01', '2026-12-31', '')",
                                 {std::string(i.cnsfct), std::string(i.cnsfct)})
                        .ok());
      headers[i.cnsfct] = true;
      EXPECT_TRUE(db_->Execute("INSERT INTO FCTI VALUES (?, ?, ?, 'CR', '', '', 0)",
                               {std::string(i.cnsfct), std::string(i.cod_ipf), i.valor})
                      .ok());
    }
    return name;
  }

  // Prints the invoices of the table: the exit status and each page's fields.
  int print(const std::string& db, const std::string& args, const std::vector<std::string>& invoices,
            std::map<std::string, nlohmann::json>* fields) {
    std::string cmd = "cd '" + dir_.string() + "' && " + ECH35_BINARY + " print --db '" + db +
                      "' --user ana --app FACTURACION --company 01 --dialog confirm --dest MetaFile --tmpfile F"
                      " --preview-answer close --summary s.json " + args;
    for (const auto& i : invoices) cmd += " --invoice " + i;
    cmd += " </dev/null >/dev/null 2>stderr.txt";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(dir_ / "s.json");
    const auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_discarded())
      for (const auto& p : j["pages"]) (*fields)[p["invoice"].get<std::string>()] = p["fields"];
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  fs::path dir_;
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

}  // namespace
}  // namespace ech35::testing
