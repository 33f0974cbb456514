// The item pass: LEERITEMS over the database, the captions of grouped lines
// and the copy of QITE into the line table.
#include <gtest/gtest.h>

#include <string>

#include "base/cp1252.h"
#include "host/globals.h"
#include "items/classify_cases.h"
#include "support/pipeline_fixture.h"
#include "support/test_db.h"

namespace ech35::testing {
namespace {

// Captions of new grouped lines: the concept variable's description and the
// factor "Circv:Factor_base" / 1000, or the concept's caption without CPTV.
TEST(AGRUPALINEA, CaptionsFromConceptVariables) {
  struct Case {
    const char* name;
    const char* concepto;  // FCTI:CONCEPTO
    const char* value;     // what VARCPTVGEN answers
    const char* caption;   // UTF-8
    double factor;
  } cases[] = {
      {"factor with decimals", "RET", "12500", "Servicio técnico 12.5%", 12.5},
      {"whole factor", "RET", "100000", "Servicio técnico 100%", 100},
      {"small factor", "RET", "5", "Servicio técnico 0.005%", 0.005},
      {"zero factor: no factor", "RET", "0", "Servicio técnico", 0},
      {"negative factor: no factor", "RET", "-5000", "Servicio técnico", -5},
      {"no value: no factor", "RET", "", "Servicio técnico", 0},
      {"a value that is not a number counts as 0", "RET", "doce", "Servicio técnico", 0},
      // A concept of 5 characters is no concept variable's (of 4): not that of
      // its first 4 (the data module names it).
      {"a concept longer than a concept variable's finds none", "RETEX", "19000", "Concepto de la tabla", -1},
      {"no concept variable: the concept's caption", "OTRO", "12500", "Concepto de la tabla", -1},
      {"caption cut to 60 characters", "LARG", "12500", "", 12.5},
  };
  const std::string long_des(58, 'd');
  for (const auto& c : cases) {
    PipelineHost p("sqlite");
    p.cptv("RET", "K1", "Servicio técnico");
    p.cptv("RETE", "K1", "Servicio técnico");
    p.cptv("LARG", "K1", long_des);
    ech35::Run& r = p.start();
    r.FACTOR_BASE = -1;  // kept when no concept variable is found
    p.utility.variables[{from_utf8(c.concepto), "K1"}] = c.value;
    p.utility.variables[{"RETEX", "K1"}] = c.value;
    load_item(r, {"CR", "N", "", "IN", "", 10, 0, "SRV", "Concepto de la tabla"});
    r.rec.FCTI.CONCEPTO = c.concepto;
    r.rec.FCTI.CLAVE_CPTV = "K1";
    r.AGRUPALINEA();
    ASSERT_EQ(r.QITE.Get(1), 0) << c.name;
    const std::string want = std::string(c.concepto) == "LARG" ? (long_des + " 1") : from_utf8(c.caption);
    EXPECT_EQ(r.QITE.rec.DES_IPF.str(), want) << c.name;
    EXPECT_EQ(r.FACTOR_BASE, c.factor) << c.name;
    EXPECT_EQ(r.LOC.VALOR, 10) << c.name;
    if (c.factor != -1) {
      EXPECT_TRUE(has(p.utility.calls, "VARCPTVGEN(Circv:Factor_base," + std::string(c.concepto) + ",K1,0)"))
          << c.name;
    }
    const auto problems = p.inner->BackendProblems();
    if (std::string(c.concepto) == "RETEX") {
      ASSERT_EQ(problems.size(), 1u) << c.name;
      EXPECT_NE(problems[0].find("CPTV.CONCEPTO 'RETEX' is longer than the 4 characters"), std::string::npos)
          << problems[0];
    } else {
      EXPECT_TRUE(problems.empty()) << c.name;
    }
  }
}

// A later item of a code adds to its line; the caption stays the first one
// and CPTV is not read again.
TEST(AGRUPALINEA, ExistingLineKeepsItsCaption) {
  PipelineHost p("sqlite");
  p.cptv("RET", "K1", "Primero");
  p.cptv("RET", "K2", "Segundo");
  ech35::Run& r = p.start();
  load_item(r, {"CR", "N", "", "IN", "", 100, 0, "SRV"});
  r.rec.FCTI.CONCEPTO = "RET";
  r.rec.FCTI.CLAVE_CPTV = "K1";
  r.AGRUPALINEA();
  load_item(r, {"CR", "N", "", "IN", "", 40, 0, "SRV", "x", "DB"});
  r.rec.FCTI.CONCEPTO = "RET";
  r.rec.FCTI.CLAVE_CPTV = "K2";
  r.AGRUPALINEA();
  ASSERT_EQ(r.QITE.Records(), 1);
  ASSERT_EQ(r.QITE.Get(1), 0);
  EXPECT_EQ(r.QITE.rec.DES_IPF.str(), "Primero");
  EXPECT_EQ(r.QITE.rec.VALOR_IPF, 60);
  EXPECT_EQ(r.LOC.VALOR, 60);
}

// Grouped lines into the line table: 18 shown in ascending code order, the
// rest counted; amounts rounded to whole units; no grouped lines leaves the
// direct lines alone.
TEST(PASALINEAS, EighteenLinesRoundedInCodeOrder) {
  PipelineHost p("sqlite");
  ech35::Run& r = p.start();
  for (int i = 25; i >= 1; --i) {
    char code[8];
    std::snprintf(code, sizeof code, "G%02d", i);
    load_item(r, {"CR", "N", "", "IN", "", i + 0.5, 0, code, code});
    r.AGRUPALINEA();
  }
  r.PASALINEAS();
  EXPECT_EQ(r.NLINEA, 25);
  for (int i = 1; i <= 18; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "G%02d", i);
    EXPECT_EQ(r.LOC.DES_IPF[static_cast<size_t>(i - 1)].str(), code);
    EXPECT_EQ(r.LOC.VALOR_IPF[static_cast<size_t>(i - 1)], i + 1) << code;  // x.5 rounds up
  }
  EXPECT_TRUE(r.LOC.DES_IPF[18].blank());
  EXPECT_TRUE(r.LOC.DES_IPF[19].blank());
  EXPECT_EQ(r.LOC.VALOR_IPF[18], 0);
  EXPECT_DOUBLE_EQ(r.LOC.VALOR, 25 * 26 / 2 + 25 * 0.5);

