// CLASIFICA_GEN, the standard rule, from one table of cases.
#include <gtest/gtest.h>

#include <limits>

#include "items/classify_cases.h"
#include "support/pipeline_fixture.h"

namespace ech35::testing {
namespace {

// Feeds items one at a time to the standard rule and compares the totals, rate caption and lines
// they leave in the run. Here an ordinary debit item goes straight into the line table in reading
// order, so no PASALINEAS call is needed and the grouping queue must stay empty. The last test
// goes past the end of that table to check what is still counted.
const std::string k50(50, 'x');

// LOC.IVA stays open until it is above zero. After -10 at 19 % it still takes the next item, so 50
// at 5 % gives 40 with the caption "5 %"; after 1900 it is closed and the next amount goes to
// IVA2. In the caption row cut to 60, the 16-character code and a blank take 17 places, which
// leaves 43 for the text. A rate caption has 9 places: decimals and " %" may be cut, but a whole
// part that does not fit is replaced by # signs.
const ClassifyCase kGenCases[] = {
    {"ordinary item: a line with code, blank and caption; unrounded amount",
     {{"DB", "N", "", "", "", 1500.75}},
     {.valor = 1500.75, .lines = {{"VTA01 Venta", 1500.75}}}},
    {"two ordinary items of one code: two lines in reading order",
     {{"DB", "N", "", "", "", 100}, {"DB", "N", "", "", "", 1234.56}},
     {.valor = 1334.56, .lines = {{"VTA01 Venta", 100}, {"VTA01 Venta", 1234.56}}}},
    {"code longer than 16 characters is cut in the caption",
     {{"DB", "N", "", "", "", 10, 0, "ABCDEFGHIJKLMNOPQRS", "Venta"}},
     {.valor = 10, .lines = {{"ABCDEFGHIJKLMNOP Venta", 10}}}},
    {"caption cut to 60 characters",
     {{"DB", "N", "", "", "", 10, 0, "ABCDEFGHIJKLMNOP", k50.c_str()}},
     {.valor = 10, .lines = {{"ABCDEFGHIJKLMNOP " + k50.substr(0, 43), 10}}}},
    {"debit other amount: billed value, no line",
     {{"DB", "C", "O", "", "", 200}},
     {.valor = 200}},
    {"two IVA items: the first fixes LOC:IVA and the rate, the second goes to LOC:IVA2",
     {{"DB", "C", "A", "", "", 1900, 19}, {"DB", "C", "A", "", "", 50, 5}},
     {.iva = 1900, .iva2 = 50, .tasa = "19 %"}},
    {"a first IVA of 0 leaves the next one in LOC:IVA with its rate",
     {{"DB", "C", "A", "", "", 0, 19}, {"DB", "C", "A", "", "", 165, 16.5}},
     {.iva = 165, .tasa = "16.5 %"}},
    {"a negative first IVA keeps LOC:IVA open",
     {{"DB", "C", "A", "", "", -10, 19}, {"DB", "C", "A", "", "", 50, 5}},
     {.iva = 40, .tasa = "5 %"}},
    {"rate caption cut to 9 characters",
     {{"DB", "C", "A", "", "", 5, 12.3456789}},
     {.iva = 5, .tasa = "12.345678"}},
    {"a rate with binary noise is written as the decimal it stands for",
     {{"DB", "C", "A", "", "", 5, 0.1 + 0.2}},
     {.iva = 5, .tasa = "0.3 %"}},
    {"a rate of infinity is no number: the caption is filled, not \"0 %\"",
     {{"DB", "C", "A", "", "", 5, std::numeric_limits<double>::infinity()}},
     {.iva = 5, .tasa = "#########"}},
    {"a rate whose whole part does not fit is not cut into another rate",
     {{"DB", "C", "A", "", "", 5, 1e20}},
     {.iva = 5, .tasa = "#########"}},
    {"a negative rate whose sign and whole part do not fit: filled",
     {{"DB", "C", "A", "", "", 5, -123456789}},
     {.iva = 5, .tasa = "#########"}},
    {"a rate of nine whole digits still shows them, its \" %\" cut",
     {{"DB", "C", "A", "", "", 5, 123456789}},
     {.iva = 5, .tasa = "123456789"}},
    {"credit other amount and credit IVA change nothing",
     {{"CR", "C", "O", "", "", 200}, {"CR", "C", "A", "", "", 300, 19}},
     {}},
    {"credit withholdings add with their stored signs",
     {{"CR", "C", "R", "", "", -300}, {"CR", "C", "R", "", "", 100}},
     {.retefuente = -200}},
    {"credit ordinary item: deduction, no line",
     {{"CR", "N", "", "", "", 400}},
     {.deducir = 400}},
    {"classes T, V, E and a debit withholding change nothing",
     {{"DB", "C", "T", "", "", 1}, {"DB", "C", "V", "", "", 2}, {"CR", "C", "E", "", "", 3},
      {"DB", "C", "R", "", "", 4}},
     {}},
    {"a concept not found (blank) changes nothing",
     {{"", "", "", "", "", 99}},
     {}},
    {"letter case counts, trailing blanks do not",
     {{"db", "N", "", "", "", 7}, {"DB ", "N ", "", "", "", 8}},
     {.valor = 8, .lines = {{"VTA01 Venta", 8}}}},
};

TEST(CLASIFICA_GEN, TableOfItems) {
  for (const auto& c : kGenCases) {
    // A new host for every case: what a case leaves in LOC.IVA decides where the next IVA amount
    // goes, so a shared run would change later results.
    PipelineHost p("sqlite");
    ech35::Run& r = p.start();
    for (const auto& it : c.items) {
      load_item(r, it);
      r.CLASIFICA_GEN();
    }
    EXPECT_CLASSIFIED(r, c);
    // Shows that two items of one code were not grouped: they stay two lines, each with its own
    // unrounded amount.
    EXPECT_EQ(r.QITE.Records(), 0) << c.name;
  }
}

// The line table has 20 entries: a 21st direct line is counted, not stored,
// and its amount still goes into LOC:VALOR.
TEST(CLASIFICA_GEN, TwentyFirstLineIsNotStoredButCounts) {
  PipelineHost p("sqlite");
  ech35::Run& r = p.start();
  for (int i = 1; i <= 22; ++i) {
    // Each amount equals its line number, so the entry that holds it can be told apart. The cast
    // is needed because a brace initialiser does not accept a narrowing from int to double.
    load_item(r, {"DB", "N", "", "", "", static_cast<double>(i)});
    r.CLASIFICA_GEN();
  }
  // The counter runs past the 20 entries of the table, so code that uses NLINEA as an index has to
  // limit it first.
  EXPECT_EQ(r.NLINEA, 22);
  // All 22 amounts are in the sum, 253, including the two that have no line.
  EXPECT_DOUBLE_EQ(r.LOC.VALOR, 22 * 23 / 2);
  // The last entry still holds item 20: items 21 and 22 did not overwrite it.
  EXPECT_DOUBLE_EQ(r.LOC.VALOR_IPF[19], 20);
  EXPECT_EQ(r.LOC.DES_IPF[19].str(), "VTA01 Venta");
}

}  // namespace
}  // namespace ech35::testing
