// A run of ECH35 over 1,000 invoices with 10 items each, on SQLite (a file in
// the temporary folder) and on PostgreSQL over loopback (the server named by
// ECH35_BENCH_PG_URL or ECH35_TEST_PG_URL, in a schema of its own that is
// dropped at the end; skipped without a server).
//
//   ./build/pipeline_bench
//   ECH35_BENCH_PG_URL=postgresql://user@127.0.0.1:5432/db ./build/pipeline_bench
//
// BM_Run: the host set up as the ech35 print command sets it up (the SQL data
// module, the utility and operator libraries over the database, the quiet
// terminal window system, the print job, the system clock), destination
// blank, the preview answering close. Arguments:
//   render  0: a report that only counts its pages, which leaves the database
//              and the pipeline;
//           1: the report engine writing every page as a Windows metafile.
//   cptv    0: the standard classification rule; 1: the concept-variable rule
//              (GLO:TP_APLICACION "1"), which also reads CPTV and CVRV.
// BM_InvoiceReads: only the data-module reads of the run (FCT, PRO, CIU, FCTI,
// IPF, CPTV per invoice), a floor for BM_Run/render:0.
// BM_KeyLookup: one prepared key lookup after another (items_per_second is
// round trips per second), the backend's floor.
//
// Counters: invoices/s; round_trips/invoice (statements sent to the database);
// parsed/invoice (statements the backend prepared, Database::StatementsPrepared);
// BM_Run's run_thread_trips/invoice (the statements of round_trips that the
// run's own thread sent and waited for; the others were read ahead), and
// read_ahead_waits/invoice and read_ahead_wait_us/invoice (how often and how
// long it waited for a read that the reading thread had not finished).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "app/demo_data.h"
#include "host/clock.h"
#include "host/datamodule.h"
#include "host/db/database.h"
#include "host/db/snapshot_database.h"
#include "host/globals.h"
#include "host/host.h"
#include "host/operator_library.h"
#include "host/services.h"
#include "host/utility.h"
#include "preview/preview.h"
#include "report/print_job.h"
#include "report/report.h"
#include "preview/window.h"
#include "state/run_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wrappers.h"

namespace ech35 {
namespace {

constexpr int kInvoices = 1000;
constexpr int kItems = 10;
constexpr int kCustomers = 50;
constexpr int kCities = 20;

// Counts the statements sent to the database, and those of them that the
// run's own thread waited for (the rest were read ahead on another thread).
class CountingDatabase final : public testing::DatabaseWrapper {
 public:
  using DatabaseWrapper::DatabaseWrapper;
  Status ExecuteScript(const std::string& sql) override {
    count();
    return target().ExecuteScript(sql);
  }
  std::unique_ptr<Cursor> Query(const std::string& sql) override {
    count();
    return target().Query(sql);
  }
  std::unique_ptr<Cursor> Query(const std::string& sql, const std::vector<Param>& params) override {
    count();
    return target().Query(sql, params);
  }
  Status Execute(const std::string& sql, const std::vector<Param>& params) override {
    count();
    return target().Execute(sql, params);
  }
  void QueryAll(const std::vector<std::string>& sqls, const std::function<bool(Cursor&)>& each) override {
    for (size_t i = 0; i < sqls.size(); ++i) count();
    target().QueryAll(sqls, each);
  }
  void QueryBatch(const std::vector<BatchStatement>& queries, const std::function<bool(Cursor&)>& each) override {
    for (size_t i = 0; i < queries.size(); ++i) count();
    target().QueryBatch(queries, each);
  }
  std::atomic<int64_t> sent{0};
  std::atomic<int64_t> sent_by_run{0};  // from the thread that made this object

 private:
  void count() {
    ++sent;
    if (std::this_thread::get_id() == run_thread_) ++sent_by_run;
  }
  const std::thread::id run_thread_ = std::this_thread::get_id();
};

// A report that only counts the prints of its detail band.
class CountingReport final : public Report {
 public:
  void Open() override {}
  void PrintDetail() override { ++pages; }
  void SetImage(std::string_view, std::string_view) override {}
  int ControlCount() const override { return 0; }
  void SetControlFont(int, std::string_view, int, int, int) override {}
  void SetLandscape(bool) override {}
  void DeliverTo(PreviewQueue*) override {}
  void EndPage() override {}
  void PrintOnClose(PrintJob*) override {}
  void Close() override {}
  const std::vector<PageFields>& Pages() const override { return none_; }

