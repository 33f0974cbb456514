// Whole runs over a connection that reads ahead (the statements of the
// invoices after the one being printed, then their customers, cities and
// concepts) against the same runs over one that reads each statement only
// when the run asks for it: the same pages with the same values, the same
// failed read at the same invoice with the same message, the same outcome.
// The faults sit in the first invoices, which are read ahead before the
// selection starts, and past the look-ahead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/db/snapshot_database.h"
#include "host/globals.h"
#include "host/services.h"
#include "state/run_state.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/test_db_pg.h"
#include "support/wrappers.h"

namespace ech35::testing {
namespace {

// The invoices a run tells ahead on a server (more than in the process).
constexpr int kAhead = static_cast<int>(SnapshotDatabase::kExpectAheadOnServer / 2);
constexpr int kInvoices = kAhead + 40;
constexpr int kCustomers = 30;
constexpr int kCities = 7;
// An invoice past the look-ahead of the first one, with a customer, a city
// and a concept of its own that no invoice before it names.
constexpr int kLate = kAhead + 20;

std::string invoice(int i) { return std::to_string(1001 + i); }
std::string customer(int i) { return "C" + std::to_string(10 + i % kCustomers); }

// The connection as a run sees it when nothing may be read ahead: a
// database that does not say it may be handed to another thread.
class ReadsWhenAsked final : public DatabaseWrapper {
 public:
  using DatabaseWrapper::DatabaseWrapper;
  bool AnyThread() const override { return false; }
};

// What a run did: every page's values, every entry's outcome, the run's
// problems and notices, and whether anything was read ahead.
struct Seen {
  std::vector<std::string> pages;
  std::vector<std::string> invoices;
  std::vector<std::string> problems;
  std::vector<std::string> notices;
  int64_t read_ahead = 0;
  int64_t direct = 0;  // reads the run made itself while the thread read ahead
};

class ReadAhead : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql") {
      db_ = make_test_db("postgresql");
      ASSERT_NE(db_, nullptr);
    } else {
      // A file in WAL mode: there a run reads under one snapshot, and ahead.
      Status st;
      db_ = open_database(dir_ / "run.db", true, &st);
      ASSERT_NE(db_, nullptr) << st.message();
      ASSERT_TRUE(create_schema(*db_).ok());
      exec(*db_, "PRAGMA journal_mode = WAL");
    }
    std::string s = "INSERT INTO PERMISOS VALUES ('ana', 'FACTURACION', 'ECH35');";
    for (int c = 0; c <= kCities; ++c)
      s += "INSERT INTO CIU VALUES ('0500" + std::to_string(c) + "', 'CIUDAD " + std::to_string(c) + "');";
    for (int c = 0; c < kCustomers; ++c)
      s += "INSERT INTO PRO VALUES ('" + customer(c) + "', 'CLIENTE " + std::to_string(c) + "', 'Calle " +
           std::to_string(c) + "', '555', '800." + std::to_string(c) + "', '1', '0500" +
           std::to_string(c % kCities) + "');";
    // The late invoice's own customer, in a city of its own.
    s += "INSERT INTO PRO VALUES ('CX', 'CLIENTE X', 'Calle X', '555', '900.1', '2', '0500" +
         std::to_string(kCities) + "');";
    for (const char* ipf : {"SRV", "PRD", "FLT", "XTR"})
      s += std::string("INSERT INTO IPF VALUES ('01', '") + ipf + "', 'CONCEPTO " + ipf + "', 'S', 'CR', '1', '', '');";
    for (int i = 0; i < kInvoices; ++i) {
      s += "INSERT INTO FCT VALUES ('" + invoice(i) + "', '" + (i == kLate ? std::string("CX") : customer(i)) +
           "', 'FV-" + invoice(i) + "', '2024-03-01', '2024-03-31', 'Marzo " + std::to_string(i) + "');";
      for (int k = 0; k < 3; ++k) {
        const char* ipf = i == kLate && k == 2 ? "XTR" : k == 0 ? "SRV" : (i + k) % 2 ? "PRD" : "FLT";
        s += "INSERT INTO FCTI VALUES ('" + invoice(i) + "', '" + ipf + "', " + std::to_string(1000 * (i + 1) + k) +
             ", 'CR', '', '', 0);";
      }
    }
    exec(*db_, s);
  }
  void TearDown() override { reset_process_globals(); }

  // A view in place of table that fails on the row whose column key is
  // value: column text gives an error there as a damaged row would.
  void FailRow(const std::string& table, const std::string& columns, const std::string& key,
               const std::string& value, const std::string& text) {
    const std::string fail = GetParam() == "postgresql"
                                 ? "CAST(1 / (length(" + key + ") - " + std::to_string(value.size()) + ") AS TEXT)"
                                 : "abs(-9223372036854775807 - 1)";
    std::string select = columns;
    select.replace(select.find(text), text.size(),
                   "CASE WHEN " + key + " = '" + value + "' THEN " + fail + " ELSE " + text + " END AS " + text);
    exec(*db_, "ALTER TABLE " + table + " RENAME TO " + table + "_DATA; CREATE VIEW " + table + " AS SELECT " +
                   select + " FROM " + table + "_DATA");
  }

  // One run of every invoice, as the command makes it, on a connection of
  // its own; read_ahead false: over one that reads only when asked.
  Seen Run(bool read_ahead) {
    Seen s;
    Status st;
    auto conn = open_database(GetParam() == "postgresql" ? pg_test_db_uri(*db_) : dir_ / "run.db", false,
                              &st);
    EXPECT_NE(conn, nullptr) << st.message();
    if (conn == nullptr) return s;
    ReadsWhenAsked plain(*conn);
    Database& db = read_ahead ? *conn : plain;
    Host& h = host();
    ServiceOptions so;
    so.dialog.answer = DialogAnswer::Confirm;
    so.dialog.interactive = false;
    so.preview.answer = PreviewAnswer::Close;
    so.report.record_fields = true;
    so.report.page_fields = [&s](const PageFields& p) {
      std::string page;
      for (const auto& [name, value] : p.fields) page += name + "=" + value + ";";
      s.pages.push_back(page);
    };
    HostServices services(h, db, so);
    services.snapshot().set_read_ahead_in_process(true);  // SQLite too
    reset_process_globals();
    for (int i = 0; i < kInvoices; ++i) GLO.QGCIG.Add(invoice(i));
    GLO.CIAUSR = "01";
    KRD.USUARIO = "ana";
    KRD.APLICACION = "FACTURACION";
    KRD.DESTINO = "";
    ECH35();
    for (const auto& inv : h.outcome.invoices) {
      std::string e = inv.consecutive + ": " + std::to_string(inv.rows) + " rows, " + std::to_string(inv.pages) +
                      " pages";
      for (const auto& p : inv.problems) e += "; " + p;
      s.invoices.push_back(e);
    }
    s.problems = h.outcome.problems;
    s.notices = h.outcome.notices;
    s.read_ahead = services.snapshot().stats().read_ahead;
    s.direct = services.snapshot().stats().direct;
    return s;
  }

  TempDir dir_;
  std::unique_ptr<Database> db_;
};

