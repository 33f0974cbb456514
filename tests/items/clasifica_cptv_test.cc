// CLASIFICA_CPTV, the concept-variable rule, from one table of cases. Grouped
// lines are moved into the line table with PASALINEAS; no concept variable is
// stored, so their captions are the concepts' own.
#include <gtest/gtest.h>

#include "host/globals.h"
#include "items/classify_cases.h"
#include "support/pipeline_fixture.h"

namespace ech35::testing {
namespace {

// Feeds items one at a time to the concept-variable rule and compares the totals and lines they
// leave in the run. An item gives the concept's nature, kind, class, group and digit, then the
// amount, and where needed the rate, code, caption and the item's own nature. Totals build up as
// items are classified, while grouped lines wait until PASALINEAS moves them. The last test checks
// that CLASIFICA picks this rule or the standard one from GLO.TP_APLICACION.
const ClassifyCase kCptvCases[] = {
    {"C2 and C3: an AIU item sets LOC:AIU and adds to LOC:VALOR",
     {{"CR", "C", "O", "IN", "3", 1000}},
     {.valor = 1000, .aiu = 1000}},
    {"C2 replaces: the last AIU item wins, LOC:VALOR takes both",
     {{"CR", "C", "O", "IN", "3", 1000}, {"CR", "C", "O", "IN", "3", 800}},
     {.valor = 1800, .aiu = 800}},
    {"C3 alone: other digit, billed value only",
     {{"CR", "C", "O", "IN", "5", 70}},
     {.valor = 70}},
    {"credit other amount of group NO changes nothing; D4 under debit with digit 1 deducts",
     {{"CR", "C", "O", "NO", "1", 500}, {"DB", "C", "O", "NO", "1", 250}, {"DB", "C", "O", "NO", "2", 90}},
     {.deducir = 250}},
    {"D2 and C4: withholdings at source lower LOC:VLR_RETEFUENTE in both natures",
     {{"DB", "C", "R", "", "", 300}, {"CR", "C", "R", "NO", "3", 100}},
     {.retefuente = -400}},
    {"a credit withholding outside group NO or digit 3 changes nothing",
     {{"CR", "C", "R", "IN", "3", 100}, {"CR", "C", "R", "NO", "1", 100}},
     {}},
    {"D3 and C5: CREE adds under debit and subtracts under credit",
     {{"DB", "C", "E", "", "", 200}, {"CR", "C", "E", "", "", 50}},
     {.retecree = 150}},
    {"D1: withholding on IVA keeps its sign",
     {{"DB", "C", "V", "", "", 120}, {"DB", "N", "V", "NO", "", -20}},
     {.reteiva = 100}},
    {"D2 and D5 together: a billed withholding item lowers the withholding and makes a line",
     {{"DB", "N", "R", "IN", "", 500, 0, "SRV", "Servicio"}},
     {.valor = 500, .retefuente = -500, .lines = {{"Servicio", 500}}}},
    {"C6: IVA with digit 7 or 1; other digits and debit IVA are ignored",
     {{"CR", "C", "A", "NO", "7", 1900, 19}, {"CR", "C", "A", "NO", "1", 50, 5},
      {"CR", "C", "A", "NO", "3", 11, 19}, {"DB", "C", "A", "NO", "7", 13, 19}, {"CR", "C", "A", "IN", "7", 17, 19}},
     {.iva = 1900, .iva2 = 50, .tasa = "19 %"}},
    {"C6 rate caption of a decimal rate",
     {{"CR", "C", "A", "NO", "1", 165, 16.5}},
     {.iva = 165, .tasa = "16.5 %"}},
    {"grouped amounts are signed by the item's own nature",
     {{"CR", "N", "", "IN", "", 100, 0, "A1", "Uno", "CR"}, {"CR", "N", "", "IN", "", 50, 0, "A1", "Uno", "XX"},
      {"DB", "N", "", "IN", "", 30, 0, "A1", "Uno", "DB"}},
     {.valor = 120, .lines = {{"Uno", 120}}}},
    {"grouped codes come out in ascending order, rounded to whole units",
     {{"CR", "N", "", "IN", "", 1234.6, 0, "B2", "Dos"}, {"CR", "N", "", "IN", "", 1234.4, 0, "A1", "Uno"},
      {"CR", "N", "", "IN", "", 0.5, 0, "C3", "Tres"}},
     {.valor = 2469.5, .lines = {{"Uno", 1234}, {"Dos", 1235}, {"Tres", 1}}}},
    {"codes equal in their first 16 characters share a line and the first caption",
     {{"CR", "N", "", "IN", "", 10, 0, "ABCDEFGHIJKLMNOPX", "Primero"},
      {"CR", "N", "", "IN", "", 5, 0, "ABCDEFGHIJKLMNOPY", "Segundo"}},
     {.valor = 15, .lines = {{"Primero", 15}}}},
    {"kind N outside group IN makes no line",
     {{"CR", "N", "", "NO", "", 100}, {"DB", "N", "O", "", "", 100}},
     {}},
    {"class T, blank concept and other groups change nothing",
     {{"CR", "C", "T", "IN", "3", 1}, {"DB", "C", "T", "NO", "1", 2}, {"", "", "", "", "", 3},
      {"CR", "C", "O", "XX", "3", 4}},
     {}},
};

TEST(CLASIFICA_CPTV, TableOfItems) {
  for (const auto& c : kCptvCases) {
    // A new host for every case, since the totals only ever add up and would carry over.
    PipelineHost p("sqlite");
    ech35::Run& r = p.start();
    for (const auto& it : c.items) {
      load_item(r, it);
      // Must follow each load at once: the rule works on the item currently loaded, and the next
      // load replaces it.
      r.CLASIFICA_CPTV();
    }
    // Called once, after the last item, so that amounts of one code are summed before rounding.
    // Only the lines are rounded: 1234.4, 1234.6 and 0.5 print as 1234, 1235 and 1, while
    // LOC.VALOR stays at 2469.5.
    r.PASALINEAS();
    EXPECT_CLASSIFIED(r, c);
  }
}

// CLASIFICA picks the rule per item from GLO:TP_APLICACION compared as text
// with "1": trailing blanks ignored, a leading blank counts.
TEST(CLASIFICA, ChoosesTheRuleByApplicationType) {
  struct Case {
    const char* tp;
    bool cptv;
  } cases[] = {{"1", true}, {"1   ", true}, {" 1", false}, {"", false}, {"2", false}, {"10", false}};
  for (const auto& c : cases) {
    PipelineHost p("sqlite");
    GLO.TP_APLICACION = c.tp;
    ech35::Run& r = p.start();
    // An AIU item: only the concept-variable rule sets LOC:AIU.
    load_item(r, {"CR", "C", "O", "IN", "3", 1000});
    r.CLASIFICA();
    // An ordinary debit item: only the standard rule appends a line.
    load_item(r, {"DB", "N", "", "", "", 10});
    r.CLASIFICA();
    // The two items test the choice from both sides. Under the standard rule the credit item
    // changes nothing and the debit item makes a line; under the concept-variable rule the first
    // sets AIU and the second, being outside group IN, makes no line.
    EXPECT_DOUBLE_EQ(r.LOC.AIU, c.cptv ? 1000 : 0) << '"' << c.tp << '"';
    EXPECT_EQ(r.NLINEA, c.cptv ? 0 : 1) << '"' << c.tp << '"';
  }
}

}  // namespace
}  // namespace ech35::testing