  static inline int64_t pages = 0;

 private:
  std::vector<PageFields> none_;
};

// Items as (concept, amount, nature, concept variable, key, rate). The first
// seven feed the standard rule, the rest the concept-variable rule; every
// invoice takes ten in a row of the cycle, so both rules see a mix.
struct ItemKind {
  const char* cod_ipf;
  double valor;
  const char* naturaleza;
  const char* concepto;
  const char* clave;
  double tasa;
};
constexpr ItemKind kItemKinds[] = {
    {"SERV01", 1250000, "DB", "", "", 0},        {"SERV02", 480500.75, "DB", "", "", 0},
    {"TRANS1", 85000, "DB", "", "", 0},          {"IVA19", 345000, "DB", "", "", 19},
    {"IVA05", 15000, "DB", "", "", 5},           {"RTEFTE", -69200, "CR", "", "", 0},
    {"DESC01", 100000, "CR", "", "", 0},         {"NOM01", 5000000, "CR", "NOM", "BASICO", 0},
    {"NOM01", 750000.4, "CR", "NOM", "EXTRAS", 0}, {"NOM02", 1200000, "CR", "PRES", "CESANT", 0},
    {"AIU01", 600000, "CR", "", "", 0},          {"IVAC1", 114000, "CR", "", "", 19},
    {"RTF01", 60000, "CR", "", "", 0},           {"RIVA1", 17100, "DB", "", "", 0},
    {"CREE1", 24000, "DB", "", "", 0},           {"DED01", 500000, "DB", "", "", 0},
};
constexpr int kItemKindCount = static_cast<int>(std::size(kItemKinds));

std::string consecutive(int n) { return std::to_string(100000 + n); }

// Cities, customers and the invoices with their items, by prepared inserts in
// one transaction.
Status insert_invoices(Database& db) {
  Status st = db.ExecuteScript("BEGIN");
  for (int c = 0; st.ok() && c < kCities; ++c)
    st = db.Execute("INSERT INTO CIU VALUES (?, ?)",
                    {std::to_string(11000 + c), "Ciudad número " + std::to_string(c)});
  for (int p = 0; st.ok() && p < kCustomers; ++p)
    st = db.Execute("INSERT INTO PRO VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {"C" + std::to_string(p), "Compañía cliente " + std::to_string(p) + " S.A.S.",
                     "Calle " + std::to_string(p) + " No. 1-2", "(604) 555 00" + std::to_string(p % 100),
                     std::to_string(900100000 + p), std::to_string(p % 10), std::to_string(11000 + p % kCities)});
  for (int n = 0; st.ok() && n < kInvoices; ++n) {
    const std::string cns = consecutive(n);
    st = db.Execute("INSERT INTO FCT VALUES (?, ?, ?, ?, ?, ?)",
                    {cns, "C" + std::to_string(n % kCustomers), "FV-" + cns, std::string("2026-12-01"),
                     std::string("2026-12-31"), std::string("Servicios del mes\r\nSede principal\r\nOrden ") + cns});
    for (int i = 0; st.ok() && i < kItems; ++i) {
      const ItemKind& k = kItemKinds[(n + i) % kItemKindCount];
      st = db.Execute("INSERT INTO FCTI VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {cns, std::string(k.cod_ipf), k.valor + n, std::string(k.naturaleza), std::string(k.concepto),
                       std::string(k.clave), k.tasa});
    }
  }
  if (st.ok()) return db.ExecuteScript("COMMIT");
  (void)db.ExecuteScript("ROLLBACK");  // st is the failure to report
  return st;
}

// The database of one backend with the benchmark's data, dropped at the end.
struct BenchDb {
  testing::TempDir dir;  // declared first: gone after the database
  std::unique_ptr<Database> db;
  std::string schema;
  std::string error;

