// A longer code never turns into a valid one: the schema refuses a value
// longer than its field on every backend, and a database written without those
// widths gets no match for such a row, which the data module reports.
#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <string>

#include "base/cp1252.h"
#include "host/globals.h"
#include "support/pipeline_fixture.h"
#include "support/test_db.h"

namespace ech35::testing {
namespace {

// One value on each side of a field's limit: `longer` is one character past the width and `fits`
// fills it exactly, as with 31 and 30 characters for an item's concept.
struct Refused {
  const char* what;
  const char* sql;  // one parameter: the value
  std::string longer, fits;
};

// For the codes, the longer value begins with the one that fits, so a backend that cut it instead
// of refusing it would turn DBX into DB, or 050011 into the real city 05001.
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
       // 160 characters but 320 bytes of UTF-8: a width counted in bytes would refuse this value,
       // though it exactly fills the field.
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
      // A new database for each value, because the statements reuse the same literals ('1', '01',
      // 'X') and a row from one case must not meet the next.
      auto db = make_test_db(backend);
      ASSERT_NE(db, nullptr);
      EXPECT_FALSE(db->Execute(c.sql, {c.longer}).ok());
      // The same statement with the shorter value has to pass, which shows that the refusal above
      // came from the length and not from the SQL itself.
      EXPECT_TRUE(db->Execute(c.sql, {c.fits}).ok());
    }
  }
}

// A database written before the widths were declared: trailing blanks are
// padding, and a code or key longer than its field otherwise matches nothing
// and is named once, with its invoice, column and value.
struct OldRow {
  const char* name;
  bool concept_variables;  // GLO:TP_APLICACION "1"
  // Adds the case's own rows to the base invoice, which the test has already written: consecutive
  // 1, customer C1, header 0001 and one item of 50.
  std::function<void(PipelineHost&)> rows;
  // Two when the case gives invoice 1 a second header row whose customer is found.
  size_t pages;
  // Expected on every page of the case, so an invoice with two headers shows the same 50 on both.
  double valor, iva;
  int32_t lines;
  std::string problem;  // part of the one problem reported; "" none
  std::string last_city = "Medellín";  // of the last page
  std::string last_line{};  // caption of the last page's last line, when given
  // The consecutives selected for the run; the outcome must hold one entry for each, even one that
  // prints no page.
  std::vector<std::string> invoices = {"1"};
};

