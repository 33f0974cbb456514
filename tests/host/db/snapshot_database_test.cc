// The run's snapshot of the database and its cache of keyed reads: over the
// real backends with a second connection that writes while the run reads,
// and over a database fake that fails where told.
#include "host/db/snapshot_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>

#include "base/cp1252.h"
#include "host/datamodule.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/test_db_pg.h"
#include "support/wrappers.h"

namespace ech35::testing {
namespace {

constexpr const char* kPro = "SELECT * FROM PRO WHERE TERCERO = ?";

std::string first_text(Database& db, const std::string& sql, const std::vector<Param>& params, int col = 1) {
  auto c = db.Query(sql, params);
  if (!c->Next()) return c->LastError().ok() ? "(none)" : "(failed)";
  return c->Text(col);
}

int rows(Database& db, const std::string& sql) {
  auto c = db.Query(sql);
  int n = 0;
  while (c->Next()) ++n;
  return c->LastError().ok() ? n : -1;
}

// Counts what reaches the database below the snapshot.
class Counting final : public DatabaseWrapper {
 public:
  using DatabaseWrapper::DatabaseWrapper;
  std::unique_ptr<Cursor> Query(const std::string& s, const std::vector<Param>& p) override {
    ++keyed;
    return target().Query(s, p);
  }
  using DatabaseWrapper::Query;
  bool AnyThread() const override { return false; }  // keyed is this thread's
  int keyed = 0;
};

// A run's connection (reader) and the host's (writer) on one database:
// SQLite in WAL mode, SQLite with the rollback journal, PostgreSQL.
class Snapshot : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Status st;
    if (GetParam() == "postgresql") {
      writer_ = make_test_db("postgresql");
      ASSERT_NE(writer_, nullptr);
      reader_ = open_database(pg_test_db_uri(*writer_), false, &st);
    } else {
      const std::string file = dir_ / "run.db";
      writer_ = open_database(file, true, &st);
      ASSERT_NE(writer_, nullptr) << st.message();
      ASSERT_TRUE(create_schema(*writer_).ok());
      exec(*writer_, GetParam() == "sqlite-wal" ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
      reader_ = open_database(file, false, &st);
    }
    ASSERT_NE(reader_, nullptr) << st.message();
    exec(*writer_,
         "INSERT INTO PRO (TERCERO, RAZONSOCIAL) VALUES ('C1', 'Antes S.A.');"
         "INSERT INTO FCT (CNSFCT, TERCERO) VALUES ('100', 'C1')");
  }
  bool snapshots() const { return GetParam() != "sqlite-rollback"; }
  // Items first..last and the view FAILS over them, whose row of item
  // failing cannot be read; what the database says of it ("" when it reads).
  std::string FailingView(int first, int last, int failing) {
    const std::string fail =
        GetParam() == "postgresql" ? "1 / (length(CNSFCT) - 3)" : "abs(-9223372036854775807 - 1)";
    std::string items;
    for (int c = first; c <= last; ++c)
      items += std::string(items.empty() ? "" : ", ") + "('" + std::to_string(c) + "', 'A')";
    exec(*writer_, "CREATE VIEW FAILS AS SELECT CNSFCT, CASE WHEN CNSFCT = '" + std::to_string(failing) + "' THEN " +
                       fail + " ELSE 0 END AS X FROM FCTI;"
                       "INSERT INTO FCTI (CNSFCT, COD_IPF) VALUES " + items);
    auto c = writer_->Query(fails(failing));
    while (c->Next()) {
    }
    return c->LastError().ok() ? std::string() : c->LastError().message();
  }
  static std::string fails(int c) { return "SELECT * FROM FAILS WHERE CNSFCT = '" + std::to_string(c) + "'"; }

