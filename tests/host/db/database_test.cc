// The database backends, each over the same cases.
#include "host/db/database.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

#include "host/db/postgresql_database.h"
#include "platform/lazy_library.h"
#include "support/test_db.h"
#include "support/test_db_pg.h"

extern "C" ech35::LazyLibrary ech35_libpq;  // host/db/libpq_stubs.S

namespace ech35::testing {
namespace {

std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

int count_rows(Database& db, const std::string& sql) {
  auto c = db.Query(sql);
  int n = 0;
  while (c->Next()) ++n;
  EXPECT_TRUE(c->LastError().ok()) << c->LastError().message();
  return n;
}

class DatabaseTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db_ = make_test_db(GetParam());
    ASSERT_NE(db_, nullptr);
  }
  Database& db() { return *db_; }
  std::unique_ptr<Database> db_;
};

TEST_P(DatabaseTest, ReadsTypedColumnsByUpperCaseName) {
  ASSERT_TRUE(db().Execute("INSERT INTO FCT VALUES (?, ?, ?, ?, ?, ?)",
                           {std::string("F1"), std::string("T1"), std::string("0001"), std::string("2024-02-29"),
                            nullptr, std::string("línea 1\nlínea 2")})
                  .ok());
  ASSERT_TRUE(db().Execute("INSERT INTO FCTI (CNSFCT, COD_IPF, VALOR, TASA) VALUES (?, ?, ?, ?)",
                           {std::string("F1"), std::string("A"), 1234.5, int64_t{16}})
                  .ok());

  auto c = db().Query("SELECT * FROM FCT");
  ASSERT_TRUE(c->Next()) << c->LastError().message();
  ASSERT_EQ(c->Columns(), 6);
  const char* names[] = {"CNSFCT", "TERCERO", "N_FACTURA", "F_FACTURA", "F_VENCE", "DES_CONCEPTO"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c->ColumnName(i), names[i]);
  EXPECT_EQ(c->ColumnName(6), "");
  EXPECT_EQ(c->Text(0), "F1");
  EXPECT_EQ(c->Text(3), "2024-02-29");
  EXPECT_TRUE(c->IsNull(4));
  EXPECT_EQ(c->Text(4), "");
  EXPECT_EQ(c->Real(4), 0.0);
  EXPECT_EQ(c->Text(5), "línea 1\nlínea 2");
  EXPECT_FALSE(c->Next());
  EXPECT_TRUE(c->LastError().ok());

  auto i = db().Query("SELECT VALOR, TASA, NATURALEZA FROM FCTI");
  ASSERT_TRUE(i->Next());
  EXPECT_EQ(i->Text(0), "1234.5");
  EXPECT_EQ(i->Text(1), "16");
  EXPECT_EQ(i->Real(1), 16.0);
  EXPECT_TRUE(i->IsNull(2));
  EXPECT_EQ(i->Real(2), 0.0);
}

TEST_P(DatabaseTest, NumbersComeInShortestRoundTripForm) {
  const double values[] = {0.1,     0.1 + 0.2, 1.0 / 3.0, -2.5e15, 123456789.125, 1e300,
                           1e-7,    100.0,     std::numeric_limits<double>::min(),
                           99999999999999.99};
  for (double v : values) {
    SCOPED_TRACE(shortest(v));
    ASSERT_TRUE(db().ExecuteScript("DELETE FROM FCTI").ok());
    ASSERT_TRUE(db().Execute("INSERT INTO FCTI (CNSFCT, VALOR) VALUES ('N', ?)", {v}).ok());
    auto c = db().Query("SELECT VALOR FROM FCTI WHERE CNSFCT = ?", {std::string("N")});
    ASSERT_TRUE(c->Next()) << c->LastError().message();
    EXPECT_EQ(c->Text(0), shortest(v));
    EXPECT_EQ(c->Real(0), v);
  }
}

