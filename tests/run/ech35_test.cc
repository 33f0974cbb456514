// The run's lifecycle: the order of its steps, the exit step and the response.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/globals.h"
#include "state/run_state.h"
#include "support/host_fakes.h"
#include "support/test_db.h"

namespace ech35 {
namespace {

using testing::has;
using testing::Log;
using testing::only;
using testing::TestHost;

// Compared as a whole sequence, so a table added, dropped or moved in the run fails the tests
// until this list follows.
const Log kOpens = {"open FCT", "open FCTI", "open IPF",  "open RET", "open GCSS",
                    "open DTS", "open WDUM", "open CPTV", "open CVRV"};
// Not the opening order, nor its reverse: RET opens fourth but closes sixth, after GCSS and DTS,
// while the others keep their places. Hence a second list.
const Log kCloses = {"close FCT", "close FCTI", "close IPF",  "close GCSS", "close DTS",
                     "close RET", "close WDUM", "close CPTV", "close CVRV"};

class RunLifecycle : public ::testing::Test {
 protected:
  // Must stay above t, which is built from *db: members are constructed in declaration order and
  // destroyed in reverse, so the host goes before its database.
  std::unique_ptr<Database> db = testing::make_test_db("sqlite");
  TestHost t{*db};
};

TEST_F(RunLifecycle, ConfirmedRunOpensAndClosesTheTablesInTheirOrders) {
  // Eleven letters: the verify entry expected below shows one blank between them and the bar.
  KRD.APLICACION = "FACTURACION";
  KRD.USUARIO = "ana";
  ECH35();
  EXPECT_EQ(t.h.GLOBALRESPONSE, 1);
  EXPECT_EQ(only(t.log, "open "), kOpens);
  EXPECT_EQ(only(t.log, "close "), kCloses);
  // PRO and CIU are logged as used, not opened, which is why neither is in kOpens or kCloses.
  EXPECT_EQ(only(t.log, "use "), (Log{"use PRO 2", "use CIU 2"}));
  // The application is passed with its trailing blanks, the user up to its end.
  EXPECT_TRUE(has(t.log, "verify ECH35|FACTURACION |ana"));
  EXPECT_TRUE(has(t.log, "dialog ECH35"));
  // The progress window opens with its first texts; the preview is offered.
  EXPECT_TRUE(has(t.log, "title Generando   Reporte"));
  EXPECT_TRUE(has(t.log, "text ?PROGRESS:PCTTEXT=0% Proceso"));
  EXPECT_TRUE(has(t.log, "text ?PROGRESS:USERSTRING="));
  EXPECT_TRUE(has(t.log, "value ?PROGRESS:THERMOMETER=0"));
  EXPECT_TRUE(has(t.log, "report open"));
  EXPECT_TRUE(has(t.log, "report close"));
  EXPECT_GT(GLO.FECHA, 0);
  EXPECT_GT(GLO.HORA, 0);
  // The tables close before the final clean-up removes the window.
  const auto last_close = std::find(t.log.begin(), t.log.end(), "close CVRV");
  const auto destroyed = std::find(t.log.begin(), t.log.end(), "window destroyed");
  // CVRV ends kCloses, already matched in full, so placing its close before the window's removal
  // places every table's close there. Were that close absent, last_close would be end() and this
  // would fail.
  EXPECT_LT(last_close, destroyed);
}

TEST_F(RunLifecycle, RefusedPermissionOpensNothing) {
  t.operators.permit = 0;
  ECH35();
  // The same answer as for an abandoned dialog; only the log tells the two apart, by the missing
  // opens and dialog.
  EXPECT_EQ(t.h.GLOBALRESPONSE, 2);
  EXPECT_TRUE(only(t.log, "open ").empty());
  EXPECT_TRUE(only(t.log, "close ").empty());
  EXPECT_FALSE(has(t.log, "dialog ECH35"));
  EXPECT_FALSE(has(t.log, "window open"));
}

// The tables are already open when the dialog is answered, so giving up must still pass through
// the closing step.
TEST_F(RunLifecycle, GivenUpDialogClosesTheTablesAndShowsNothing) {
  t.operators.answer = DialogAnswer::GiveUp;
  ECH35();
  EXPECT_EQ(t.h.GLOBALRESPONSE, 2);
  EXPECT_EQ(only(t.log, "open "), kOpens);
  EXPECT_EQ(only(t.log, "close "), kCloses);
  EXPECT_FALSE(has(t.log, "window open"));
  EXPECT_FALSE(has(t.log, "report open"));
}

TEST_F(RunLifecycle, UnconfirmedDialogPrintsNothingAndAnswersTwo) {
  t.operators.answer = DialogAnswer::Cancel;
  KRD.DESTINO = "Disco";
  ECH35();
  EXPECT_EQ(t.h.GLOBALRESPONSE, 2);
  EXPECT_FALSE(has(t.log, "window open"));
  EXPECT_FALSE(has(t.log, "print detail"));
  EXPECT_FALSE(has(t.log, "preview show"));
  EXPECT_EQ(only(t.log, "close "), kCloses);
}

// Answer 1 means the run was confirmed and went through, not that an invoice was printed.
TEST_F(RunLifecycle, EmptyQueueStillOffersThePreviewAndAnswersOne) {
  ECH35();
  EXPECT_EQ(t.h.GLOBALRESPONSE, 1);
  EXPECT_TRUE(has(t.log, "window open"));
  EXPECT_FALSE(has(t.log, "print detail"));
  EXPECT_EQ(GLO.TREG, 0);
}

TEST_F(RunLifecycle, TwoRunsInARowStartFromAClearedState) {
  Host& h = t.h;
  // Dirtied and kept alive while second is built on the same host, so a value shared between runs
  // and not cleared would show up there.
  ech35::Run first(h);
  first.LOC.TOTAL = 99;
  first.LOC.RAZON = "X";
  first.QITE.rec.COD_IPF = "A";
  first.QITE.Add();
  first.InvoiceCount = 7;
  ech35::Run second(h);
  EXPECT_EQ(second.LOC.TOTAL, 0);
  EXPECT_TRUE(second.LOC.RAZON.blank());
  EXPECT_EQ(second.QITE.Records(), 0);
  EXPECT_EQ(second.InvoiceCount, 0);
  ECH35();
  EXPECT_EQ(h.GLOBALRESPONSE, 1);
  t.log.clear();
  t.operators.permit = 0;
  ECH35();
  // The previous run left 1 here, so 2 shows that the refused run set its own answer.
  EXPECT_EQ(h.GLOBALRESPONSE, 2);
}

}  // namespace
}  // namespace ech35