  TempDir dir_;
  std::unique_ptr<Database> writer_, reader_;
};

TEST_P(Snapshot, ARunSeesTheDatabaseAsItWasAtItsStartWhileTheHostWrites) {
  Counting counted(*reader_);
  {
    SnapshotDatabase run(counted);
    EXPECT_EQ(run.stats().snapshot, snapshots());
    EXPECT_EQ(first_text(run, kPro, {std::string("C1")}), "Antes S.A.");
    EXPECT_EQ(first_text(run, kPro, {std::string("C9")}), "(none)");
    EXPECT_EQ(rows(run, "SELECT * FROM FCT WHERE CNSFCT = '100'"), 1);

    // The host's writes go through at once: the run blocks no writer.
    exec(*writer_,
         "UPDATE PRO SET RAZONSOCIAL = 'Después S.A.' WHERE TERCERO = 'C1';"
         "INSERT INTO PRO (TERCERO, RAZONSOCIAL) VALUES ('C9', 'Nuevo');"
         "INSERT INTO FCT (CNSFCT, TERCERO) VALUES ('100', 'C9')");

    // Under the snapshot every re-read returns what the first read returned;
    // without one (rollback journal) the run reads the new rows as before.
    EXPECT_EQ(first_text(run, kPro, {std::string("C1")}), snapshots() ? "Antes S.A." : "Después S.A.");
    EXPECT_EQ(first_text(run, kPro, {std::string("C9")}), snapshots() ? "(none)" : "Nuevo");
    EXPECT_EQ(rows(run, "SELECT * FROM FCT WHERE CNSFCT = '100'"), snapshots() ? 1 : 2);
    // Keyed reads asked once each under a snapshot (a missing row too).
    EXPECT_EQ(counted.keyed, snapshots() ? 2 : 4);
    EXPECT_EQ(run.stats().served, snapshots() ? 2 : 0);
  }
  // The next run starts from what is there now.
  SnapshotDatabase next(*reader_);
  EXPECT_EQ(first_text(next, kPro, {std::string("C1")}), "Después S.A.");
}

TEST_P(Snapshot, AFailedStatementLeavesTheRunReading) {
  SnapshotDatabase run(*reader_);
  EXPECT_EQ(first_text(run, kPro, {std::string("C1")}), "Antes S.A.");
  EXPECT_EQ(first_text(run, "SELECT * FROM PRO WHERE NOSUCH = ?", {std::string("x")}), "(failed)");
  EXPECT_EQ(rows(run, "SELECT * FROM NOSUCH WHERE A = 'x'"), -1);
  EXPECT_EQ(first_text(run, kPro, {std::string("C1")}), "Antes S.A.");
  EXPECT_EQ(rows(run, "SELECT * FROM FCT WHERE CNSFCT = '100'"), 1);
}

// The statements of invoices ahead, told before they are run: read ahead
// under the run's snapshot (never with the rollback journal), each taken
// once by the query of its text, with the rows a query without reading ahead
// gets; the host's writes made meanwhile are not seen.
TEST_P(Snapshot, StatementsToldAreReadAheadUnderTheSnapshotAndTakenOnce) {
  std::string rows_script;
  for (int c = 101; c <= 120; ++c)
    for (int k = 0; k < c % 3; ++k)
      rows_script += "INSERT INTO FCTI (CNSFCT, COD_IPF) VALUES ('" + std::to_string(c) + "', 'I" +
                     std::to_string(k) + "');";
  exec(*writer_, rows_script);
  auto items = [](int c) { return "SELECT * FROM FCTI WHERE FCTI.CNSFCT = '" + std::to_string(c) + "'"; };

  SnapshotDatabase run(*reader_);
  run.set_read_ahead_in_process(true);
  EXPECT_EQ(first_text(run, kPro, {std::string("C1")}), "Antes S.A.");  // the snapshot is taken
  for (int c = 101; c <= 120; ++c) run.Expect(items(c));
  run.wait_read_ahead();
  exec(*writer_, "INSERT INTO FCTI (CNSFCT, COD_IPF) VALUES ('102', 'NEW'), ('110', 'NEW')");
  run.Expect(items(121));  // told after the writes, still under the snapshot
  run.wait_read_ahead();

  for (int c = 101; c <= 121; ++c) {
    SCOPED_TRACE(c);
    const int before = c % 3 + (!snapshots() && (c == 102 || c == 110) ? 1 : 0);
    EXPECT_EQ(rows(run, items(c)), c == 121 ? 0 : before);
  }
  EXPECT_EQ(run.stats().read_ahead, snapshots() ? 21 : 0);
  // Taken once: the same text again is asked of the database.
  EXPECT_EQ(rows(run, items(101)), 2);
  EXPECT_EQ(run.stats().read_ahead, snapshots() ? 21 : 0);
}

// A snapshot as a run makes it reads SQLite on the caller's thread: what it
// is told is not read ahead, and it asks to be told nothing; a server is
// read ahead all the same. Either way every statement gives the rows, values
// and failures that a snapshot reading ahead gives.
TEST_P(Snapshot, ByDefaultOnlyAServerIsReadAheadAndEveryReadGivesTheSameRows) {
  exec(*writer_, "INSERT INTO FCTI (CNSFCT, COD_IPF) VALUES ('101', 'A'), ('101', 'B'), ('103', 'C')");
  std::vector<std::string> told;
  for (int c = 100; c <= 104; ++c) told.push_back("SELECT * FROM FCTI WHERE CNSFCT = '" + std::to_string(c) + "'");
  // Every statement told, then one never told that fails.
  auto read = [&](SnapshotDatabase& run) {
    for (const auto& sql : told) run.Expect(sql);
    run.wait_read_ahead();
    std::vector<std::string> seen;
    std::vector<std::string> asked = told;
    asked.push_back("SELECT * FROM NOSUCH WHERE CNSFCT = '1'");
    for (const auto& sql : asked) {
      auto c = run.Query(sql);
      std::string r;
      while (c->Next())
        for (int col = 0; col < c->Columns(); ++col) r += c->Text(col) + "|";
      seen.push_back(r + (c->LastError().ok() ? "" : "failed: " + c->LastError().message()));
    }
    return seen;
  };
  const bool server = GetParam() == "postgresql";
  std::vector<std::string> wanted, seen;
  {
    SnapshotDatabase ahead(*reader_);
    ahead.set_read_ahead_in_process(true);
    EXPECT_GT(ahead.ExpectAhead(), 0u);
    wanted = read(ahead);
    EXPECT_EQ(ahead.stats().read_ahead, snapshots() ? 5 : 0);
  }
  {
    SnapshotDatabase run(*reader_);
    EXPECT_EQ(run.ExpectAhead(), server ? SnapshotDatabase::kExpectAheadOnServer : 0u);
    seen = read(run);
    EXPECT_EQ(run.stats().read_ahead, server ? 5 : 0);
  }
  EXPECT_EQ(seen, wanted);
  EXPECT_NE(wanted[1].find("|A|"), std::string::npos) << wanted[1];
  EXPECT_NE(wanted.back().find("failed: "), std::string::npos) << wanted.back();
}

// The connection is never read on two threads at once: while the caller
// holds a cursor of it open, nothing is read ahead (the statements told
// then are read by their own queries); once it is closed, reading ahead
// starts. Every read gives its rows either way.
TEST_P(Snapshot, NothingIsReadAheadWhileTheCallerReadsACursorOfTheConnection) {
  exec(*writer_, "INSERT INTO FCT (CNSFCT, TERCERO) VALUES ('101', 'C1'), ('102', 'C1'), ('102', 'C2')");
  auto headers = [](int c) { return "SELECT * FROM FCT WHERE CNSFCT = '" + std::to_string(c) + "'"; };
  SnapshotDatabase run(*reader_);
  run.set_read_ahead_in_process(true);
  {
    auto open = run.Query(headers(100));
    ASSERT_TRUE(open->Next());
    run.Expect(headers(101));
    run.Expect(headers(102));
    run.wait_read_ahead();
    EXPECT_EQ(open->Text(1), "C1");
    EXPECT_FALSE(open->Next());
    EXPECT_TRUE(open->LastError().ok());
  }
  EXPECT_EQ(rows(run, headers(101)), 1);
  EXPECT_EQ(rows(run, headers(102)), 2);
  EXPECT_EQ(run.stats().read_ahead, 0);
  run.Expect(headers(101));
  run.Expect(headers(102));
  run.wait_read_ahead();
  EXPECT_EQ(rows(run, headers(101)), 1);
  EXPECT_EQ(rows(run, headers(102)), 2);
  EXPECT_EQ(run.stats().read_ahead, snapshots() ? 2 : 0);
}

// A read ahead that fails is no failure until its own query comes: the reads
// before it are taken as read, the transaction and its snapshot go on (a
// PostgreSQL transaction too), and the query fails with the message a query
// without reading ahead gives; nothing more is read ahead.
TEST_P(Snapshot, AReadAheadThatFailsFailsAtItsOwnQuery) {
  const std::string says = FailingView(101, 104, 103);
  ASSERT_FALSE(says.empty());

  SnapshotDatabase run(*reader_);
  run.set_read_ahead_in_process(true);
  EXPECT_EQ(first_text(run, kPro, {std::string("C1")}), "Antes S.A.");
  for (int c = 101; c <= 120; ++c) run.Expect(fails(c));
  run.wait_read_ahead();
  EXPECT_EQ(first_text(run, kPro, {std::string("C2")}), "(none)");  // read, not refused
  EXPECT_EQ(run.stats().restarts, 0);

  EXPECT_EQ(rows(run, fails(101)), 1);
  EXPECT_EQ(rows(run, fails(102)), 1);
  {
    auto c = run.Query(fails(103));
    while (c->Next()) {
    }
    EXPECT_FALSE(c->LastError().ok());
    EXPECT_EQ(c->LastError().message(), says);
  }
  EXPECT_EQ(rows(run, fails(104)), 1);
  EXPECT_EQ(run.stats().read_ahead, snapshots() ? 2 : 0);
  EXPECT_EQ(run.stats().restarts, GetParam() == "postgresql" ? 1 : 0);
}

// Many statements of one shape, read in batches that follow each other
// without waiting: one failing in the middle fails at its own query, those
// before it are taken as read, those after it are asked by their own
// queries, and every one answers as the database would.
TEST_P(Snapshot, AReadAheadThatFailsAmongBatchesSentAheadFailsAtItsOwnQuery) {
  const std::string says = FailingView(101, 160, 140);
  ASSERT_FALSE(says.empty());

  SnapshotDatabase run(*reader_);
  run.set_read_ahead_in_process(true);
  // The statement's shape is known to the connection before the rest is told.
  run.Expect(fails(101));
  run.Expect(fails(102));
  run.wait_read_ahead();
  EXPECT_EQ(rows(run, fails(101)), 1);
  EXPECT_EQ(rows(run, fails(102)), 1);
  for (int c = 103; c <= 160; ++c) run.Expect(fails(c));
  run.wait_read_ahead();
  EXPECT_EQ(run.stats().restarts, 0);
  for (int c = 103; c <= 160; ++c) {
    auto q = run.Query(fails(c));
    int n = 0;
    while (q->Next()) ++n;
    if (c == 140) {
      EXPECT_FALSE(q->LastError().ok());
      EXPECT_EQ(q->LastError().message(), says);
    } else {
      EXPECT_TRUE(q->LastError().ok()) << c << ": " << q->LastError().message();
      EXPECT_EQ(n, 1) << c;
    }
  }
  EXPECT_EQ(run.stats().read_ahead, snapshots() ? 2 + (140 - 103) : 0);
  EXPECT_EQ(run.stats().restarts, GetParam() == "postgresql" ? 1 : 0);
}

// A keyed read served again from the snapshot fills the record buffer as the
// first read did, whatever the buffer held in between; another key gets its
// own row.
TEST_P(Snapshot, AKeyedReadServedAgainFillsTheBufferAsTheFirstDid) {
  exec(*writer_, "UPDATE PRO SET DIRECCION = 'Calle 1', CIUDAD = '05001' WHERE TERCERO = 'C1';"
                 "INSERT INTO PRO (TERCERO, RAZONSOCIAL, NIT) VALUES ('C2', 'Otra Ltda.', '800')");
  SnapshotDatabase run(*reader_);
  Records rec;
  auto dm = make_sql_data_module(run, rec);
  dm->UseFile(Table::PRO, 2);
  auto read = [&](const char* key) {
    rec.PRO = PRORecord{};
    rec.PRO.RAZONSOCIAL = "left from before";
    rec.PRO.TERCERO = key;
    return dm->Fetch(Key::PROLLAVE);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(read("C1"), kNoError);
    EXPECT_EQ(rec.PRO.RAZONSOCIAL.view(), "Antes S.A.");
    EXPECT_EQ(rec.PRO.DIRECCION.view(), "Calle 1");
    EXPECT_EQ(rec.PRO.CIUDAD.view(), "05001");
    EXPECT_EQ(rec.PRO.NIT.view(), "");
    ASSERT_EQ(read("C2"), kNoError);
    EXPECT_EQ(rec.PRO.RAZONSOCIAL.view(), "Otra Ltda.");
    EXPECT_EQ(rec.PRO.DIRECCION.view(), "");
    EXPECT_EQ(rec.PRO.NIT.view(), "800");
    EXPECT_EQ(read("C9"), kRecordNotFound);
    EXPECT_EQ(rec.PRO.RAZONSOCIAL.view(), "left from before");
  }
  EXPECT_EQ(run.stats().served, snapshots() ? 3 : 0);
}

// Every cell of a read that the snapshot keeps (served again from the
// cache) or reads ahead (on its thread) is what the database's own cursor
// gives: texts, NULLs, numbers that are texts, reals of every sign and kind.
TEST_P(Snapshot, AReadKeptOrReadAheadGivesEveryCellAsTheDatabaseDoes) {
  const bool pg = GetParam() == "postgresql";
  std::vector<std::string> cells = {"TERCERO", "RAZONSOCIAL", "NIT", "NULL", "''", "'007'", "'1e5'", "' 12'",
                                    "'abc'", "'-'", "'-0'", "'inf'", "CAST(1.5 AS DOUBLE PRECISION)",
                                    "CAST(0 AS DOUBLE PRECISION)", "CAST(-0.0 AS DOUBLE PRECISION)",
                                    "CAST(0.1 AS DOUBLE PRECISION)", "CAST(-2.5e300 AS DOUBLE PRECISION)",
                                    "12345678901234", "-7", "CAST(NULL AS DOUBLE PRECISION)"};
  if (pg)
    for (const char* extra : {"CAST('NaN' AS DOUBLE PRECISION)", "CAST('-Infinity' AS DOUBLE PRECISION)",
                              "CAST(2.5 AS REAL)", "CAST(3.25 AS NUMERIC)", "CAST('-0' AS DOUBLE PRECISION)"})
      cells.push_back(extra);
  std::string list;
  for (const auto& c : cells) list += (list.empty() ? "" : ", ") + c;
  const std::string keyed = "SELECT " + list + " FROM PRO WHERE TERCERO = ?";
  const std::string told = "SELECT " + list + " FROM PRO WHERE TERCERO = 'C1'";
  exec(*writer_, "UPDATE PRO SET NIT = '0' WHERE TERCERO = 'C1'");
  // What each accessor gives of every cell of every row.
  auto seen = [](Cursor& c) {
    std::vector<std::string> out;
    std::string scratch;
    while (c.Next())
      for (int i = 0; i < c.Columns(); ++i) {
        std::string text, appended, s2;
        double real = 0, real2 = 0;
        bool null = false, null2 = false;
        const bool number = c.CellInto(i, text, real, null);
        const bool number2 = c.CellAppend(i, appended, s2, real2, null2);
        if (number2) shortest_text(real2, appended);
        const double r = c.Real(i);
        uint64_t bits = 0;
        std::memcpy(&bits, &r, sizeof bits);
        out.push_back(c.ColumnName(i) + ": null " + std::to_string(c.IsNull(i)) + " text [" + c.Text(i) + "] view [" +
                      std::string(c.TextView(i, scratch)) + "] real " + std::to_string(bits) + " cell [" +
                      (number ? shortest_text(real) : text) + "] " + std::to_string(null) + " appended [" + appended +
                      "] " + std::to_string(null2) + " " + std::to_string(real == r || (r != r && real != real)));
      }
    out.push_back(c.LastError().ok() ? "ok" : "failed: " + c.LastError().message());
    return out;
  };
  std::vector<std::string> wanted;
  {
    auto c = reader_->Query(keyed, {std::string("C1")});
    wanted = seen(*c);
  }
  ASSERT_EQ(wanted.back(), "ok");
  ASSERT_EQ(wanted.size(), cells.size() + 1);
  SnapshotDatabase run(*reader_);
  run.set_read_ahead_in_process(true);
  run.Expect(told);
  run.wait_read_ahead();
  {
    auto c = run.Query(told);
    EXPECT_EQ(seen(*c), wanted) << "read ahead";
  }
  for (int round = 0; round < 2; ++round) {
    auto c = run.Query(keyed, {std::string("C1")});
    EXPECT_EQ(seen(*c), wanted) << (round == 0 ? "read" : "kept");
  }
  EXPECT_EQ(run.stats().served, snapshots() ? 1 : 0);
  EXPECT_EQ(run.stats().read_ahead, snapshots() ? 1 : 0);
}

// The cache holds kept_reads_at_most() reads: a customer
// seen again after more others than that is read again, and is what it was
// at the snapshot, through the data module too (its record buffer filled as
// the first time); the customers asked for since are still served.
TEST_P(Snapshot, AKeyedReadThatWentFromTheCacheIsReadAgainAsItWas) {
  if (!snapshots()) GTEST_SKIP() << "without a snapshot no read is kept";
  const int others = static_cast<int>(SnapshotDatabase(*reader_).kept_reads_at_most()) + 1;
  auto other = [](int k) { return "K" + std::to_string(k); };
  auto name = [](int k) { return "Cliente " + std::to_string(k); };
  std::string script = "INSERT INTO PRO (TERCERO, RAZONSOCIAL) VALUES ";
  for (int k = 0; k < others; ++k) script += (k ? ", ('" : "('") + other(k) + "', '" + name(k) + "')";
  exec(*writer_, script);
  Counting counted(*reader_);
  SnapshotDatabase run(counted);
  Records rec;
  auto dm = make_sql_data_module(run, rec);
  dm->UseFile(Table::PRO, 2);
  auto fetch = [&](const std::string& key) {
    rec.PRO = PRORecord{};
    rec.PRO.TERCERO = key;
    return dm->Fetch(Key::PROLLAVE) == kNoError ? to_utf8(rec.PRO.RAZONSOCIAL.view()) : "(none)";
  };
  EXPECT_EQ(fetch("C1"), "Antes S.A.");
  EXPECT_EQ(first_text(run, kPro, {std::string("C1")}), "Antes S.A.");
  EXPECT_EQ(counted.keyed, 1);
  exec(*writer_, "UPDATE PRO SET RAZONSOCIAL = 'Después S.A.'");
  for (int k = 0; k < others; ++k) ASSERT_EQ(fetch(other(k)), name(k));
  EXPECT_EQ(counted.keyed, 1 + others);
  EXPECT_EQ(fetch("C1"), "Antes S.A.");
  EXPECT_EQ(counted.keyed, 2 + others);  // read again
  EXPECT_EQ(fetch(other(others - 1)), name(others - 1));
  EXPECT_EQ(first_text(run, kPro, {std::string("C1")}), "Antes S.A.");
  EXPECT_EQ(counted.keyed, 2 + others);  // the recent ones served
}

// The customers and cities that header rows read ahead name are read ahead
// too on a server (through the data module, as a run tells its statements):
// each taken once, as they were at the snapshot, while the host writes
// meanwhile.
TEST_P(Snapshot, TheKeyedReadsThatRowsReadAheadNameAreReadAheadToo) {
  exec(*writer_,
       "UPDATE PRO SET CIUDAD = '05001' WHERE TERCERO = 'C1';"
       "INSERT INTO PRO (TERCERO, RAZONSOCIAL, CIUDAD) VALUES ('C2', 'Dos', '05001'), ('C3', 'Tres', '11001');"
       "INSERT INTO CIU (CODIGO, NOMBRE) VALUES ('05001', 'Medellín'), ('11001', 'Bogotá');"
       "INSERT INTO FCT (CNSFCT, TERCERO) VALUES ('101', 'C1'), ('102', 'C2'), ('103', 'C3'), ('104', 'C1'), "
       "('105', 'C2'), ('106', 'C3')");
  auto header = [](int c) { return "SELECT * FROM FCT WHERE FCT.CNSFCT = '" + std::to_string(c) + "'"; };
  SnapshotDatabase run(*reader_);
  run.set_read_ahead_in_process(true);
  Records rec;
  auto dm = make_sql_data_module(run, rec);
  for (Table t : {Table::FCT, Table::PRO, Table::CIU}) dm->UseFile(t, 2);
  EXPECT_EQ(first_text(run, kPro, {std::string("C1")}), "Antes S.A.");  // the snapshot is taken
  for (int c = 101; c <= 106; ++c) dm->Expect(Table::FCT, header(c));
  run.wait_read_ahead();
  exec(*writer_, "UPDATE PRO SET RAZONSOCIAL = 'Nueva', CIUDAD = '11001'; UPDATE CIU SET NOMBRE = 'Otra'");
  const std::map<std::string, std::pair<std::string, std::string>> was = {
      {"C1", {"Antes S.A.", "Medellín"}}, {"C2", {"Dos", "Medellín"}}, {"C3", {"Tres", "Bogotá"}}};
  for (int c = 101; c <= 106; ++c) {
    SCOPED_TRACE(c);
    dm->SetSQL(Table::FCT, header(c));
    ASSERT_EQ(dm->Next(Table::FCT), kNoError);
    const std::string customer(rec.FCT.TERCERO.trimmed());
    rec.PRO.TERCERO = rec.FCT.TERCERO.view();
    ASSERT_EQ(dm->Fetch(Key::PROLLAVE), kNoError);
    rec.CIU.CODIGO = rec.PRO.CIUDAD.view();
    ASSERT_EQ(dm->Fetch(Key::CIULLAVE), kNoError);
    if (snapshots()) {
      EXPECT_EQ(std::string(rec.PRO.RAZONSOCIAL.trimmed()), was.at(customer).first);
      EXPECT_EQ(to_utf8(rec.CIU.NOMBRE.trimmed()), was.at(customer).second);
    }
  }
  // Six headers taken as read ahead, and on PostgreSQL two customers (C1
  // was read before) and two cities (SQLite answers a keyed read in the
  // process: it is not worth reading ahead); the other four customers and
  // four cities are served from the snapshot's cache.
  EXPECT_EQ(run.stats().read_ahead, GetParam() == "postgresql" ? 6 + 2 + 2 : snapshots() ? 6 : 0);
  EXPECT_EQ(run.stats().served, snapshots() ? 4 + 4 : 0);
}

// A keyed read ahead that fails fails at its own query, with the message a
// query without reading ahead gives; the reads before it are taken as read.
TEST_P(Snapshot, AKeyedReadAheadThatFailsFailsAtItsOwnQuery) {
  const std::string fail = GetParam() == "postgresql" ? "1 / (length(TERCERO) - 2)" : "abs(-9223372036854775807 - 1)";
  const std::string keyed =
      "SELECT *, CASE WHEN TERCERO = 'C3' THEN " + fail + " ELSE 0 END AS X FROM PRO WHERE TERCERO = ?";
  exec(*writer_,
       "INSERT INTO PRO (TERCERO, RAZONSOCIAL) VALUES ('C2', 'Dos'), ('C3', 'Tres'), ('C4', 'Cuatro');"
       "INSERT INTO FCT (CNSFCT, TERCERO) VALUES ('102', 'C2'), ('103', 'C3'), ('104', 'C4')");
  std::string says;
  {
    auto c = writer_->Query(keyed, {std::string("C3")});
    while (c->Next()) {
    }
    ASSERT_FALSE(c->LastError().ok());
    says = c->LastError().message();
  }
  auto header = [](int c) { return "SELECT * FROM FCT WHERE CNSFCT = '" + std::to_string(c) + "'"; };
  SnapshotDatabase run(*reader_);
  run.set_read_ahead_in_process(true);
  EXPECT_EQ(first_text(run, kPro, {std::string("C1")}), "Antes S.A.");
  const Follow customer = [&](const Cursor& row, std::vector<FollowingRead>& out) {
    out.push_back({shared_sql(keyed), {row.Text(1)}, {}});  // a text of its own for every read
  };
  for (int c = 102; c <= 104; ++c) run.Expect(header(c), customer);
  run.wait_read_ahead();
  EXPECT_EQ(run.stats().restarts, 0);
  EXPECT_EQ(rows(run, header(102)), 1);
  EXPECT_EQ(first_text(run, keyed, {std::string("C2")}), "Dos");
  EXPECT_EQ(rows(run, header(103)), 1);
  {
    auto c = run.Query(keyed, {std::string("C3")});
    while (c->Next()) {
    }
    EXPECT_FALSE(c->LastError().ok());
    EXPECT_EQ(c->LastError().message(), says);
  }
  EXPECT_EQ(first_text(run, keyed, {std::string("C4")}), "Cuatro");
}

// Counts the keyed reads sent in batches, on a connection that may be
// handed to the reading thread.
class CountingBatches final : public Database {
 public:
  explicit CountingBatches(Database& db) : db_(db) {}
  std::string_view Kind() const override { return db_.Kind(); }
  Status ExecuteScript(const std::string& s) override { return db_.ExecuteScript(s); }
  std::unique_ptr<Cursor> Query(const std::string& s) override { return db_.Query(s); }
  std::unique_ptr<Cursor> Query(const std::string& s, const std::vector<Param>& p) override { return db_.Query(s, p); }
  Status Execute(const std::string& s, const std::vector<Param>& p) override { return db_.Execute(s, p); }
  int64_t StatementsPrepared() const override { return db_.StatementsPrepared(); }
  bool AnyThread() const override { return db_.AnyThread(); }
  void QueryBatch(const std::vector<BatchStatement>& batch, const std::function<bool(Cursor&)>& each) override {
    for (const auto& b : batch) keyed += b.keyed ? 1 : 0;
    db_.QueryBatch(batch, each);
  }
  std::atomic<int> keyed{0};

