// SelectInvoices: the walk over GLO:QGCIG.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/globals.h"
#include "support/host_fakes.h"
#include "support/pipeline_fixture.h"
#include "support/test_db.h"

namespace ech35::testing {
namespace {

// Writes one customer, one item kind and invoices A, B and C, each with one header and one line of
// 100, so each invoice selected gives one page with one line. The queue GLO.QGCIG is left for the
// test to fill.
void seed(PipelineHost& p) {
  p.customer("C1", "Alfa S.A.", "900123456", "7", "");
  p.ipf("SRV", "Servicio", "N", "CR", "", "IN", "");
  for (const char* c : {"A", "B", "C"}) {
    p.header(c, "C1", std::string("FV-") + c);
    p.item(c, "SRV", 100);
  }
}

TEST(InvoiceSelection, EmptyQueuePrintsNothing) {
  PipelineHost p("sqlite");
  seed(p);
  ech35::Run& r = p.start();
  // Both counters start with leftovers, 5 here and 77 below, so the zeros expected afterwards show
  // that SelectInvoices resets them even when the queue is empty.
  r.InvoiceCount = 5;
  GLO.TREG = 77;
  r.SelectInvoices();
  EXPECT_EQ(r.InvoiceCount, 0);
  EXPECT_EQ(GLO.TREG, 0);
  EXPECT_TRUE(p.pages.empty());
  EXPECT_TRUE(p.log.empty());
  EXPECT_TRUE(p.h.outcome.invoices.empty());
}

// Pages follow the queue; before each invoice the progress window gets one
// event pass (showing the previous invoice's text) and QITE is emptied; the
// queue itself is left as it was.
TEST(InvoiceSelection, VisitsEveryEntryInQueueOrder) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    PipelineHost p(backend);
    seed(p);
    GLO.TP_APLICACION = "1";
    // The order differs from the one seed writes in, so a walk in table order would give FV-A
    // first and fail.
    for (const char* c : {"C", "A", "B"}) GLO.QGCIG.Add(c);
    ech35::Run& r = p.start();
    // A grouped line left over from before the selection.
    r.QITE.rec = QITERecord{};
    // If QITE were not emptied before the first invoice, this line could reach page one and make
    // nlinea 2.
    r.QITE.rec.COD_IPF = "OLD";
    r.QITE.rec.DES_IPF = "Sobrante";
    r.QITE.rec.VALOR_IPF = 999;
    r.QITE.Add();
    r.SelectInvoices();

    ASSERT_EQ(p.pages.size(), 3u);
    EXPECT_EQ(p.pages[0].n_factura, "FV-C");
    EXPECT_EQ(p.pages[1].n_factura, "FV-A");
    EXPECT_EQ(p.pages[2].n_factura, "FV-B");
    for (const auto& pg : p.pages) {
      EXPECT_EQ(pg.nlinea, 1);
      EXPECT_EQ(pg.des_ipf[0], "Servicio");
      EXPECT_EQ(pg.valor_ipf[0], 100);  // not added to an earlier invoice's line
    }
    EXPECT_EQ(r.InvoiceCount, 3);
    EXPECT_EQ(GLO.TREG, 100);
    // The index ends one past the last of the three entries.
    EXPECT_EQ(r.SelectionIndex, 4);

    std::vector<std::string> steps;
    for (const auto& e : p.log)
      if (e == "events" || e == "print detail" || e.rfind("text ", 0) == 0) steps.push_back(e);
    // The texts give the share done, cut to a whole number: 1 of 3 is 33, 2 of 3 is 66 and not 67,
    // 3 of 3 is 100.
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "events", "text ?PROGRESS:USERSTRING=Generando Factura 33", "print detail",
                         "events", "text ?PROGRESS:USERSTRING=Generando Factura 66", "print detail",
                         "events", "text ?PROGRESS:USERSTRING=Generando Factura 100", "print detail"}));

    ASSERT_EQ(GLO.QGCIG.Records(), 3);
    const char* want[] = {"C", "A", "B"};
    // Queue positions count from 1 while want counts from 0; Get answers 0 on success and leaves
    // the entry in the queue's own fields.
    for (int i = 1; i <= 3; ++i) {
      ASSERT_EQ(GLO.QGCIG.Get(i), 0);
      EXPECT_EQ(GLO.QGCIG.CNSFCT.view(), want[i - 1]);
    }
    ASSERT_EQ(p.h.outcome.invoices.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(p.h.outcome.invoices[static_cast<size_t>(i)].consecutive, want[i]);
      EXPECT_EQ(p.h.outcome.invoices[static_cast<size_t>(i)].pages, 1);
    }
    EXPECT_EQ(page_invoices(p.h.outcome), (std::vector<std::string>{"C", "A", "B"}));
  }
}

// The whole run: ECH35 with the host's fakes prints one page per header row
// of the requested invoices and reports them to the host.
TEST(InvoiceSelection, WholeRunPrintsTheRequestedInvoices) {
  for (const auto& backend : test_backends()) {
    SCOPED_TRACE(backend);
    auto db = make_test_db(backend);
    // Declared after db so that it is destroyed first: its data module and utility library work
    // over that database.
    TestHost t(*db);
    // NADIE has no row in PRO, so invoice B refers to a customer that cannot be found.
    const char* rows[] = {
        "INSERT INTO PRO (TERCERO, RAZONSOCIAL, NIT, DIGITO, CIUDAD) VALUES ('C1', 'Alfa', '9', '1', '')",
        "INSERT INTO FCT (CNSFCT, TERCERO, N_FACTURA) VALUES ('A', 'C1', 'FV-A')",
        "INSERT INTO FCT (CNSFCT, TERCERO, N_FACTURA) VALUES ('B', 'NADIE', 'FV-B')",
        "INSERT INTO FCT (CNSFCT, TERCERO, N_FACTURA) VALUES ('C', 'C1', 'FV-C')",
    };
    for (const char* sql : rows) {
      Status s = db->Execute(sql, {});
      ASSERT_TRUE(s.ok()) << s.message();
    }
    // Filled after TestHost is built, because its constructor resets the process globals.
    for (const char* c : {"A", "B", "C"}) GLO.QGCIG.Add(c);
    ECH35();
    EXPECT_EQ(t.h.GLOBALRESPONSE, 1);
    EXPECT_EQ(count(t.log, "print detail"), 2u);
    EXPECT_EQ(count(t.log, "events"), 3u);
    EXPECT_EQ(count(t.log, "message Tercero No Encontrado "), 1u);
    EXPECT_EQ(page_invoices(t.h.outcome), (std::vector<std::string>{"A", "C"}));
    ASSERT_EQ(t.h.outcome.invoices.size(), 3u);
    // B gets its event pass and keeps its place in the outcome, but with no pages, so
    // page_invoices gives just A and C.
    EXPECT_EQ(t.h.outcome.invoices[1].pages, 0);
    EXPECT_EQ(GLO.TREG, 100);
  }
}

}  // namespace
}  // namespace ech35::testing