// The base item alone gives valor 50 and one line, so a case that expects just that says its own
// row added nothing. The cases down to the padding ones each expect one problem; the padding ones
// expect none.
const OldRow kOld[] = {
    {"a concept's nature DBX is not DB: the item makes no line", false,
     [](PipelineHost& p) {
       // Read as DB, this item would add its 100 on a second line, 150 in all, as the concept with
       // nature 'DB ' does further down.
       p.ipf("VTX", "Venta X", "N", "DBX", "");
       p.item("1", "VTX", 100);
     },
     1, 50, 0, 1, "IPF row 01/VTX taken as not found: IPF.NATURALEZA 'DBX' is longer than the 2 characters"},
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
     "invoice 1: item GRP left out: FCTI.NATURALEZA 'DBX'"},
    {"an item's concept of 31 characters does not reach the concept of its first 30", false,
     [](PipelineHost& p) {
       // The concept of 30 characters exists on purpose: a lookup that cut the item's 31 would
       // find it and add 100.
       p.ipf(std::string(30, 'A'), "Treinta", "N", "DB", "");
       p.item("1", std::string(31, 'A'), 100);
     },
     1, 50, 0, 1, "item " + std::string(31, 'A') + " left out: FCTI.COD_IPF '" + std::string(31, 'A') + "'"},
    {"a header's customer of 21 characters does not reach the customer of its first 20", false,
     [](PipelineHost& p) {
       // This customer is there to be found by mistake: cutting the header's 21 characters to 20
       // would reach it and print a second page.
       p.customer(std::string(20, 'C'), "Veinte", "1", "", "05001");
       p.header("1", std::string(21, 'C'), "0002");
     },
     1, 50, 0, 1, "invoice 1: header row 0002 left out: FCT.TERCERO"},
    {"a consecutive whose only header row is left out is named as such, not as one without a header", false,
     [](PipelineHost& p) { p.header("2", std::string(21, 'C'), "0003"); }, 1, 50, 0, 1,
     "invoice 2: header row 0003 left out: FCT.TERCERO", "Medellín", "", {"1", "2"}},
    {"a customer's city of 6 characters is a city not found: the page prints with a blank city", false,
     [](PipelineHost& p) {
       // 050011 begins with 05001, the city that exists, so a cut code would print Medellín where
       // a blank city is expected.
       p.customer("C2", "Seis", "2", "", "050011");
       p.header("1", "C2", "0002");
     },
     2, 50, 0, 1, "invoice 1: CIU.CODIGO '050011' is longer than the 5 characters of its field, so no CIU row", ""},
    {"an item's concept variable key of 13 characters finds none, not the one of its first 12, and is named once",
     true,
     [](PipelineHost& p) {
       // Two items share one key that is too long, so a single problem shows that it is reported
       // once. Both still make their lines, 50 + 10 + 10 = 70, and the last keeps the concept's
       // name, Servicio R, instead of Otra clave.
       p.ipf("GRQ", "Servicio Q", "N", "CR", "", "IN");
       p.ipf("GRR", "Servicio R", "N", "CR", "", "IN");
       p.cptv("NOM", std::string(12, 'B'), "Otra clave");
       p.item("1", "GRQ", 10, "CR", "NOM", std::string(13, 'B'));
       p.item("1", "GRR", 10, "CR", "NOM", std::string(13, 'B'));
     },
     1, 70, 0, 3, "invoice 1: CPTV.CLAVE '" + std::string(13, 'B') + "' is longer than the 12 characters", "Medellín",
     "Servicio R"},
    {"an item's concept of 5 characters finds no concept variable, not the one of its first 4", true,
     [](PipelineHost& p) {
       // NOMIX fits the item's own field of 10 but not the 4 of CPTV.CONCEPTO, so only the lookup
       // fails: the item still adds its 10 and is captioned with its concept's name.
       p.ipf("GRQ", "Servicio Q", "N", "CR", "", "IN");
       p.cptv("NOMI", "K1", "Con clave");
       p.item("1", "GRQ", 10, "CR", "NOMIX", "K1");
     },
     1, 60, 0, 2, "invoice 1: CPTV.CONCEPTO 'NOMIX' is longer than the 4 characters", "Medellín", "Servicio Q"},
    {"an item's concept of 11 characters is left out: no concept variable value is read for its first 10", true,
     [](PipelineHost& p) {
       // Here the value is too long for the item's own field, so the whole item goes and valor
       // stays at 50, unlike the 60 of the case above.
       p.ipf("GRQ", "Servicio Q", "N", "CR", "", "IN");
       p.cptv("NOMI", "K1", "Con clave");
       p.item("1", "GRQ", 10, "CR", std::string(11, 'N'), "K1");
     },
     1, 50, 0, 1, "invoice 1: item GRQ left out: FCTI.CONCEPTO '" + std::string(11, 'N') + "' is longer than the 10"},
    // Padding.
    {"a concept's nature 'DB ' is DB: the item makes its line", false,
     [](PipelineHost& p) {
       // The trailing blank is padding, so the nature counts as DB and the item adds its line: 50
       // + 100 = 150.
       p.ipf("VTB", "Venta B", "N", "DB ", "");
       p.item("1", "VTB", 100);
     },
     1, 150, 0, 2, "", "Medellín", "VTB Venta B"},
    {"a class 'A  ' is IVA", false,
     [](PipelineHost& p) {
       // Taken as class A, the item's 19 goes to iva; valor stays at 50 and no line is added.
       p.ipf("IVB", "IVA B", "C", "DB", "A  ");
       p.item("1", "IVB", 19, "CR", "", "", 19);
     },
     1, 50, 19, 1, ""},
    {"an item's nature 'DB ' counts negative in a grouped line", true,
     [](PipelineHost& p) { p.item("1", "GRP", 30, "DB "); }, 1, 20, 0, 1, ""},
    {"a header's customer padded past its 20 characters is that customer", false,
     [](PipelineHost& p) { p.header("1", "C1" + std::string(25, ' '), "0002"); }, 2, 50, 0, 1, ""},
    {"a customer's city padded past its 5 characters is that city", false,
     [](PipelineHost& p) {
       // Six characters like 050011 above, but the sixth is a blank, so the code still finds
       // Medellín.
       p.customer("C2", "Seis", "2", "", "05001 ");
       p.header("1", "C2", "0002");
     },
     2, 50, 0, 1, ""},
    {"an item's concept and key padded past their fields find their concept variable", true,
     [](PipelineHost& p) {
       // The item's values are padded to 10 and 20 characters, past the 4 and 12 of CPTV. They
       // must match once the blanks are dropped, which shows in the caption: Con clave, not
       // Servicio Q.
       p.ipf("GRQ", "Servicio Q", "N", "CR", "", "IN");
       p.cptv("NOMI", "K1", "Con clave");
       p.item("1", "GRQ", 10, "CR", "NOMI" + std::string(6, ' '), "K1" + std::string(18, ' '));
     },
     1, 60, 0, 2, "", "Medellín", "Con clave"},
};