  PipelineHost q("sqlite");
  ech35::Run& s = q.start();
  s.AppendLine("VTA01 Venta", 1234.56);
  s.PASALINEAS();
  EXPECT_EQ(s.NLINEA, 1);
  EXPECT_EQ(s.LOC.DES_IPF[0].str(), "VTA01 Venta");
  EXPECT_EQ(s.LOC.VALOR_IPF[0], 1234.56);
}

TEST(LEERITEMS, ReadsTheItemsOfTheHeaderWithTheirConcepts) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    PipelineHost p(backend);
    p.ipf("VTA01", "Venta", "N", "DB", "");
    p.ipf("IVA19", "IVA", "C", "DB", "A");
    // A concept of another company is not the user's.
    Status s = p.db->Execute("INSERT INTO IPF (CIA, COD_IPF, DES_IPF, TIPO, NATURALEZA) VALUES ('02', 'OTRA', "
                             "'Otra', 'N', 'DB')",
                             {});
    ASSERT_TRUE(s.ok()) << s.message();
    p.item("A1 ", "VTA01", 1000);
    p.item("A1 ", "ZZZ", 500);  // no concept: seen blank, not as the previous one
    p.item("A1 ", "OTRA", 300);
    p.item("A1 ", "IVA19", 190, "CR", "", "", 19);
    p.item("A1", "VTA01", 7);  // another consecutive
    ech35::Run& r = p.start();
    // What an earlier invoice left.
    r.LOC.VALOR = r.LOC.TOTAL = r.LOC.SUBTOTAL = r.LOC.SUBTOTAL1 = r.LOC.SUBTOTAL2 = 9;
    r.LOC.AIU = r.LOC.IVA = r.LOC.IVA2 = 9;
    r.LOC.TASA = "5 %";
    r.LOC.COD_IPF = "OLD";
    for (auto& d : r.LOC.DES_IPF) d = "old";
    r.LOC.VALOR_IPF.fill(9);
    r.NLINEA = 20;
    r.rec.FCT.CNSFCT = "A1 ";  // as stored: not trimmed
    r.LEERITEMS();
    EXPECT_TRUE(has(p.log, "sql FCTI SELECT * FROM FCTI WHERE FCTI.CNSFCT = 'A1 '"));
    EXPECT_TRUE(has(p.utility.calls, "FNSQLFMT(A1 )"));
    EXPECT_EQ(r.LOC.FILTRADO.view(), "SELECT * FROM FCTI WHERE FCTI.CNSFCT = 'A1 '");
    EXPECT_EQ(stored_lines(r), (Lines{{"VTA01 Venta", 1000}}));
    EXPECT_EQ(r.LOC.VALOR, 1000);
    EXPECT_EQ(r.LOC.IVA, 190);  // the concept's nature counts, not the item's
    EXPECT_EQ(r.LOC.TASA.view(), "19 %");
    EXPECT_EQ(r.LOC.TOTAL, 0);
    EXPECT_EQ(r.LOC.AIU, 0);
    EXPECT_EQ(r.LOC.IVA2, 0);
    EXPECT_EQ(r.LOC.SUBTOTAL, 0);
    EXPECT_TRUE(r.LOC.COD_IPF == "VTA01");
    for (size_t i = 1; i < 20; ++i) {
      EXPECT_TRUE(r.LOC.DES_IPF[i].blank()) << i;
      EXPECT_EQ(r.LOC.VALOR_IPF[i], 0) << i;
    }
  }
}