  explicit BenchDb(const std::string& backend) {
    Status st;
    if (backend == "sqlite") {
      db = open_database(dir / "bench.db", true, &st);
      // WAL, as a database the host writes while runs read should be (and
      // where a run reads under one snapshot).
      if (db) st = db->ExecuteScript("PRAGMA journal_mode = WAL");
    } else {
      const char* url = std::getenv("ECH35_BENCH_PG_URL");
      if (url == nullptr || *url == '\0') url = std::getenv("ECH35_TEST_PG_URL");
      if (url == nullptr || *url == '\0') {
        error = "no PostgreSQL server (set ECH35_BENCH_PG_URL)";
        return;
      }
      db = open_database(url, false, &st);
      schema = "ech35_bench_" + std::to_string(getpid());
      if (db)
        st = db->ExecuteScript("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema +
                                "; SET search_path TO " + schema);
    }
    if (st.ok() && db) st = create_schema(*db);
    // The demo company (parameters, concepts of both rules, concept variables,
    // its logos and its granted user), then the benchmark's invoices.
    if (st.ok() && db) st = app::load_demo_company(*db, dir.path());
    if (st.ok() && db) st = insert_invoices(*db);
    if (st.ok() && db) st = db->ExecuteScript("ANALYZE");
    if (!db) error = "cannot open the database: " + st.message();
    else if (!st.ok()) error = st.message();
  }
  ~BenchDb() {
    // Clean-up of a throw-away schema: nothing to tell if it fails.
    if (db && !schema.empty()) (void)db->ExecuteScript("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    db.reset();
  }
};

void set_counters(benchmark::State& state, int64_t invoices, int64_t sent, int64_t parsed, int64_t waited = -1) {
  const auto n = static_cast<double>(invoices);
  state.counters["invoices/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["round_trips/invoice"] = static_cast<double>(sent) / n;
  if (waited >= 0) state.counters["run_thread_trips/invoice"] = static_cast<double>(waited) / n;
  state.counters["parsed/invoice"] = static_cast<double>(parsed) / n;
}

// The request of one run: every invoice of the fixture, in order.
void fill_request(bool cptv) {
  reset_process_globals();
  GLO.CIAUSR = "01";
  GLO.USUARIO = "ana";
  GLO.TP_APLICACION = cptv ? "1" : "";
  KRD.USUARIO = "ana";
  KRD.APLICACION = "FACTURACION";
  KRD.DESTINO = "";
  for (int n = 0; n < kInvoices; ++n) GLO.QGCIG.Add(consecutive(n));
}

void BM_Run(benchmark::State& state, const std::string& backend) {
  const bool render = state.range(0) != 0;
  const bool cptv = state.range(1) != 0;
  BenchDb b(backend);
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  CountingDatabase db(*b.db);

  ServiceOptions so;
  so.dialog.answer = DialogAnswer::Confirm;
  so.dialog.interactive = false;
  so.report.record_fields = false;
  Host& h = host();

  int64_t invoices = 0, pages = 0, sent = 0, parsed = 0, waited = 0, ahead_waits = 0, ahead_wait_ns = 0;
  std::string problem;
  for (auto _ : state) {
    state.PauseTiming();
    // The services of one run, as the command makes them: one snapshot (and
    // its cache of keyed reads) per run.
    fill_request(cptv);
    const int64_t sent0 = db.sent, parsed0 = db.StatementsPrepared(), waited0 = db.sent_by_run;
    auto services = std::make_unique<HostServices>(h, db, so);
    if (!render) h.make_report = [](const ReportDefinition&) { return std::make_unique<CountingReport>(); };
    CountingReport::pages = 0;
    state.ResumeTiming();

    ECH35();

    state.PauseTiming();
    parsed += db.StatementsPrepared() - parsed0;
    invoices += kInvoices;
    int64_t run_pages = 0;
    for (const auto& inv : h.outcome.invoices) run_pages += inv.pages;
    if (!render && CountingReport::pages != run_pages) problem = "the report did not count every page";
    pages += run_pages;
    if (h.GLOBALRESPONSE != 1) problem = "the run did not end with response 1";
    if (!h.outcome.problems.empty()) problem = h.outcome.problems.front();
    for (const auto& inv : h.outcome.invoices)
      if (!inv.problems.empty()) problem = inv.problems.front();
    if (problem.empty() && !services->data().BackendProblems().empty())
      problem = services->data().BackendProblems().front();
    ahead_waits += services->snapshot().stats().waits;
    ahead_wait_ns += services->snapshot().stats().waited_ns;
    services.reset();
    sent += db.sent - sent0;  // the snapshot's begin and end included
    waited += db.sent_by_run - waited0;
    state.ResumeTiming();
  }
  if (problem.empty() && pages != invoices) problem = "not one page per invoice";
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  set_counters(state, invoices, sent, parsed, waited);
  state.counters["read_ahead_waits/invoice"] = static_cast<double>(ahead_waits) / static_cast<double>(invoices);
  state.counters["read_ahead_wait_us/invoice"] =
      static_cast<double>(ahead_wait_ns) / 1e3 / static_cast<double>(invoices);
}

// The reads of one invoice as the run makes them; the number of items read.
int read_invoice(DataModule& dm, UtilityLibrary& util, const std::string& cns) {
  Records& r = dm.rec;
  int items = 0;
  dm.SetSQL(Table::FCT, "SELECT * FROM FCT WHERE FCT.CNSFCT = " + util.FNSQLFMT(cns));
  while (dm.Next(Table::FCT) == kNoError) {
    r.PRO.TERCERO = r.FCT.TERCERO;
    dm.Get(Key::PROLLAVE);
    if (dm.ErrorCode() != kNoError) continue;
    r.CIU.CODIGO = r.PRO.CIUDAD;
    dm.Fetch(Key::CIULLAVE);
    dm.SetSQL(Table::FCTI, "SELECT * FROM FCTI WHERE FCTI.CNSFCT = " + util.FNSQLFMT(r.FCT.CNSFCT.view()));
    while (dm.Next(Table::FCTI) == kNoError) {
      r.IPF.CIA = "01";
      r.IPF.COD_IPF = r.FCTI.COD_IPF;
      dm.Fetch(Key::IPFLLAVE);
      r.CPTV.CONCEPTO = r.FCTI.CONCEPTO.view();
      r.CPTV.CLAVE = r.FCTI.CLAVE_CPTV.view();
      dm.Get(Key::CPTVLLAVE);
      ++items;
    }
  }
  return items;
}

void BM_InvoiceReads(benchmark::State& state, const std::string& backend) {
  BenchDb b(backend);
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  CountingDatabase db(*b.db);
  Records rec;
  auto dm = make_sql_data_module(db, rec);
  auto util = make_utility_library(db);
  for (Table t : {Table::FCT, Table::FCTI, Table::PRO, Table::CIU, Table::IPF, Table::CPTV}) dm->RelateOpen(t, 0);
  std::vector<std::string> consecutives;
  for (int n = 0; n < kInvoices; ++n) consecutives.push_back(consecutive(n));

  int64_t invoices = 0, items = 0;
  const int64_t sent0 = db.sent, parsed0 = db.StatementsPrepared();
  for (auto _ : state) {
    for (const auto& c : consecutives) items += read_invoice(*dm, *util, c);
    invoices += kInvoices;
  }
  if (items != invoices * kItems || !dm->BackendProblems().empty()) {
    state.SkipWithError("the reads did not find every item");
    return;
  }
  set_counters(state, invoices, db.sent - sent0, db.StatementsPrepared() - parsed0);
}

// One prepared key lookup (the concept of an item) after another: the cost
// of a single round trip, to read the figures above against.
void BM_KeyLookup(benchmark::State& state, const std::string& backend) {
  BenchDb b(backend);
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  int64_t found = 0, lookups = 0;
  for (auto _ : state) {
    auto c = b.db->Query("SELECT * FROM IPF WHERE CIA = ? AND COD_IPF = ?",
                         {std::string("01"), std::string(kItemKinds[lookups % kItemKindCount].cod_ipf)});
    if (c->Next()) ++found;
    ++lookups;
  }
  if (found != lookups) {
    state.SkipWithError("a concept was not found");
    return;
  }
  state.SetItemsProcessed(lookups);
}

BENCHMARK_CAPTURE(BM_Run, sqlite, std::string("sqlite"))
    ->ArgNames({"render", "cptv"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Run, postgresql, std::string("postgresql"))
    ->ArgNames({"render", "cptv"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_InvoiceReads, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_InvoiceReads, postgresql, std::string("postgresql"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_KeyLookup, sqlite, std::string("sqlite"))->UseRealTime();
BENCHMARK_CAPTURE(BM_KeyLookup, postgresql, std::string("postgresql"))->UseRealTime();

}  // namespace
}  // namespace ech35

BENCHMARK_MAIN();
