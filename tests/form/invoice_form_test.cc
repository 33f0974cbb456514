// The invoice form: the control table as the engine lays it out on a filled
// run: names and bindings, cut formats, alignment, blank zero amounts, the
// wrapped messages, the grid and the font override.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "form/invoice_form.h"
#include "form/filled_run.h"
#include "page/fonts.h"
#include "render/page_helpers.h"
#include "report/report_engine.h"

namespace ech35 {
namespace {

using testing::FilledRun;
using testing::ops_of;
using testing::text_run;

// Prints the filled invoice through the real engine and checks the result in two ways: the drawing
// operations, with their positions and fonts, and the page's list of control names with their
// formatted text. Each test edits the run's variables or the report's settings first, then calls
// print(), then looks up text. Positions are in thousandths of an inch, and these two offsets are
// added to a control's own left and top to get its place on the page.
constexpr int kOx = 104 + 10, kOy = 73 + 10;

// GoogleTest builds a new fixture for each test, so edits to f do not carry over to the next one.
class InvoiceForm : public ::testing::Test {
 protected:
  // The run holds its report by the base type; the cast reaches the engine's page list and
  // delivery.
  ReportEngine& engine() { return *dynamic_cast<ReportEngine*>(f.run->report.get()); }
  // Each call prints another invoice with the variables as they stand. The page belongs to the
  // engine, so a test that needs it after a further print takes a copy.
  const Page& print() {
    engine().PrintDetail();
    return engine().LastPage();
  }
  // Needs a printed page, since it reads the last one. The marker for a missing name keeps an
  // unbound control distinct from a bound one whose text is empty.
  std::string field(const std::string& name) {
    for (const auto& [n, v] : engine().Pages().back().fields)
      if (n == name) return v;
    return "<none>";
  }
  FilledRun f;
};

TEST_F(InvoiceForm, EveryBoundControlIsNamedAfterItsVariable) {
  print();
  std::set<std::string> names;
  for (const auto& [n, v] : engine().Pages().back().fields) names.insert(n);
  std::vector<std::string> expected = {
      "?LOC:PREFIJO", "?FCT:N_FACTURA", "?LOC:RES_TIPO", "?LOC:FECHA_TIPO", "?LOC:NUM_DESDE", "?LOC:NUM_HASTA",
      "?LOC:RAZON", "?LOC:NITT", "?LOC:DIRECCIONT", "?LOC:TELEFONOT", "?LOC:CIUDADT", "?LOC:WEBT", "?LOC:IVA_REG",
      "?LOC:RES_CONTRIBUYENTE", "?LOC:RETENEDOR", "?LOC:OTRORET", "?REGTRIESP1", "?REGTRIESP2", "?REGTRIESP3",
      "?PRO:RAZONSOCIAL", "?LOC:IDTERCERO", "?PRO:DIRECCION", "?CIU:NOMBRE", "?PRO:TELEFONOS", "?FCT:F_FACTURA",
      "?FCT:F_VENCE", "?LOC:CONCEPTO_1", "?LOC:CONCEPTO_2", "?LOC:CONCEPTO_3", "?MENSAJE1", "?MENSAJE2", "?MENSAJE3",
      "?LOC:SUBTOTAL", "?LOC:TASA", "?LOC:IVA", "?LOC:VLR_RETEFUENTE", "?LOC:RETEIVA", "?LOC:RETECREE", "?LOC:TOTAL",
      "?LOC:MONTO", "?GLO:USUARIO", "?LOC:TIPO_COPIA"};
  // Control names count from 1 and the arrays from 0: DES_IPF[0] prints in ?LOC:DES_IPF_1.
  for (int i = 1; i <= 18; ++i) {
    expected.push_back("?LOC:DES_IPF_" + std::to_string(i));
    expected.push_back("?LOC:VALOR_IPF_" + std::to_string(i));
  }
  for (const char* b : {"CIUDAD", "DIRECCION", "TELEFONO", "FAX"})
    for (int i = 1; i <= 5; ++i) expected.push_back(std::string("?") + b + std::to_string(i));
  // Controls with empty text, such as ?LOC:OTRORET, must be listed too.
  EXPECT_EQ(names, std::set<std::string>(expected.begin(), expected.end()));
  // The set hides repeats, so the count is what catches a name bound twice.
  EXPECT_EQ(engine().Pages().back().fields.size(), expected.size());
  EXPECT_EQ(names.count("?LOC:DES_IPF_19"), 0u);
  EXPECT_EQ(names.count("?LOC:CONCEPTO_4"), 0u);
}

TEST_F(InvoiceForm, CutFormatsShowAtMostTheirLength) {
  ech35::Run& r = *f.run;
  r.LOC.PREFIJO = "ABCDEF";
  r.rec.FCT.N_FACTURA = "1234567890123456";
  r.LOC.NUM_DESDE = "123456789";
  r.LOC.CONCEPTO[0] = std::string(99, 'x');
  // Text exactly as long as its limit must come out whole; the other cases are longer than theirs.
  r.CIUDADn[0] = "Exactamente veinticuatro";  // 24 characters
  r.LOC.RAZON = std::string(150, 'R');
  const Page& p = print();
  struct Case {
    const char* name;
    std::string shown;
  };
  const Case cases[] = {
      {"?LOC:PREFIJO", "ABCD"},
      {"?FCT:N_FACTURA", "123456789012345"},
      {"?LOC:NUM_DESDE", "12345"},
      {"?LOC:CONCEPTO_1", std::string(78, 'x')},
      {"?CIUDAD1", "Exactamente veinticuatro"},
      {"?LOC:RAZON", std::string(100, 'R')},
  };
  for (const auto& c : cases) {
    // Trailing blanks are ignored in the recorded text; the next check wants the same cut text
    // drawn on the page.
    EXPECT_EQ(rtrim(field(c.name)), c.shown) << c.name;
    EXPECT_NE(text_run(p, c.shown), nullptr) << c.name;
  }
}

TEST_F(InvoiceForm, AmountsEndAtTheInsetAndZeroAmountsPrintNothing) {
  ech35::Run& r = *f.run;
  r.LOC.VALOR_IPF[1] = 0;  // an empty row between filled ones
  r.LOC.DES_IPF[1] = "";
  const Page& p = print();
  const FontFace& a10b = font_face("Arial", 700);
  // This column's width comes from a character count: 18 average characters of the face at height
  // 139, rounded to a whole unit.
  const int natural = static_cast<int>(std::lround(a10b.avg_width * 139 * 18));
  const TextRun* v1 = text_run(p, "1,250,000.00");
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(v1->anchor, TextAnchor::Right);
  // For right-anchored text x is where the text ends, so amounts of different lengths share it, as
  // the negative one below shows.
  EXPECT_EQ(v1->x, kOx + 6500 + natural - kAlignInset);
  EXPECT_EQ(v1->font, (PageFont{"Arial", 139, 700, 0}));
  const TextRun* neg = text_run(p, "-50,000.00");
  ASSERT_NE(neg, nullptr);
  EXPECT_EQ(neg->x, v1->x);
  EXPECT_EQ(field("?LOC:VALOR_IPF_2"), "");
  EXPECT_EQ(field("?LOC:RETEIVA"), "");
  EXPECT_EQ(field("?LOC:RETECREE"), "");
  // Nothing is drawn on the baselines of the empty cells.
  for (const auto* t : ops_of<TextRun>(p)) {
    // A baseline is the cell's top plus the face's ascent. This check looks only at the amount
    // column, while the next bars text at any x on its baseline.
    EXPECT_FALSE(t->x == v1->x && t->baseline == kOy + 3396 + a10b.ascent_of(139)) << t->text;
    EXPECT_NE(t->baseline, kOy + 7854 + font_face("Garamond", 700).ascent_of(125)) << t->text;
  }
  const TextRun* total = text_run(p, "1,804,003.09");
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->font, (PageFont{"Garamond", 125, 700, 0}));
  EXPECT_TRUE(total->opaque);
}

TEST_F(InvoiceForm, CentredFieldsAndTheDates) {
  const Page& p = print();
  const TextRun* number = text_run(p, "123456");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->anchor, TextAnchor::Centre);
  // Centred text is anchored at the middle of its control, with the half width cut to a whole
  // number: 1583 / 2 = 791, so x is 114 + 6292 + 791 = 7197.
  EXPECT_EQ(number->x, kOx + 6292 + 1583 / 2);
  EXPECT_TRUE(number->opaque);
  const TextRun* city = text_run(p, "Bogot\xE1 D.C. - Colombia");
  ASSERT_NE(city, nullptr);
  EXPECT_EQ(city->x, kOx + 3333 + 2083 / 2);
  const TextRun* user = text_run(p, "ana");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->anchor, TextAnchor::Centre);
  // This control's width is 20 average characters, rounded before it is halved; the order matters
  // to the last unit.
  EXPECT_EQ(user->x, kOx + 5396 + static_cast<int>(std::lround(font_face("Arial", 400).avg_width * 111 * 20)) / 2);
  // 5 March shows that the day comes first, which 4 April below could not.
  EXPECT_EQ(field("?FCT:F_FACTURA"), "05.03.2024");
  EXPECT_EQ(field("?FCT:F_VENCE"), "04.04.2024");
  const TextRun* issued = text_run(p, "05.03.2024");
  ASSERT_NE(issued, nullptr);
  EXPECT_EQ(issued->x, kOx + 6854);
  EXPECT_EQ(issued->font, (PageFont{"Garamond", 139, 700, 0}));
}