TEST_P(ReadAhead, ARunReadingAheadPrintsAndFailsAsOneReadingWhenAsked) {
  const struct {
    const char* what;
    std::string table, columns, key, value, text;
    std::string stops_at;  // the invoice named in the run's problem; "" none
  } cases[] = {
      {"no fault", "", "", "", "", "", ""},
      {"the items of the third invoice", "FCTI", "CNSFCT, COD_IPF, VALOR, NATURALEZA, CONCEPTO, CLAVE_CPTV, TASA",
       "CNSFCT", invoice(2), "NATURALEZA", invoice(2)},
      {"the header of an invoice past the look-ahead", "FCT",
       "CNSFCT, TERCERO, N_FACTURA, F_FACTURA, F_VENCE, DES_CONCEPTO", "CNSFCT", invoice(kLate), "DES_CONCEPTO",
       invoice(kLate)},
      {"the customer of the second invoice", "PRO", "TERCERO, RAZONSOCIAL, DIRECCION, TELEFONOS, NIT, DIGITO, CIUDAD",
       "TERCERO", customer(1), "NIT", invoice(1)},
      {"a customer first named past the look-ahead", "PRO",
       "TERCERO, RAZONSOCIAL, DIRECCION, TELEFONOS, NIT, DIGITO, CIUDAD", "TERCERO", "CX", "NIT", invoice(kLate)},
      {"that customer's city", "CIU", "CODIGO, NOMBRE", "CODIGO", "0500" + std::to_string(kCities), "NOMBRE",
       invoice(kLate)},
      {"a concept first named past the look-ahead", "IPF",
       "CIA, COD_IPF, DES_IPF, TIPO, NATURALEZA, CLASE, GRUPO, SUBGRUPO", "COD_IPF", "XTR", "DES_IPF",
       invoice(kLate)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.table.empty()) FailRow(c.table, c.columns, c.key, c.value, c.text);
    const Seen plain = Run(false);
    const Seen ahead = Run(true);
    EXPECT_EQ(plain.read_ahead, 0);
    // A run that stops at its first invoices may have taken none.
    const int printed = c.stops_at.empty() ? kInvoices : std::stoi(c.stops_at) - 1001;
    // On a busy machine the reading thread may not come to a read before
    // the run asks for it, and the run then reads it itself: that it went
    // through the thread is what holds whatever the timing.
    if (printed >= kAhead) {
      EXPECT_GT(ahead.read_ahead + ahead.direct, 0);
    }
    EXPECT_EQ(ahead.pages, plain.pages);
    EXPECT_EQ(ahead.invoices, plain.invoices);
    EXPECT_EQ(ahead.problems, plain.problems);
    EXPECT_EQ(ahead.notices, plain.notices);
    // Where the run stops: every invoice before the failed one printed.
    if (c.stops_at.empty()) {
      EXPECT_EQ(plain.pages.size(), static_cast<size_t>(kInvoices));
      EXPECT_TRUE(plain.problems.empty());
    } else {
      ASSERT_EQ(plain.problems.size(), 1u);
      EXPECT_NE(plain.problems[0].find("invoice " + c.stops_at + ": a database read failed"), std::string::npos)
          << plain.problems[0];
      EXPECT_EQ(plain.pages.size(), static_cast<size_t>(printed));
    }
    if (!c.table.empty())
      exec(*db_, "DROP VIEW " + c.table + "; ALTER TABLE " + c.table + "_DATA RENAME TO " + c.table);
  }
}

std::vector<std::string> read_ahead_backends() {
  std::vector<std::string> b = {"sqlite-wal"};
  for (const auto& t : test_backends())
    if (t == "postgresql") b.push_back(t);
  return b;
}

INSTANTIATE_TEST_SUITE_P(Backends, ReadAhead, ::testing::ValuesIn(read_ahead_backends()), [](const auto& backend) {
  std::string n = backend.param;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
});

}  // namespace
}  // namespace ech35::testing
