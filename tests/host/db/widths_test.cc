// A longer code never turns into a valid one: the schema refuses a value
// longer than its field on every backend, and a database written without those
// widths gets no match for such a row, which the data module reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/cp1252.h"
#include "host/globals.h"
#include "support/pipeline_fixture.h"
#include "support/test_db.h"

namespace ech35::testing {
namespace {

struct Refused {
  const char* what;
  const char* sql;  // one parameter: the value
  std::string longer, fits;
};

const Refused kRefused[] = {
    {"an item's nature", "INSERT INTO FCTI (CNSFCT, NATURALEZA) VALUES ('1', ?)", "DBX", "DB"},
    {"an item's concept", "INSERT INTO FCTI (CNSFCT, COD_IPF) VALUES ('1', ?)", std::string(31, 'A'),
     std::string(30, 'A')},
    {"an item's concept variable", "INSERT INTO FCTI (CNSFCT, CLAVE_CPTV) VALUES ('1', ?)", std::string(21, 'K'),
     std::string(20, 'K')},
    {"a concept's nature", "INSERT INTO IPF (CIA, COD_IPF, NATURALEZA) VALUES ('01', 'X', ?)", "DBX", "DB"},
    {"a concept's class", "INSERT INTO IPF (CIA, COD_IPF, CLASE) VALUES ('01', 'X', ?)", "AX", "A"},
    {"a concept's group", "INSERT INTO IPF (CIA, COD_IPF, GRUPO) VALUES ('01', 'X', ?)", "INX", "IN"},
    {"a concept's kind", "INSERT INTO IPF (CIA, COD_IPF, TIPO) VALUES ('01', 'X', ?)", "NC", "N"},
    {"a concept's digit", "INSERT INTO IPF (CIA, COD_IPF, SUBGRUPO) VALUES ('01', 'X', ?)", "37", "3"},
    {"a header's customer", "INSERT INTO FCT (CNSFCT, TERCERO) VALUES ('1', ?)", std::string(21, 'C'),
     std::string(20, 'C')},
    {"a customer's city", "INSERT INTO PRO (TERCERO, CIUDAD) VALUES ('C1', ?)", "050011", "05001"},
    {"a concept variable's key", "INSERT INTO CPTV (CONCEPTO, CLAVE) VALUES ('NOM', ?)", std::string(13, 'B'),
     std::string(12, 'B')},
    {"a free text", "INSERT INTO FCT (CNSFCT, DES_CONCEPTO) VALUES ('2', ?)", std::string(4001, 'x'),
     std::string(4000, 'x')},
    // Widths count characters, not the bytes of UTF-8.
    {"a name with accents", "INSERT INTO CIU (CODIGO, NOMBRE) VALUES ('1', ?)", std::string(161, 'n'),
     [] {
       std::string s;
       for (int i = 0; i < 160; ++i) s += "\xC3\xB1";  // "ñ"
       return s;
     }()},
};

TEST(SchemaWidths, ALongerValueIsRefusedWhenWritten) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    for (const auto& c : kRefused) {
      SCOPED_TRACE(c.what);
      auto db = make_test_db(backend);
      ASSERT_NE(db, nullptr);
      EXPECT_FALSE(db->Execute(c.sql, {c.longer}).ok());
      EXPECT_TRUE(db->Execute(c.sql, {c.fits}).ok());
    }
  }
}

// A database written before the widths were declared.
struct OldRow {
  const char* name;
  bool concept_variables;  // GLO:TP_APLICACION "1"
  std::function<void(PipelineHost&)> rows;
  size_t pages;
  double valor, iva;
  int32_t lines;
  std::string problem;  // part of the one problem reported
};

const OldRow kOld[] = {
    {"a concept's nature DBX is not DB: the item makes no line", false,
     [](PipelineHost& p) {
       p.ipf("VTX", "Venta X", "N", "DBX", "");
       p.item("1", "VTX", 100);
     },
     1, 50, 0, 1, "IPF row 01/VTX taken as not found: NATURALEZA 'DBX' is longer than the 2 characters"},
    {"a class AX is not IVA", false,
     [](PipelineHost& p) {
       p.ipf("IVX", "IVA X", "C", "DB", "AX");
       p.item("1", "IVX", 19);
     },
     1, 50, 0, 1, "CLASE 'AX'"},
    {"a group INX makes no grouped line", true,
     [](PipelineHost& p) {
       p.ipf("GRX", "Grupo X", "N", "CR", "", "INX");
       p.item("1", "GRX", 100);
     },
     1, 50, 0, 1, "GRUPO 'INX'"},
    {"an item's nature DBX is left out, not counted negative", true,
     [](PipelineHost& p) { p.item("1", "GRP", 100, "DBX"); }, 1, 50, 0, 1,
     "invoice 1: item GRP left out: NATURALEZA 'DBX'"},
    {"an item's concept of 31 characters does not reach the concept of its first 30", false,
     [](PipelineHost& p) {
       p.ipf(std::string(30, 'A'), "Treinta", "N", "DB", "");
       p.item("1", std::string(31, 'A'), 100);
     },
     1, 50, 0, 1, "COD_IPF '" + std::string(31, 'A') + "'"},
    {"a header's customer of 21 characters does not reach the customer of its first 20", false,
     [](PipelineHost& p) {
       p.customer(std::string(20, 'C'), "Veinte", "1", "", "05001");
       p.header("1", std::string(21, 'C'), "0002");
     },
     1, 50, 0, 1, "invoice 1: header row 0002 left out: TERCERO"},
    {"a customer's city of 6 characters: the customer is not found", false,
     [](PipelineHost& p) {
       p.customer("C2", "Seis", "2", "", "050011");
       p.header("1", "C2", "0002");
     },
     1, 50, 0, 1, "PRO row C2 taken as not found: CIUDAD '050011'"},
};

TEST(SchemaWidths, AnOlderDatabaseGetsNoMatchForALongerCodeAndSaysSo) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    for (const auto& c : kOld) {
      SCOPED_TRACE(c.name);
      PipelineHost p(backend);
      use_unbounded_schema(*p.db);
      p.city("05001", "Medellín");
      p.customer("C1", "Alfa", "900", "1", "05001");
      p.ipf("VTA", "Venta", "N", "DB", "");
      p.ipf("GRP", "Servicio", "N", "CR", "", "IN");
      p.header("1", "C1", "0001");
      p.item("1", c.concept_variables ? "GRP" : "VTA", 50);
      c.rows(p);
      if (c.concept_variables) GLO.TP_APLICACION = "1";
      p.select({"1"});
      ASSERT_EQ(p.pages.size(), c.pages);
      EXPECT_EQ(p.pages[0].n_factura, "0001");
      EXPECT_EQ(p.pages[0].valor, c.valor);
      EXPECT_EQ(p.pages[0].iva, c.iva);
      EXPECT_EQ(p.pages[0].nlinea, c.lines);
      const auto problems = p.inner->BackendProblems();
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    }
  }
}

}  // namespace
}  // namespace ech35::testing
