// The database reads of a run of 1,000 invoices with 10 items each, on SQLite
// (a file) and on PostgreSQL over loopback (the server named by
// ECH35_BENCH_PG_URL or ECH35_TEST_PG_URL; skipped without one).
//
// Per invoice, as the run reads it: the FCT statement as text, the customer by
// PRO:PROLLAVE, the city by CIU:CIULLAVE, the FCTI statement as text, and per
// item the concept by IPF:IPFLLAVE and the concept variable by CPTV:CPTVLLAVE.
// Counters: invoices per second, round trips per invoice (statements sent),
// statements parsed per invoice.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/datamodule.h"
#include "host/db/database.h"
#include "host/utility.h"

namespace ech35 {
namespace {

constexpr int kInvoices = 1000;
constexpr int kItems = 10;

// Counts the statements sent to the database.
class CountingDatabase final : public Database {
 public:
  explicit CountingDatabase(Database& db) : db_(db) {}
  std::string_view kind() const override { return db_.kind(); }
  Status execute_script(const std::string& sql) override {
    ++sent;
    return db_.execute_script(sql);
  }
  std::unique_ptr<Cursor> query(const std::string& sql) override {
    ++sent;
    return db_.query(sql);
  }
  std::unique_ptr<Cursor> query(const std::string& sql, const std::vector<Param>& params) override {
    ++sent;
    return db_.query(sql, params);
  }
  Status execute(const std::string& sql, const std::vector<Param>& params) override {
    ++sent;
    return db_.execute(sql, params);
  }
  int64_t statements_prepared() const override { return db_.statements_prepared(); }
  int64_t sent = 0;

 private:
  Database& db_;
};

std::string data_script() {
  std::string s = "BEGIN;\n";
  for (int c = 0; c < 20; ++c)
    s += "INSERT INTO CIU VALUES ('" + std::to_string(11000 + c) + "', 'Ciudad " + std::to_string(c) + "');\n";
  for (int p = 0; p < 50; ++p)
    s += "INSERT INTO PRO VALUES ('C" + std::to_string(p) + "', 'Cliente " + std::to_string(p) +
         " S.A.S.', 'Calle " + std::to_string(p) + " # 1-2', '555 0000', '9001" + std::to_string(p) +
         "', '1', '" + std::to_string(11000 + p % 20) + "');\n";
  for (int i = 0; i < 30; ++i)
    s += "INSERT INTO IPF VALUES ('01', 'A" + std::to_string(i) + "', 'Concepto " + std::to_string(i) +
         "', 'S', 'C', '1', '10', '2');\n";
  for (int k = 0; k < 5; ++k)
    s += "INSERT INTO CPTV VALUES ('IVA', 'K" + std::to_string(k) + "', 'IVA clase " + std::to_string(k) + "');\n";
  for (int n = 0; n < kInvoices; ++n) {
    const std::string cns = std::to_string(100000 + n);
    s += "INSERT INTO FCT VALUES ('" + cns + "', 'C" + std::to_string(n % 50) + "', '" + std::to_string(n) +
         "', '2024-03-01', '2024-03-31', 'Servicios del mes\nSegunda linea');\n";
    s += "INSERT INTO FCTI VALUES ";
    for (int i = 0; i < kItems; ++i) {
      s += std::string(i ? ", " : "") + "('" + cns + "', 'A" + std::to_string((n + i) % 30) + "', " +
           std::to_string(1000 * (i + 1)) + ".5, 'C', 'IVA', 'K" + std::to_string(i % 5) + "', 19)";
    }
    s += ";\n";
  }
  return s + "COMMIT;\n";
}

// The database of one backend with the benchmark's data, dropped at the end.
struct BenchDb {
  std::unique_ptr<Database> db;
  std::string file, schema;
  std::string error;

  explicit BenchDb(const std::string& backend) {
    Status st;
    if (backend == "sqlite") {
      file = (std::filesystem::temp_directory_path() / ("ech35-bench-" + std::to_string(getpid()) + ".db")).string();
      std::filesystem::remove(file);
      db = open_database(file, true, &st);
    } else {
      const char* url = std::getenv("ECH35_BENCH_PG_URL");
      if (url == nullptr || *url == '\0') url = std::getenv("ECH35_TEST_PG_URL");
      if (url == nullptr || *url == '\0') {
        error = "no PostgreSQL server (set ECH35_BENCH_PG_URL)";
        return;
      }
      db = open_database(url, false, &st);
      schema = "bench_" + std::to_string(getpid());
      if (db)
        st = db->execute_script("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema +
                                "; SET search_path TO " + schema);
    }
    if (st.ok() && db) st = create_schema(*db);
    if (st.ok() && db) st = db->execute_script(data_script());
    if (!st.ok()) error = st.message();
  }
  ~BenchDb() {
    if (db && !schema.empty()) db->execute_script("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    db.reset();
    if (!file.empty()) std::filesystem::remove(file);
  }
};

// The reads of one invoice; the number of items read.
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
  for (int n = 0; n < kInvoices; ++n) consecutives.push_back(std::to_string(100000 + n));

  int64_t invoices = 0, items = 0;
  const int64_t sent0 = db.sent, parsed0 = db.statements_prepared();
  for (auto _ : state) {
    for (const auto& c : consecutives) items += read_invoice(*dm, *util, c);
    invoices += kInvoices;
  }
  if (items != invoices * kItems || !dm->backend_problems().empty()) {
    state.SkipWithError("the reads did not find every item");
    return;
  }
  state.counters["invoices/s"] = benchmark::Counter(static_cast<double>(invoices), benchmark::Counter::kIsRate);
  state.counters["round_trips/invoice"] = static_cast<double>(db.sent - sent0) / static_cast<double>(invoices);
  state.counters["parsed/invoice"] =
      static_cast<double>(db.statements_prepared() - parsed0) / static_cast<double>(invoices);
}

BENCHMARK_CAPTURE(BM_InvoiceReads, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_InvoiceReads, postgresql, std::string("postgresql"))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ech35

BENCHMARK_MAIN();
