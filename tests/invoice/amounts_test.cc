// The amounts and the base text of an invoice page.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "invoice/generafactura.h"
#include "support/pipeline_fixture.h"

namespace ech35::testing {
namespace {

// Checks the figures of an invoice page from tables of inputs and expected results. The amounts
// test fills the run's fields, calls invoice_amounts and compares the totals it leaves there; the
// base text test does the same with a subtotal and a factor and compares the whole message field.
// The percentage test calls a plain function and needs no run. In each amount row the first eight
// numbers are inputs and the last six are results.
struct AmountCase {
  const char* name;
  double valor, aiu, iva, iva2, deducir, retefuente, reteiva, retecree;
  double subtotal, subtotal1, subtotal2, retefuente_out, retecree_out, total;
};

// The first row traced: 1000 - 100 gives 900, adding the 100 back gives 1000, and IVA of 19 makes
// 1019. The withholdings then count as 40, 5 and 3, so the total is 1019 - 48 = 971.
const AmountCase kAmountCases[] = {
    {"withholdings made non-negative and subtracted", 1000, 100, 19, 0, 0, -40, 5, -3,  //
     900, 1000, 1019, 40, 3, 971},
    {"a negative withholding on IVA raises the total", 1000, 0, 0, 0, 0, 0, -50, 0,  //
     1000, 1000, 1000, 0, 0, 1050},
    {"positive withholdings stay as they are", 500, 0, 95, 5, 0, 20, 0, 7,  //
     500, 500, 600, 20, 7, 573},
    {"the deduction is subtracted", 1000, 0, 190, 0, 300, 0, 0, 0,  //
     1000, 1000, 1190, 0, 0, 890},
    {"all zero", 0, 0, 0, 0, 0, 0, 0, 0,  //
     0, 0, 0, 0, 0, 0},
    // Each sum in cents: no binary noise is left over to print.
    {"sums in cents", 0.1, 0, 0.2, 0, 0, 0, 0, 0,  //
     0.1, 0.1, 0.3, 0, 0, 0.3},
    {"every step in cents", 4.7, 0.05, 0.89, 0.01, 0.1, -0.2, 0.3, -0.3,  //
     4.65, 4.7, 5.6, 0.2, 0.3, 4.7},
};

TEST(InvoiceAmounts, TableOfCases) {
  PipelineHost p("sqlite");
  ech35::Run& r = p.start();
  for (const auto& c : kAmountCases) {
    // One run serves all rows, and invoice_amounts overwrites two of its own inputs,
    // VLR_RETEFUENTE and RETECREE. Every input must therefore be set again for each row.
    r.LOC.VALOR = c.valor;
    r.LOC.AIU = c.aiu;
    r.LOC.IVA = c.iva;
    r.LOC.IVA2 = c.iva2;
    r.VLR_DEDUCIR = c.deducir;
    r.LOC.VLR_RETEFUENTE = c.retefuente;
    r.LOC.RETEIVA = c.reteiva;
    r.LOC.RETECREE = c.retecree;
    invoice_amounts(r);
    SCOPED_TRACE(c.name);
    // Compared exactly on purpose: plain doubles give 0.30000000000000004 for 0.1 + 0.2, which
    // would fail against the 0.3 expected in the cents row.
    EXPECT_EQ(r.LOC.SUBTOTAL, c.subtotal);
    EXPECT_EQ(r.LOC.SUBTOTAL1, c.subtotal1);
    EXPECT_EQ(r.LOC.SUBTOTAL2, c.subtotal2);
    EXPECT_EQ(r.LOC.VLR_RETEFUENTE, c.retefuente_out);
    EXPECT_EQ(r.LOC.RETECREE, c.retecree_out);
    // Unlike the other two withholdings, this one keeps its sign, which is why -50 raises a total
    // of 1000 to 1050.
    EXPECT_EQ(r.LOC.RETEIVA, c.reteiva);
    EXPECT_EQ(r.LOC.TOTAL, c.total);
  }
}

// Windows-1252: "ó" is one byte 0xF3, "ú" one byte 0xFA.
const std::string kBasePrefix =
    "Base para Iva, Retenci\xF3n en la Fuente e Impuestos Territoriales, seg\xFAn Art 46 Ley 1607 de 2012 (";

TEST(BaseMessage, TableOfBases) {
  // Guards the encoding of the prefix: in UTF-8 its two accented letters would take two bytes each
  // and the length would be 98.
  ASSERT_EQ(kBasePrefix.size(), 96u);
  struct Case {
    double subtotal, factor;
    const char* tail;
  } cases[] = {
      {1234567.4, 0.1, "$123.457)."},
      {0, 0.1, "$0)."},
      {1234567, 1, "$1.234.567)."},
      {999, 1, "$999)."},
      {1000, 1, "$1.000)."},
      {4.5, 1, "$5)."},          // half a unit rounds up
      {0.4, 1, "$0)."},
      {-1500, 1, "-$1.500)."},    // a credit invoice
      {9999999999, 1, "$9.999.999.999)."},
      {123456789012, 1, "$123.456.789.012)."},  // longer than the field: in full
      {15000, 0.19, "$2.850)."},
      // A REAL sum of 2230.77 + 1908.12 + 706.11 is 4844.999999999999: the
      // base is 484.50, whose half goes up.
      {2230.77 + 1908.12 + 706.11, 0.1, "$485)."},
      {1e308, 0.1, "##############)."},  // 308 digits would run past the text's end
      {std::numeric_limits<double>::infinity(), 0.1, "##############)."},
      {std::numeric_limits<double>::quiet_NaN(), 0.1, "##############)."},
  };
  PipelineHost p("sqlite");
  ech35::Run& r = p.start();
  for (const auto& c : cases) {
    r.LOC.SUBTOTAL = c.subtotal;
    r.FACTOR_IVA = c.factor;
    base_message(r);
    const std::string want = kBasePrefix + c.tail;
    // The field is compared at its full 255 characters, so text left from a longer message of the
    // row before would show up here.
    EXPECT_EQ(r.MENSAJE1.view(), want + std::string(255 - want.size(), ' ')) << c.subtotal << " x " << c.factor;
  }
}

// The percentage is cut, not rounded: 2 of 3 gives 66. The rows near 2147483647 need the
// multiplication by 100 done in a type wider than int, and one short of that maximum must still
// read 99.
TEST(ProgressPercent, WholePercentOfTheRequestNeverDividingByZeroNorAbove100) {
  struct Case {
    int begun, requested, want;
  } cases[] = {{1, 2, 50}, {2, 2, 100}, {1, 3, 33}, {2, 3, 66}, {1, 0, 0}, {0, 0, 0}, {3, 2, 100},
               {2147483647, 2147483647, 100}, {2147483646, 2147483647, 99}, {-1, 3, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(progress_percent(c.begun, c.requested), c.want) << c.begun << "/" << c.requested;
}

}  // namespace
}  // namespace ech35::testing
