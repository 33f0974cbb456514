// A read of the database that fails is no empty answer: whole runs driven
// through a failure at every read in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/globals.h"
#include "state/run_state.h"
#include "support/failing_reads.h"
#include "support/host_fakes.h"
#include "support/test_db.h"

namespace ech35::testing {
namespace {

// Five entries: a plain invoice, one with two header rows (customer without a
// city), one whose customer is missing, one without a header, and one more;
// items with and without a concept, grouped with and without a concept
// variable (application type "1"), or direct lines (any other type).
constexpr const char* kData = R"sql(
INSERT INTO PRO VALUES ('C1', 'Alfa S.A.', 'Calle 1', '555', '900123', '7', '11001');
INSERT INTO PRO VALUES ('C2', 'Beta Ltda.', 'Calle 2', '556', '800456', '1', '99');
INSERT INTO CIU VALUES ('11001', 'Bogota');
INSERT INTO IPF VALUES ('01', 'SRV', 'Servicio', 'N', 'CR', '', 'IN', '');
INSERT INTO IPF VALUES ('01', 'SRW', 'Soporte', 'N', 'DB', '', 'IN', '');
INSERT INTO CPTV VALUES ('K', '1', 'Servicio base');
INSERT INTO CVRV VALUES ('Circv:Factor_base', 'K', '1', '100000');
INSERT INTO FCT VALUES ('A1', 'C1', 'FV-1', '2024-03-01', '2024-03-31', 'Uno');
INSERT INTO FCT VALUES ('A2', 'C2', 'FV-2a', '2024-03-02', '2024-04-01', '');
INSERT INTO FCT VALUES ('A2', 'C2', 'FV-2b', '2024-03-02', '2024-04-01', '');
INSERT INTO FCT VALUES ('A3', 'C9', 'FV-3', '2024-03-03', '2024-04-02', '');
INSERT INTO FCT VALUES ('A5', 'C1', 'FV-5', '2024-03-05', '2024-04-04', '');
INSERT INTO FCTI VALUES ('A1', 'SRV', 100, 'CR', 'K', '1', 0);
INSERT INTO FCTI VALUES ('A1', 'SRW', 200.5, 'DB', 'K', '2', 0);
INSERT INTO FCTI VALUES ('A1', 'NOPE', 50, 'CR', '', '', 0);
INSERT INTO FCTI VALUES ('A2', 'SRV', 1000, 'CR', 'K', '1', 0);
INSERT INTO FCTI VALUES ('A2', 'SRW', 7.25, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('A3', 'SRV', 5, 'CR', 'K', '1', 0);
INSERT INTO FCTI VALUES ('A5', 'SRV', 3, 'CR', 'K', '1', 0);
INSERT INTO FCTI VALUES ('A5', 'SRV', 4, 'CR', 'K', '1', 0);
INSERT INTO FCTI VALUES ('A5', 'SRW', 9, 'DB', 'K', '1', 0);
)sql";

const std::vector<std::string> kQueue = {"A1", "A2", "A3", "A4", "A5"};

struct Outcome {
  uint8_t response = 0;
  RunOutcome outcome;
  int reads = 0;
  std::string cause;  // of the injected failure
  size_t messages = 0;
};

// One whole run with read number fail_at failing (0: none).
Outcome run_with(Database& db, const std::string& app_type, int fail_at) {
  TestHost t(db);
  FailingReads f(*t.data, *t.utility);
  f.fail_at = fail_at;
  t.h.data = &f.data();
  t.h.utility = &f.utility();
  GLO.CIAUSR = "01";
  GLO.TP_APLICACION = app_type;
  for (const auto& c : kQueue) GLO.QGCIG.Add(c);
  ECH35();
  return {t.h.GLOBALRESPONSE, t.h.outcome, f.reads, f.cause(), t.windows.messages.size()};
}

std::string field(const PageFields& p, const std::string& name) {
  for (const auto& [n, v] : p.fields)
    if (n == name) return v;
  return "(none)";
}

TEST(ReadFailure, EveryFailedReadStopsTheRunWithoutAPartialPage) {
  auto db = make_test_db("sqlite");
  exec(*db, kData);
  for (const std::string app_type : {"", "1"}) {
    SCOPED_TRACE("application type '" + app_type + "'");
    const Outcome clean = run_with(*db, app_type, 0);
    ASSERT_EQ(clean.response, 1);
    ASSERT_TRUE(clean.outcome.problems.empty());
    ASSERT_EQ(clean.outcome.pages.size(), 4u);  // A1, A2 twice, A5
    ASSERT_EQ(clean.outcome.notices.size(), 2u);  // A3's customer, A4's header
    ASSERT_EQ(clean.outcome.invoices.size(), kQueue.size());
    ASSERT_GT(clean.reads, 52);

    for (int n = 1; n <= clean.reads; ++n) {
      SCOPED_TRACE("read " + std::to_string(n) + " fails");
      const Outcome o = run_with(*db, app_type, n);
      EXPECT_EQ(o.response, 1);
      // Nothing is read after the failure.
      EXPECT_EQ(o.reads, n);
      // One problem for the run, with the cause.
      ASSERT_EQ(o.outcome.problems.size(), 1u);
      const std::string& problem = o.outcome.problems[0];
      EXPECT_NE(problem.find(o.cause), std::string::npos) << problem;
      // A failed read is no missing customer: no message box beyond the clean run's.
      EXPECT_LE(o.messages, clean.messages);

      // Every page printed is one of the clean run's, whole, in its place.
      ASSERT_LE(o.outcome.pages.size(), clean.outcome.pages.size());
      for (size_t i = 0; i < o.outcome.pages.size(); ++i) {
        EXPECT_EQ(o.outcome.pages[i].fields, clean.outcome.pages[i].fields) << "page " << i;
        EXPECT_EQ(field(o.outcome.pages[i], "?LOC:TOTAL"), field(clean.outcome.pages[i], "?LOC:TOTAL"));
      }

      // Every entry is listed: as in the clean run up to the failed one, then
      // not printed with the reason.
      ASSERT_EQ(o.outcome.invoices.size(), kQueue.size());
      size_t i = 0;
      for (; i < kQueue.size(); ++i) {
        const auto& e = o.outcome.invoices[i];
        const auto& c = clean.outcome.invoices[i];
        EXPECT_EQ(e.consecutive, kQueue[i]);
        if (e.problems != c.problems) break;
        EXPECT_EQ(e.pages, c.pages);
      }
      const bool at_parameters = problem.find("company parameters") != std::string::npos;
      if (at_parameters) {
        EXPECT_EQ(i, 0u);
        EXPECT_TRUE(o.outcome.pages.empty());
      } else {
        ASSERT_LT(i, kQueue.size()) << "no entry tells of the failure";
        EXPECT_NE(problem.find("invoice " + kQueue[i]), std::string::npos) << problem;
        ASSERT_FALSE(o.outcome.invoices[i].problems.empty());
        EXPECT_NE(o.outcome.invoices[i].problems.back().find(o.cause), std::string::npos);
        // Its pages finished before the failure (a failure when asking for a
        // further header row comes after them all).
        EXPECT_LE(o.outcome.invoices[i].pages, clean.outcome.invoices[i].pages);
        const std::string& why = o.outcome.invoices[i].problems.back();
        EXPECT_EQ(why.rfind(o.outcome.invoices[i].pages == 0 ? "not printed: " : "printed in part: ", 0), 0u) << why;
        ++i;
      }
      for (; i < kQueue.size(); ++i) {
        const auto& e = o.outcome.invoices[i];
        EXPECT_EQ(e.pages, 0);
        ASSERT_EQ(e.problems.size(), 1u) << kQueue[i];
        EXPECT_EQ(e.problems[0].rfind("not printed: ", 0), 0u) << e.problems[0];
        EXPECT_EQ(e.problems[0].find("no invoice header"), std::string::npos) << e.problems[0];
      }
      // The business notices of the entries reached before the failure stay.
      EXPECT_LE(o.outcome.notices.size(), clean.outcome.notices.size());
    }
  }
}

}  // namespace
}  // namespace ech35::testing