TEST(SchemaWidths, AnOlderDatabaseGetsNoMatchForALongerCodeAndSaysSo) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    for (const auto& c : kOld) {
      SCOPED_TRACE(c.name);
      PipelineHost p(backend);
      // Must come before the first insert: under the declared widths the longer values would be
      // refused, as the test above checks, and there would be no old row to read.
      use_unbounded_schema(*p.db);
      p.city("05001", "Medellín");
      p.customer("C1", "Alfa", "900", "1", "05001");
      p.ipf("VTA", "Venta", "N", "DB", "");
      p.ipf("GRP", "Servicio", "N", "CR", "", "IN");
      p.header("1", "C1", "0001");
      // The base item is 50 either way; grouped cases need a concept of group IN, the others a
      // plain one of nature DB.
      p.item("1", c.concept_variables ? "GRP" : "VTA", 50);
      c.rows(p);
      if (c.concept_variables) GLO.TP_APLICACION = "1";
      p.select(c.invoices);
      // Fatal, because the checks below index the first and last page; a wrong count ends the
      // whole test, not just this case.
      ASSERT_EQ(p.pages.size(), c.pages);
      EXPECT_EQ(p.pages[0].n_factura, "0001");
      for (const auto& page : p.pages) {
        EXPECT_EQ(page.valor, c.valor);
        EXPECT_EQ(page.iva, c.iva);
        EXPECT_EQ(page.nlinea, c.lines);
      }
      // Pages hold Windows-1252 text, so the UTF-8 literal is converted before comparing.
      EXPECT_EQ(p.pages.back().ciudad, from_utf8(c.last_city));
      if (!c.last_line.empty()) {
        // The lines are counted from 1 and the captions indexed from 0: with 3 lines the last
        // caption is at index 2.
        EXPECT_EQ(p.pages.back().des_ipf[static_cast<size_t>(c.lines - 1)], from_utf8(c.last_line));
      }
      const auto problems = p.inner->BackendProblems();
      if (c.problem.empty()) {
        // The streamed text is evaluated only when the check fails, so problems[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(problems.empty()) << problems[0];
      } else {
        // Exactly one, so a second report of the same code fails too; being fatal, it also guards
        // the index below.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
      }
      // A row left out or a code not found is no invoice without a header.
      EXPECT_TRUE(p.h.outcome.notices.empty()) << p.h.outcome.notices[0];
      ASSERT_EQ(p.h.outcome.invoices.size(), c.invoices.size());
      // An invoice without pages comes up where consecutive 2 has its only header row left out; it
      // must carry this one reason.
      for (const auto& inv : p.h.outcome.invoices)
        if (inv.pages == 0) {
          EXPECT_EQ(inv.problems, std::vector<std::string>{"not printed: every header row was left out"});
        }
    }
  }
}

}  // namespace
}  // namespace ech35::testing