TEST_F(InvoiceForm, MessagesWrapOverTheLinesTheirAreaHolds) {
  const Page& p = print();
  const FontFace& a8 = font_face("Arial", 400);
  const int lh = a8.line_height(111);
  std::vector<const TextRun*> lines;
  // The message's lines are picked out by place: the area's left edge at 302, and a baseline
  // within the 292 units below its top at 6938.
  for (const auto* t : ops_of<TextRun>(p))
    if (t->x == kOx + 302 && t->baseline > kOy + 6938 && t->baseline < kOy + 6938 + 292 && !t->text.empty())
      lines.push_back(t);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->text.rfind("Base para retenci\xF3n", 0), 0u);
  EXPECT_EQ(lines[1]->baseline - lines[0]->baseline, lh);
  // 4958 is the width the wrapped lines must fit, measured with the same face and height as the
  // drawn text.
  for (const auto* l : lines) EXPECT_LE(a8.width(l->text, 111), 4958);
  // The whole base text is kept in the page's fields.
  EXPECT_EQ(rtrim(field("?MENSAJE1")), rtrim(f.run->MENSAJE1.view()));
}

TEST_F(InvoiceForm, TheGridAndItsHeadingsPrintOnEveryPage) {
  ech35::Run& r = *f.run;
  // With the items cleared, what is found below comes from the form itself and not from the
  // invoice's rows.
  for (auto& d : r.LOC.DES_IPF) d = "";
  for (auto& v : r.LOC.VALOR_IPF) v = 0;
  const Page& p = print();
  // 24 boxes and frames, 2 group frames; one line.
  EXPECT_EQ(ops_of<RectOp>(p).size(), 26u);
  EXPECT_EQ(ops_of<LineOp>(p).size(), 1u);
  for (const char* heading : {"Descripcion", "Vr. Unitario", "Vr. total", "SUB-TOTAL", "FACTURA", "DE VENTA",
                              "Se\xF1or(es):", "Fecha Factura", "Fecha Vencimiento"})
    EXPECT_NE(text_run(p, heading), nullptr) << heading;
  // The unit-value column holds nothing.
  for (const auto* t : ops_of<TextRun>(p))
    if (t->baseline > kOy + 3188 && t->baseline < kOy + 3188 + 3708) {
      // The column runs from 5396 to 6438, and x is the text's anchor, not always its left edge.
      EXPECT_FALSE(t->x >= kOx + 5396 && t->x < kOx + 6438) << t->text;
    }
}