 private:
  Database& db_;
};

// A keyed statement that the rows name but the caller never asks for (a
// table its rules do not look up) stops being read ahead; the statements
// told are still read ahead and taken.
TEST_P(Snapshot, AKeyedReadNeverTakenStopsBeingReadAhead) {
  if (GetParam() != "postgresql") GTEST_SKIP() << "keyed reads are read ahead on a server only";
  std::string script;
  for (int c = 1000; c < 1300; ++c) script += "INSERT INTO FCT (CNSFCT, TERCERO) VALUES ('" + std::to_string(c) + "', 'C1');";
  exec(*writer_, script);
  CountingBatches counted(*reader_);
  SnapshotDatabase run(counted);
  EXPECT_EQ(first_text(run, kPro, {std::string("C1")}), "Antes S.A.");
  const SharedSql city = shared_sql("SELECT * FROM CIU WHERE CODIGO = ?");
  const Follow unused = [city](const Cursor& row, std::vector<FollowingRead>& out) {
    out.push_back({city, {row.Text(0)}, {}});
  };
  auto header = [](int c) { return "SELECT * FROM FCT WHERE CNSFCT = '" + std::to_string(c) + "'"; };
  for (int c = 1000; c < 1300; ++c) {
    run.Expect(header(c), unused);
    if (c >= 1010) {
      // The reading thread is let come to what was told: on a busy machine
      // it would otherwise fall behind the reads, which then ask themselves.
      run.wait_read_ahead();
      EXPECT_EQ(rows(run, header(c - 10)), 1);
    }
  }
  run.wait_read_ahead();
  EXPECT_LE(counted.keyed.load(), 64 + 16);
  EXPECT_EQ(run.stats().read_ahead, 290);
}

// A customer read again after more others than the cache keeps is read
// ahead again like any customer not yet seen, not left for the run to wait
// for.
TEST_P(Snapshot, ACustomerThatWentFromTheCacheIsReadAheadAgain) {
  if (GetParam() != "postgresql") GTEST_SKIP() << "keyed reads are read ahead on a server only";
  // C1 goes from the cache well before its second header is told.
  const int others = static_cast<int>(SnapshotDatabase(*reader_).kept_reads_at_most()) + 10;
  std::string script = "INSERT INTO PRO (TERCERO, RAZONSOCIAL) VALUES ";
  for (int k = 0; k < others; ++k) script += (k ? ", ('K" : "('K") + std::to_string(k) + "', 'Otro')";
  script += "; INSERT INTO FCT (CNSFCT, TERCERO) VALUES ('H0', 'C1')";
  for (int k = 0; k < others; ++k) script += ", ('H" + std::to_string(k + 1) + "', 'K" + std::to_string(k) + "')";
  script += ", ('H" + std::to_string(others + 1) + "', 'C1')";
  exec(*writer_, script);
  auto header = [](int c) { return "SELECT * FROM FCT WHERE CNSFCT = 'H" + std::to_string(c) + "'"; };
  SnapshotDatabase run(*reader_);
  Records rec;
  auto dm = make_sql_data_module(run, rec);
  for (Table t : {Table::FCT, Table::PRO}) dm->UseFile(t, 2);
  int told = 0;
  for (int c = 0; c <= others + 1; ++c) {
    for (; told <= std::min(c + 4, others + 1); ++told) dm->Expect(Table::FCT, header(told));
    if (c == others + 1) run.wait_read_ahead();
    const int64_t before = run.stats().read_ahead;
    dm->SetSQL(Table::FCT, header(c));
    ASSERT_EQ(dm->Next(Table::FCT), kNoError) << c;
    rec.PRO.TERCERO = rec.FCT.TERCERO.view();
    ASSERT_EQ(dm->Fetch(Key::PROLLAVE), kNoError) << c;
    if (c == others + 1) {
      EXPECT_EQ(std::string(rec.PRO.RAZONSOCIAL.trimmed()), "Antes S.A.");
      EXPECT_EQ(run.stats().read_ahead, before + 2);  // the header and its customer
    }
  }
}

std::vector<std::string> snapshot_backends() {
  std::vector<std::string> b = {"sqlite-wal", "sqlite-rollback"};
  for (const auto& t : test_backends())
    if (t == "postgresql") b.push_back(t);
  return b;
}

INSTANTIATE_TEST_SUITE_P(Backends, Snapshot, ::testing::ValuesIn(snapshot_backends()),
                         [](const auto& backend) {
                           std::string n = backend.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// A database whose keyed reads give one row of ("C1", name), and fail where
// told: fail_at is the number of the keyed read that fails (1 the first),
// fail_after_rows the rows it gives before it fails.
class FailingDatabase final : public Database {
 public:
  explicit FailingDatabase(std::string kind) : kind_(std::move(kind)) {}

  class Rows final : public Cursor {
   public:
    Rows(std::vector<std::string> names, int rows, int fail_after, std::string first = "C1")
        : rows_(rows), fail_after_(fail_after), names_(std::move(names)), first_(std::move(first)) {}
    bool Next() override {
      if (fail_after_ >= 0 && row_ + 1 >= fail_after_) {
        status_ = Status::Error("connection lost");
        return false;
      }
      return ++row_ < rows_;
    }
    int Columns() const override { return 2; }
    std::string ColumnName(int i) const override { return i == 0 ? "TERCERO" : "RAZONSOCIAL"; }
    bool IsNull(int) const override { return false; }
    std::string Text(int i) const override { return i == 0 ? first_ : names_[static_cast<size_t>(row_)]; }
    double Real(int) const override { return 0; }
    const Status& LastError() const override { return status_; }

   private:
    int rows_, fail_after_;
    int row_ = -1;
    std::vector<std::string> names_;
    std::string first_;
    Status status_;
  };

  std::string_view Kind() const override { return kind_; }
  Status ExecuteScript(const std::string& sql) override {
    scripts.push_back(sql.substr(0, sql.find(' ')));
    return Status::Ok();
  }
  std::unique_ptr<Cursor> Query(const std::string&) override {  // PRAGMA journal_mode
    return std::make_unique<Rows>(std::vector<std::string>{""}, 1, -1, "wal");
  }
  std::unique_ptr<Cursor> Query(const std::string&, const std::vector<Param>&) override {
    ++reads;
    const int fail = reads == fail_at ? fail_after_rows : -1;
    return std::make_unique<Rows>(std::vector<std::string>{"Nombre " + std::to_string(reads)}, 1, fail);
  }
  Status Execute(const std::string&, const std::vector<Param>&) override { return Status::Ok(); }
  int64_t StatementsPrepared() const override { return 0; }

  int reads = 0;
  int fail_at = 0;
  int fail_after_rows = 0;
  std::vector<std::string> scripts;

 private:
  std::string kind_;
};

TEST(SnapshotCache, AFailedReadIsAFailureAndIsAskedAgainNeverServedFromTheCache) {
  struct Case {
    const char* name;
    std::string kind;
    int fail_at, fail_after_rows;
    std::vector<std::string> keys;
    std::vector<std::string> seen;  // the last row of each read, or "(failed)"
    std::vector<std::string> scripts;
  };
  const std::vector<Case> cases = {
      {"the first read fails", "sqlite", 1, 0, {"C1", "C1", "C1"}, {"(failed)", "Nombre 2", "Nombre 2"},
       {"PRAGMA", "BEGIN"}},
      // Not kept as a shorter answer either.
      {"the first read fails after its row", "sqlite", 1, 1, {"C1", "C1", "C1"},
       {"(failed)", "Nombre 2", "Nombre 2"}, {"PRAGMA", "BEGIN"}},
      // PostgreSQL: the failed transaction is rolled back and a new snapshot
      // begun; what was kept under the old one is asked again.
      {"a later read fails on PostgreSQL", "postgresql", 2, 0, {"C1", "C2", "C1"},
       {"Nombre 1", "(failed)", "Nombre 3"}, {"BEGIN", "ROLLBACK", "BEGIN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingDatabase db(c.kind);
    db.fail_at = c.fail_at;
    db.fail_after_rows = c.fail_after_rows;
    SnapshotDatabase run(db);
    std::vector<std::string> seen;
    for (const auto& key : c.keys) {
      auto cur = run.Query(kPro, {key});
      std::string got = "(none)";
      while (cur->Next()) got = cur->Text(1);
      seen.push_back(cur->LastError().ok() ? got : "(failed)");
    }
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(db.scripts, c.scripts);
  }
}

}  // namespace
}  // namespace ech35::testing