TEST_P(DatabaseTest, PreparesEachParameterisedStatementOnce) {
  const std::string get = "SELECT * FROM PRO WHERE TERCERO = ?";
  const int64_t before = db().StatementsPrepared();
  for (int n = 0; n < 5; ++n) {
    auto c = db().Query(get, {std::string("T") + std::to_string(n)});
    EXPECT_FALSE(c->Next());
    EXPECT_TRUE(c->LastError().ok()) << c->LastError().message();
  }
  EXPECT_EQ(db().StatementsPrepared(), before + 1);
  db().Query("SELECT * FROM CIU WHERE CODIGO = ?", {std::string("1")});
  db().Query(get, {std::string("T")});
  EXPECT_EQ(db().StatementsPrepared(), before + 2);
  // A statement sent as text is parsed every time.
  db().Query("SELECT 1");
  db().Query("SELECT 1");
  EXPECT_EQ(db().StatementsPrepared(), before + 4);
}

// A parameterised statement's first run (on a server prepared and run in
// one go) answers as its later runs: its rows, its failures, and a
// statement that cannot be prepared is asked again, never kept.
TEST_P(DatabaseTest, AStatementsFirstRunAnswersAsItsLaterRuns) {
  exec(db(), "INSERT INTO PRO (TERCERO, RAZONSOCIAL) VALUES ('T1', 'Uno')");
  auto first = [&](const std::string& sql, const std::vector<Param>& params) {
    auto c = db().Query(sql, params);
    std::string out = c->Next() ? c->Text(0) : "(none)";
    return c->LastError().ok() ? out : "error: " + c->LastError().message();
  };
  const std::string bad = "SELECT RAZONSOCIAL FROM PRO WHERE TERCERO = ? AND";
  const std::string bad_says = first(bad, {std::string("T1")});
  EXPECT_EQ(bad_says.rfind("error: ", 0), 0u) << bad_says;
  const int64_t before = db().StatementsPrepared();
  EXPECT_EQ(first(bad, {std::string("T1")}), bad_says);
  EXPECT_EQ(db().StatementsPrepared(), before + 1);  // asked again
  const std::string get = "SELECT RAZONSOCIAL FROM PRO WHERE TERCERO = ?";
  if (GetParam() == "postgresql") {
    EXPECT_EQ(first(get, {std::string("T1"), std::string("T2")}), "error: statement takes 1 parameters, given 2");
  }
  EXPECT_EQ(first(get, {std::string("T1")}), "Uno");
  EXPECT_EQ(first(get, {std::string("T1")}), "Uno");
  EXPECT_EQ(first(get, {std::string("T9")}), "(none)");
  EXPECT_EQ(db().StatementsPrepared(), before + 2);
  if (GetParam() == "postgresql") {
    // Prepared, then failing at its first run: kept, and its next run reads.
    const std::string divides = "SELECT 12 / (length(?) - 3)";
    const std::string says = first(divides, {std::string("abc")});
    EXPECT_EQ(says.rfind("error: ", 0), 0u) << says;
    EXPECT_EQ(first(divides, {std::string("abcd")}), "12");
    EXPECT_EQ(first(divides, {std::string("abc")}), says);
    EXPECT_EQ(db().StatementsPrepared(), before + 3);
  }
  EXPECT_EQ(first("SELECT RAZONSOCIAL FROM PRO WHERE TERCERO = 'T1'", {}), "Uno");  // the connection goes on
}

TEST_P(DatabaseTest, PlaceholdersInsideQuotesAndCommentsAreText) {
  exec(db(), "INSERT INTO CPTV VALUES ('C', '?', 'question'); INSERT INTO CPTV VALUES ('C', 'K', 'key')");
  auto c = db().Query(
      "SELECT DESCRIPCION FROM CPTV /* ? */ WHERE CONCEPTO = ? -- ?\n AND CLAVE <> '?' AND CLAVE <> 'it''s ?'",
      {std::string("C")});
  ASSERT_TRUE(c->Next()) << c->LastError().message();
  EXPECT_EQ(c->Text(0), "key");
  EXPECT_FALSE(c->Next());
  EXPECT_TRUE(c->LastError().ok());
}