TEST(LEERITEMS, AnInvoiceWithoutItemsClearsTheRateAndLines) {
  PipelineHost p("sqlite");
  ech35::Run& r = p.start();
  r.LOC.TASA = "19 %";
  r.LOC.IVA = 190;
  r.LOC.DES_IPF[0] = "VTA01 Venta";
  r.LOC.VALOR_IPF[0] = 1000;
  r.NLINEA = 1;
  r.rec.FCT.CNSFCT = "NINGUNA";
  r.LEERITEMS();
  EXPECT_EQ(r.LOC.TASA.view(), "");
  EXPECT_EQ(r.LOC.IVA, 0);
  EXPECT_EQ(r.NLINEA, 0);
  EXPECT_TRUE(r.LOC.DES_IPF[0].blank());
  EXPECT_EQ(r.LOC.VALOR_IPF[0], 0);
}

TEST(QiteQueue, KeepsCodesInAscendingCharacterOrder) {
  QITEQueue q;
  for (const char* code : {"b", "B", "a ", "A", "10", "9", "\xE1"}) {
    q.rec = QITERecord{};
    q.rec.COD_IPF = code;
    q.rec.VALOR_IPF = 1;
    if (q.GetByKey() == 0) {
      q.rec.VALOR_IPF += 1;
      q.Put();
    } else {
      q.Add();
    }
  }
  std::vector<std::string> order;
  for (int i = 1; i <= q.Records(); ++i) {
    ASSERT_EQ(q.Get(i), 0);
    order.push_back(q.rec.COD_IPF.str());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"10", "9", "A", "B", "a", "b", "\xE1"}));
  EXPECT_NE(q.Get(0), 0);
  EXPECT_NE(q.Get(q.Records() + 1), 0);
  q.Free();
  EXPECT_EQ(q.Records(), 0);
}

}  // namespace
}  // namespace ech35::testing