TEST_F(InvoiceForm, TheHostsFontReplacesEveryFontButKeepsPositions) {
  Report& r = *f.run->report;
  // Controls are numbered from 1. Nine points are 9/72 inch, which gives the height of 125
  // expected below.
  for (int i = 1; i <= r.ControlCount(); ++i) r.SetControlFont(i, "Courier New", 9, 0, 400);
  const Page& p = print();
  for (const auto* t : ops_of<TextRun>(p)) EXPECT_EQ(t->font, (PageFont{"Courier New", 125, 400, 0})) << t->text;
  const TextRun* number = text_run(p, "123456");
  ASSERT_NE(number, nullptr);
  // The control has a width of its own, so its centre stays put although the new face has other
  // character widths.
  EXPECT_EQ(number->x, kOx + 6292 + 1583 / 2);
}

// Landscape turns the sheet; the form, scaled to fit it, keeps every control
// on the paper (drawn unscaled, the totals, the words, the signatures, the
// footer and the copy caption fell below it).
TEST_F(InvoiceForm, LandscapeKeepsEveryTextOnTheSheet) {
  // A copy, because the same engine prints again below and the two pages are compared.
  const Page portrait = print();
  size_t below = 0;
  // Shows that the portrait layout really passes the landscape height; otherwise the checks below
  // could pass without any scaling.
  for (const auto& i : testing::text_ink(portrait)) below += i.box.bottom() > 8500 ? 1 : 0;
  EXPECT_GT(below, 20u) << "the form reaches below a landscape sheet's 8500";
  f.run->report->SetLandscape(true);
  const Page& p = print();
  EXPECT_EQ(p.width, 11000);
  EXPECT_EQ(p.height, 8500);
  const auto ink = testing::text_ink(p);
  // An equal count shows that the texts fit because they were scaled, not because some were left
  // out.
  EXPECT_EQ(ink.size(), testing::text_ink(portrait).size());
  for (const auto& i : ink) {
    EXPECT_GE(i.box.x, 0) << i.run->text;
    EXPECT_GE(i.box.y, 0) << i.run->text;
    EXPECT_LE(i.box.right(), p.width) << i.run->text;
    EXPECT_LE(i.box.bottom(), p.height) << i.run->text;
  }
  const TextRun* caption = text_run(p, "FACTURA ORIGINAL");
  ASSERT_NE(caption, nullptr);
  EXPECT_LT(caption->baseline, 8500);
}

TEST_F(InvoiceForm, TwoInvoicesGiveTwoWholePages) {
  PreviewQueue q;
  // The queue is attached before the first print so that it can receive both pages.
  engine().DeliverTo(&q);
  const size_t ops = print().ops.size();
  f.run->rec.FCT.N_FACTURA = "123457";
  EXPECT_EQ(print().ops.size(), ops);
  // No third invoice follows to finish the second page, so it is ended by hand before the queue is
  // counted.
  engine().EndPage();
  EXPECT_EQ(q.size(), 2u);
  EXPECT_EQ(engine().Pages().size(), 2u);
  // The invoice number is the second entry in the page's fields.
  EXPECT_EQ(rtrim(engine().Pages()[1].fields[1].second), "123457");
  // q is destroyed before the fixture's engine, so the engine is closed while the queue still
  // exists.
  engine().Close();
}

}  // namespace
}  // namespace ech35