// Statements sent as text that differ only in their literals, one after the
// other on one connection (SQLite prepares their shape once and binds the
// literals): each reads its own rows, and the texts keep their meaning.
TEST_P(DatabaseTest, StatementsThatDifferOnlyInTheirLiteralsReadTheirOwnRows) {
  exec(db(),
       "INSERT INTO CPTV VALUES ('C', 'O''Brien', 'quote');"
       "INSERT INTO CPTV VALUES ('C', 'a?b;c', 'marks');"
       "INSERT INTO CPTV VALUES ('C', '', 'empty');"
       "INSERT INTO CPTV VALUES ('C', 'Año', 'accent');"
       "INSERT INTO CPTV VALUES ('D', 'Año', 'other')");
  struct Case {
    std::string sql;
    std::vector<std::string> rows;  // DESCRIPCION, in order
  };
  const std::string q = "SELECT DESCRIPCION FROM CPTV WHERE CONCEPTO = ";
  const std::vector<Case> cases = {
      {q + "'C' AND CLAVE = 'O''Brien'", {"quote"}},
      {q + "'C' AND CLAVE = 'a?b;c'", {"marks"}},
      {q + "'C' AND CLAVE = ''", {"empty"}},
      {q + "'C' AND CLAVE = 'Año'", {"accent"}},
      {q + "'D' AND CLAVE = 'Año'", {"other"}},
      {q + "'C' AND CLAVE = 'nada'", {}},
      {q + "'C' AND CLAVE LIKE 'O%' ORDER BY CLAVE", {"quote"}},
      {q + "'C' AND CLAVE LIKE '%' ORDER BY DESCRIPCION", {"accent", "empty", "marks", "quote"}},
      // Literals that are compared with no column keep their own type.
      {q + "'C' AND 'x' = 'x' AND CLAVE = ''", {"empty"}},
      // A literal takes the type of the column it is compared with.
      {"SELECT N_FACTURA FROM FCT WHERE F_FACTURA = '2024-02-29'", {"0001"}},
      {"SELECT N_FACTURA FROM FCT WHERE F_FACTURA > '2024-02-29' AND CNSFCT = 'F1'", {"0002"}},
  };
  exec(db(),
       "INSERT INTO FCT (CNSFCT, N_FACTURA, F_FACTURA) VALUES ('F1', '0001', '2024-02-29');"
       "INSERT INTO FCT (CNSFCT, N_FACTURA, F_FACTURA) VALUES ('F1', '0002', '2024-03-01')");
  const int64_t before = db().StatementsPrepared();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto cur = db().Query(c.sql);
    std::vector<std::string> got;
    while (cur->Next()) got.push_back(cur->Text(0));
    EXPECT_TRUE(cur->LastError().ok()) << cur->LastError().message();
    EXPECT_EQ(got, c.rows);
  }
  // Six shapes for eleven statements.
  EXPECT_LE(db().StatementsPrepared() - before, 12);
  // A literal in the select list keeps naming its column.
  auto named = db().Query("SELECT 'k' FROM CPTV WHERE CLAVE = 'Año'");
  ASSERT_TRUE(named->Next()) << named->LastError().message();
  EXPECT_EQ(named->Text(0), "k");
  EXPECT_NE(named->ColumnName(0), "?");
}

TEST_P(DatabaseTest, NullParametersBindAsNull) {
  ASSERT_TRUE(db().Execute("INSERT INTO PRO (TERCERO, NIT) VALUES (?, ?)", {std::string("T"), nullptr}).ok());
  auto c = db().Query("SELECT NIT FROM PRO WHERE TERCERO = ? AND NIT IS NULL", {std::string("T")});
  ASSERT_TRUE(c->Next()) << c->LastError().message();
  EXPECT_TRUE(c->IsNull(0));
}

TEST_P(DatabaseTest, TextWithASecondStatementIsRefusedUnrun) {
  exec(db(), "INSERT INTO FCT (CNSFCT) VALUES ('F1')");
  auto c = db().Query("SELECT * FROM FCT WHERE CNSFCT = 'F1'; DELETE FROM FCT");
  EXPECT_FALSE(c->Next());
  EXPECT_FALSE(c->LastError().ok());
  EXPECT_EQ(count_rows(db(), "SELECT * FROM FCT"), 1);
}

TEST_P(DatabaseTest, StatementErrorsAreStatusesAndTheConnectionGoesOn) {
  struct Case {
    const char* what;
    std::unique_ptr<Cursor> (*run)(Database&);
  } cases[] = {
      {"syntax, as text", [](Database& d) { return d.Query("SELEC * FROM FCT"); }},
      {"unknown table, as text", [](Database& d) { return d.Query("SELECT * FROM NOPE"); }},
      {"unknown column, prepared",
       [](Database& d) { return d.Query("SELECT * FROM FCT WHERE NOPE = ?", {std::string("x")}); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = k.run(db());
    EXPECT_FALSE(c->Next());
    EXPECT_FALSE(c->LastError().ok());
    EXPECT_FALSE(c->LastError().message().empty());
  }
  EXPECT_FALSE(db().ExecuteScript("CREATE TABLE").ok());
  EXPECT_EQ(count_rows(db(), "SELECT * FROM FCT"), 0);
}

// Statements run together (on PostgreSQL in one pipeline) answer as each
// answers alone: the same rows in the same order, a failure with the same
// message; the statements before a failure keep their rows, and the
// connection goes on.
TEST_P(DatabaseTest, StatementsRunTogetherAnswerAsEachAlone) {
  exec(db(),
       "INSERT INTO FCT (CNSFCT, N_FACTURA) VALUES ('F1', '0001'), ('F1', '0002'), ('F2', '0003'), ('F33', "
       "'0004');"
       "INSERT INTO FCTI (CNSFCT, COD_IPF, VALOR) VALUES ('F1', 'A', 1.5), ('F2', 'B', 2)");
  const std::string fail = GetParam() == "postgresql" ? "1 / (length(CNSFCT) - 3)" : "abs(-9223372036854775807 - 1)";
  auto answer = [](Cursor& c) {
    std::string out;
    while (c.Next())
      for (int i = 0; i < c.Columns(); ++i) out += c.ColumnName(i) + "=" + c.Text(i) + (c.IsNull(i) ? "(null);" : ";");
    return c.LastError().ok() ? out : "failed: " + c.LastError().message();
  };
  const std::vector<std::vector<std::string>> lists = {
      {"SELECT * FROM FCT WHERE FCT.CNSFCT = 'F1'", "SELECT * FROM FCTI WHERE FCTI.CNSFCT = 'F1'",
       "SELECT * FROM FCT WHERE FCT.CNSFCT = 'F2'", "SELECT * FROM FCTI WHERE FCTI.CNSFCT = 'F9'",
       "SELECT N_FACTURA FROM FCT WHERE CNSFCT LIKE 'F%' ORDER BY N_FACTURA"},
      // Not all of one shape: run one after the other, the same answers.
      {"SELECT * FROM FCT WHERE FCT.CNSFCT = 'F2'", "SELECT COUNT(*) AS N FROM FCT"},
      // A failure in the middle.
      {"SELECT * FROM FCT WHERE FCT.CNSFCT = 'F1'",
       "SELECT CNSFCT, " + fail + " AS X FROM FCT WHERE CNSFCT = 'F33'",
       "SELECT * FROM FCT WHERE FCT.CNSFCT = 'F2'"},
  };
  for (const auto& sqls : lists) {
    SCOPED_TRACE(sqls.front());
    std::vector<std::string> alone, together;
    for (const auto& sql : sqls) alone.push_back(answer(*db().Query(sql)));
    db().QueryAll(sqls, [&](Cursor& c) {
      together.push_back(answer(c));
      return true;
    });
    ASSERT_EQ(together.size(), sqls.size());
    bool failed = false;
    for (size_t i = 0; i < sqls.size(); ++i) {
      SCOPED_TRACE(sqls[i]);
      if (failed) {
        // After a failure: its own answer, or not run.
        if (together[i] != alone[i]) {
          EXPECT_EQ(together[i].rfind("failed: ", 0), 0u) << together[i];
        }
        continue;
      }
      EXPECT_EQ(together[i], alone[i]);
      failed = alone[i].rfind("failed: ", 0) == 0;
    }
  }
  // Stopped by its caller: nothing more is handed over.
  int handed = 0;
  db().QueryAll({"SELECT * FROM FCT WHERE FCT.CNSFCT = 'F1'", "SELECT * FROM FCT WHERE FCT.CNSFCT = 'F2'"},
                 [&](Cursor&) { return ++handed < 1; });
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(count_rows(db(), "SELECT * FROM FCT"), 4);
}

// A value read whole in one call (as rows kept for the run are read) is what
// the calls one by one give: its text, its number and whether it is NULL, for
// every kind of value a column may hold.
// Statements first met in a batch (prepared together on a server) answer as
// each alone: a shape twice, one that cannot be prepared in the middle, and
// statements met afterwards are prepared as ever, once.
TEST_P(DatabaseTest, NewStatementsOfABatchAnswerAsEachAlone) {
  exec(db(),
       "INSERT INTO FCT (CNSFCT, N_FACTURA) VALUES ('F1', '0001'), ('F2', '0003');"
       "INSERT INTO FCTI (CNSFCT, COD_IPF, VALOR) VALUES ('F1', 'A', 1.5);"
       "INSERT INTO CIU (CODIGO, NOMBRE) VALUES ('05001', 'Medellin')");
  auto answer = [](Cursor& c) {
    std::string out;
    while (c.Next())
      for (int i = 0; i < c.Columns(); ++i) out += c.ColumnName(i) + "=" + c.Text(i) + ";";
    return c.LastError().ok() ? out : "failed";
  };
  auto keyed = [](std::string sql, std::string key) {
    return BatchStatement{std::move(sql), {std::move(key)}, true};
  };
  const std::vector<BatchStatement> batch = {
      keyed("SELECT * FROM FCT WHERE CNSFCT = ?", "F1"), keyed("SELECT * FROM FCTI WHERE CNSFCT = ?", "F1"),
      keyed("SELECT * FROM FCT WHERE CNSFCT = ?", "F2"), keyed("SELECT * FROM PRO WHERE NO_SUCH_COLUMN = ?", "x"),
      keyed("SELECT * FROM CIU WHERE CODIGO = ?", "05001")};
  std::vector<std::string> together, alone;
  db().QueryBatch(batch, [&](Cursor& c) {
    together.push_back(answer(c));
    return true;
  });
  for (const BatchStatement& q : batch) alone.push_back(answer(*db().Query(q.sql, q.params)));
  ASSERT_EQ(together.size(), batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    SCOPED_TRACE(batch[i].sql);
    // After the failure: its own answer, or not run.
    if (i > 3 && together[i] == "failed") continue;
    EXPECT_EQ(together[i], alone[i]);
  }
  EXPECT_EQ(alone[3], "failed");
  const int64_t prepared = db().StatementsPrepared();
  auto again = db().Query("SELECT * FROM CIU WHERE CODIGO = ?", {std::string("05001")});
  EXPECT_EQ(answer(*again), alone[4]);
  auto fresh = db().Query("SELECT * FROM IPF WHERE CIA = ?", {std::string("01")});
  EXPECT_EQ(answer(*fresh), "");
  EXPECT_EQ(db().StatementsPrepared(), prepared + 1);
}

TEST_P(DatabaseTest, AValueReadInOneCallIsWhatItsCallsOneByOneGive) {
  const bool pg = GetParam() == "postgresql";
  // Texts that are numbers, that start like one and are not, and that are
  // none; NULL; floats and integers; on SQLite a blob.
  std::vector<std::string> values = {"'C1'",  "'-'",     "'.5'",  "'-0'",   "'inf'", "'Infinity'", "'nan'",
                                     "'1e400'", "' 12'", "'+3'",  "'12abc'", "''",    "'2024-02-29'", "'0x10'",
                                     "NULL",  "'Ñandú'"};
  for (const char* f : {"1234.5", "0.1", "-2.5e15", "0", "1e300"})
    values.push_back(pg ? std::string(f) + "::float8" : std::string(f) + " * 1.0");
  for (const char* n : {"16", "-7", "9007199254740993"}) values.push_back(n);
  if (pg)
    values.push_back("12.50::numeric");
  else
    values.push_back("X'3132'");
  std::string sql = "SELECT ";
  for (size_t i = 0; i < values.size(); ++i) sql += (i ? ", " : "") + values[i] + " AS V" + std::to_string(i);
  auto c = db().Query(sql);
  ASSERT_TRUE(c->Next()) << c->LastError().message();
  ASSERT_EQ(c->Columns(), static_cast<int>(values.size()));
  for (int i = 0; i < c->Columns(); ++i) {
    SCOPED_TRACE(values[static_cast<size_t>(i)]);
    std::string text = "stale", scratch, into = "stale";
    double real = -1;
    bool null = false;
    if (c->CellInto(i, text, real, null)) text = shortest(real);
    // Appended after what a buffer holds already, the same text (none for
    // a number left unwritten) with the same number and NULL.
    std::string texts = "before", append_scratch = "stale";
    double append_real = -1;
    bool append_null = !null;
    const bool number = c->CellAppend(i, texts, append_scratch, append_real, append_null);
    EXPECT_EQ(texts, "before" + (number ? std::string() : c->Text(i)));
    if (number) {
      EXPECT_EQ(shortest(append_real), c->Text(i));
    }
    EXPECT_TRUE(append_real == real || (std::isnan(real) && std::isnan(append_real)));
    EXPECT_EQ(append_null, c->IsNull(i));
    c->TextInto(i, into);
    EXPECT_EQ(text, c->Text(i));
    EXPECT_EQ(into, c->Text(i));
    EXPECT_EQ(std::string(c->TextView(i, scratch)), c->Text(i));
    const double one = c->Real(i);
    EXPECT_TRUE(real == one || (std::isnan(real) && std::isnan(one))) << real << " " << one;
    EXPECT_EQ(null, c->IsNull(i));
  }
}

// Tables asked for together answer as each asked alone: a missing table
// among them leaves the others answered, a table name that cannot be read
// is the error of the first such, with the message of its own.
TEST_P(DatabaseTest, TablesAskedTogetherAnswerAsEachAlone) {
  const std::vector<std::string> tables = {"FCT", "NO_SUCH_TABLE", "CIU", "FCT WHERE", "PRO"};
  std::vector<std::vector<std::string>> columns;
  std::vector<bool> exists;
  const Status together = db_->TablesColumns(tables, &columns, &exists);
  ASSERT_EQ(columns.size(), tables.size());
  ASSERT_EQ(exists.size(), tables.size());
  Status first = Status::Ok();
  for (size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(tables[i]);
    std::vector<std::string> alone;
    bool there = false;
    const Status st = db_->TableColumns(tables[i], &alone, &there);
    if (first.ok() && !st.ok()) first = st;
    if (!first.ok()) break;  // the tables after the first failure are not looked at
    EXPECT_EQ(exists[i], there);
    EXPECT_EQ(columns[i], alone);
  }
  // A statement on a server refuses the name; SQLite's catalog finds no
  // such table.
  if (GetParam() == "postgresql") {
    EXPECT_FALSE(first.ok());
  }
  EXPECT_EQ(together.ok(), first.ok());
  EXPECT_EQ(together.message(), first.message());
  EXPECT_TRUE(exists[0]);
  EXPECT_FALSE(exists[1]);
  EXPECT_TRUE(exists[2]);
  EXPECT_FALSE(columns[2].empty());
  // The connection goes on.
  std::vector<std::string> pro;
  bool there = false;
  EXPECT_TRUE(db_->TableColumns("PRO", &pro, &there).ok());
  EXPECT_TRUE(there);
}

TEST_P(DatabaseTest, SchemaCanBeCreatedTwice) {
  exec(db(), "INSERT INTO CIU VALUES ('1', 'Bogotá')");
  EXPECT_TRUE(create_schema(db()).ok());
  EXPECT_EQ(count_rows(db(), "SELECT * FROM CIU"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, ::testing::ValuesIn(test_backends()),
                         [](const auto& backend) { return backend.param; });

TEST(OpenDatabase, ServerThatIsDownIsAClearError) {
  Status st;
  auto db = open_database("postgresql://ech35:secret@127.0.0.1:1/invoices", false, &st);
  EXPECT_EQ(db, nullptr);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("PostgreSQL server 127.0.0.1:1/invoices"), std::string::npos) << st.message();
  EXPECT_EQ(st.message().find("secret"), std::string::npos) << st.message();
  EXPECT_EQ(st.message().find('\n'), std::string::npos) << st.message();
}

TEST(OpenDatabase, MalformedAddressIsAClearError) {
  Status st;
  auto db = open_database("postgresql://[::1", false, &st);
  EXPECT_EQ(db, nullptr);
  EXPECT_NE(st.message().find("cannot connect to the PostgreSQL server"), std::string::npos) << st.message();
}

// The work given to run once the database's libraries are loaded runs: at
// once on the caller's thread for a file, on the loading thread for a
// server, after its client library has loaded. (A second run would answer
// the promise again, which ends the tests.)
TEST(PrepareDatabase, WorkAfterTheLoadingRunsWhereTheLoadingIs) {
  const struct {
    const char* name;
    bool on_caller;
  } cases[] = {{"sqlite::memory:", true}, {"invoices.db", true}, {"postgresql://127.0.0.1:1/invoices", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ran = std::make_shared<std::promise<std::pair<std::thread::id, bool>>>();
    auto done = ran->get_future();
    prepare_database(c.name, [ran] { ran->set_value({std::this_thread::get_id(), library_loaded(ech35_libpq)}); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [where, loaded] = done.get();
    EXPECT_EQ(where == std::this_thread::get_id(), c.on_caller);
    if (!c.on_caller) {
      EXPECT_TRUE(loaded);
    }
  }
}

// PostgreSQL only: the connection's settings and the loss of the server.
class PostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* url = std::getenv("ECH35_TEST_PG_URL");
    if (url == nullptr || *url == '\0') GTEST_SKIP() << "no PostgreSQL test server";
    url_ = url;
  }
  std::string url_;
};

// A statement refused because the transaction failed before it fails for
// that first error (a statement cancelled), on every path a statement takes;
// after the transaction ends a failure is its own again.
TEST_F(PostgresTest, AFailedTransactionSaysWhatFailedIt) {
  auto db = make_test_db("postgresql");
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->ExecuteScript("BEGIN; SET LOCAL statement_timeout = 1").ok());
  auto slow = db->Query("SELECT pg_sleep(1)");
  EXPECT_FALSE(slow->Next());
  const std::string cause = slow->LastError().message();
  ASSERT_NE(cause.find("canceling statement"), std::string::npos) << cause;
  std::vector<std::string> after;
  after.push_back(db->Query("SELECT 1")->LastError().message());
  after.push_back(db->Query("SELECT * FROM PRO WHERE TERCERO = ?", {std::string("T")})->LastError().message());
  after.push_back(db->ExecuteScript("SELECT 2").message());
  db->QueryAll({"SELECT * FROM FCT WHERE CNSFCT = '1'", "SELECT * FROM FCT WHERE CNSFCT = '2'"}, [&](Cursor& c) {
    after.push_back(c.LastError().message());
    return true;
  });
  ASSERT_EQ(after.size(), 5u);
  for (const auto& m : after) EXPECT_EQ(m, cause);
  ASSERT_TRUE(db->ExecuteScript("ROLLBACK").ok());
  ASSERT_TRUE(db->ExecuteScript("BEGIN").ok());
  auto zero = db->Query("SELECT 1 / 0");
  EXPECT_FALSE(zero->Next());
  EXPECT_NE(zero->LastError().message().find("division by zero"), std::string::npos) << zero->LastError().message();
  EXPECT_EQ(db->Query("SELECT 1")->LastError().message(), zero->LastError().message());
  ASSERT_TRUE(db->ExecuteScript("ROLLBACK").ok());
}

TEST_F(PostgresTest, SessionSettingsDoNotDependOnTheServer) {
  // A server configured otherwise: backslash escapes in literals, German
  // dates, short floats.
  const std::string odd = url_ + (url_.find('?') == std::string::npos ? "?" : "&") +
                          "options=-c%20standard_conforming_strings%3Doff%20-c%20datestyle%3DGerman"
                          "%20-c%20extra_float_digits%3D0";
  Status st;
  auto db = open_postgresql(odd, &st);
  ASSERT_NE(db, nullptr) << st.message();
  auto c = db->Query(
      "SELECT current_setting('standard_conforming_strings'), 'a\\''', DATE '2024-02-29', "
      "0.1::float8 + 0.2::float8");
  ASSERT_TRUE(c->Next()) << c->LastError().message();
  EXPECT_EQ(c->Text(0), "on");
  EXPECT_EQ(c->Text(1), "a\\'");
  EXPECT_EQ(c->Text(2), "2024-02-29");
  EXPECT_EQ(c->Text(3), "0.30000000000000004");
}

// The calls told at the opening, sent with the connection's set-up, answer
// as the same calls made of a connection opened without them: in the order
// told or not, with tables and columns missing, with a script that fails,
// one of several statements, and tables other than those told.
TEST_F(PostgresTest, CallsToldAtTheOpeningAnswerAsThoseAsked) {
  auto base = make_test_db("postgresql");
  ASSERT_NE(base, nullptr);
  exec(*base, "DROP TABLE VSV; ALTER TABLE FCTI DROP COLUMN VALOR");
  const std::string uri = pg_test_db_uri(*base);
  const std::string ro = "SET default_transaction_read_only = on";
  const std::vector<std::string> tables = {"FCT", "FCTI", "VSV", "PRO"};
  struct Call {
    std::string script;  // else the tables
    std::vector<std::string> tables;
  };
  const struct {
    const char* what;
    FirstCalls told;
    std::vector<Call> calls;
  } cases[] = {
      {"in order", {{ro}, tables}, {{ro, {}}, {"", tables}}},
      {"a script that fails", {{"SET default_transaction_read_only = maybe"}, tables},
       {{"SET default_transaction_read_only = maybe", {}}, {"", tables}}},
      {"tables before the script", {{ro}, tables}, {{"", tables}, {ro, {}}}},
      {"other tables", {{ro}, tables}, {{ro, {}}, {"", {"PRO", "VSV"}}}},
      {"a script of two statements", {{ro + "; SET datestyle = 'ISO, YMD'"}, tables},
       {{ro + "; SET datestyle = 'ISO, YMD'", {}}, {"", tables}}},
      {"a missing table alone", {{}, {"VSV"}}, {{"", {"VSV"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> answers[2];
    for (int told = 0; told < 2; ++told) {
      Status st;
      auto db = open_postgresql(uri, &st, told ? c.told : FirstCalls{});
      ASSERT_NE(db, nullptr) << st.message();
      for (const Call& call : c.calls) {
        if (!call.script.empty()) {
          answers[told].push_back("script: " + db->ExecuteScript(call.script).message());
          continue;
        }
        std::vector<std::vector<std::string>> columns;
        std::vector<bool> exists;
        std::string a = "tables: " + db->TablesColumns(call.tables, &columns, &exists).message();
        for (size_t i = 0; i < columns.size(); ++i) {
          a += std::string(" | ") + (exists[i] ? "there:" : "missing:");
          for (const std::string& col : columns[i]) a += " " + col;
        }
        answers[told].push_back(a);
      }
      // Whether the scripts took effect.
      answers[told].push_back("write: " + db->Execute("INSERT INTO PRO (TERCERO) VALUES (?)", {"W"}).message());
      (void)db->ExecuteScript("DELETE FROM PRO");
    }
    EXPECT_EQ(answers[1], answers[0]);
  }
}

TEST_F(PostgresTest, LostConnectionFailsEveryReadAndNeverCrashes) {
  auto db = make_test_db("postgresql");
  ASSERT_NE(db, nullptr);
  exec(*db, "INSERT INTO FCT (CNSFCT) VALUES ('1'), ('2'), ('3')");
  auto pid = db->Query("SELECT pg_backend_pid()");
  ASSERT_TRUE(pid->Next());
  const std::string backend = pid->Text(0);

  auto rows = db->Query("SELECT * FROM FCT ORDER BY CNSFCT");
  ASSERT_TRUE(rows->Next());

  Status st;
  auto killer = open_postgresql(url_, &st);
  ASSERT_NE(killer, nullptr) << st.message();
  auto k = killer->Query("SELECT pg_terminate_backend(" + backend + ", 10000)");
  ASSERT_TRUE(k->Next()) << k->LastError().message();
  ASSERT_EQ(k->Text(0), "t");

  auto get = db->Query("SELECT * FROM PRO WHERE TERCERO = ?", {std::string("T")});
  EXPECT_FALSE(get->Next());
  EXPECT_FALSE(get->LastError().ok());
  EXPECT_NE(get->LastError().message().find("lost"), std::string::npos) << get->LastError().message();

  // The rows already at hand are not read on as if nothing had happened.
  EXPECT_FALSE(rows->Next());
  EXPECT_FALSE(rows->LastError().ok());
  EXPECT_NE(rows->LastError().message().find("lost"), std::string::npos) << rows->LastError().message();

  auto again = db->Query("SELECT 1");
  EXPECT_FALSE(again->Next());
  EXPECT_FALSE(again->LastError().ok());
  EXPECT_FALSE(db->Execute("INSERT INTO CIU VALUES (?, ?)", {std::string("1"), std::string("x")}).ok());
  EXPECT_FALSE(db->ExecuteScript("SELECT 1").ok());
}

}  // namespace
}  // namespace ech35::testing
