// The data module over each database backend.
#include "host/datamodule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <variant>
#include <vector>

#include "base/cp1252.h"
#include "base/dates.h"
#include "host/db/postgresql_database.h"
#include "support/test_db.h"
#include "support/wrappers.h"

namespace ech35::testing {
namespace {

constexpr const char* kData = R"sql(
INSERT INTO FCT VALUES ('100', 'C1', '0001', '2024-02-29', '2024-03-30', 'Servicio de aseo');
INSERT INTO FCT VALUES ('100', 'C1', '0002', '2024-03-01', NULL, NULL);
INSERT INTO FCT VALUES ('200', 'C2', '0003', '2024-04-01', '2024-05-01', 'Otro');
INSERT INTO FCTI VALUES ('100', 'A01', 1500000.5, 'C', 'IVA', 'K1', 19);
INSERT INTO FCTI VALUES ('100', 'A02', NULL, NULL, NULL, NULL, NULL);
INSERT INTO PRO VALUES ('C1', 'Compañía Ñandú S.A.', 'Calle 1 # 2-3', '555 1234', '900123', '7', '11001');
INSERT INTO CIU VALUES ('11001', 'Bogotá D.C.');
INSERT INTO IPF VALUES ('01', 'A01', 'Aseo general', 'S', 'C', '1', '10', '2');
INSERT INTO CPTV VALUES ('IVA', 'K1', 'IVA del 19%');
)sql";

class DataModuleTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db_ = make_test_db(GetParam());
    ASSERT_NE(db_, nullptr);
    exec(*db_, kData);
    dm_ = make_sql_data_module(*db_, rec_);
    for (Table t : {Table::FCT, Table::FCTI, Table::PRO, Table::CIU, Table::IPF, Table::CPTV}) dm_->RelateOpen(t, 0);
  }

  std::unique_ptr<Database> db_;
  Records rec_;
  std::unique_ptr<DataModule> dm_;
};

TEST_P(DataModuleTest, HeaderStatementReadsEveryRowThenEnds) {
  dm_->SetSQL(Table::FCT, "SELECT * FROM FCT WHERE FCT.CNSFCT = '100'");
  ASSERT_EQ(dm_->Next(Table::FCT), kNoError);
  EXPECT_EQ(rec_.FCT.CNSFCT.view(), "100");
  EXPECT_EQ(rec_.FCT.TERCERO.view(), "C1");
  EXPECT_EQ(rec_.FCT.N_FACTURA.view(), "0001");
  EXPECT_EQ(rec_.FCT.F_FACTURA, date_from_ymd(2024, 2, 29));
  EXPECT_EQ(rec_.FCT.F_VENCE, date_from_ymd(2024, 3, 30));
  EXPECT_EQ(rec_.FCT.DES_CONCEPTO.view(), "Servicio de aseo");
  ASSERT_EQ(dm_->Next(Table::FCT), kNoError);
  EXPECT_EQ(rec_.FCT.N_FACTURA.view(), "0002");
  EXPECT_EQ(rec_.FCT.F_VENCE, 0);
  EXPECT_EQ(rec_.FCT.DES_CONCEPTO.view(), "");
  EXPECT_EQ(dm_->Next(Table::FCT), kEndOfFile);
  EXPECT_EQ(dm_->Next(Table::FCT), kEndOfFile);
  EXPECT_TRUE(dm_->BackendProblems().empty());
}

TEST_P(DataModuleTest, ItemStatementReadsNumbersAndNullsAsZeroAndBlank) {
  dm_->SetSQL(Table::FCTI, "SELECT * FROM FCTI WHERE FCTI.CNSFCT = '100' ORDER BY COD_IPF");
  ASSERT_EQ(dm_->Next(Table::FCTI), kNoError);
  EXPECT_EQ(rec_.FCTI.COD_IPF.view(), "A01");
  EXPECT_EQ(rec_.FCTI.VALOR, 1500000.5);
  EXPECT_EQ(rec_.FCTI.NATURALEZA.view(), "C");
  EXPECT_EQ(rec_.FCTI.CONCEPTO.view(), "IVA");
  EXPECT_EQ(rec_.FCTI.CLAVE_CPTV.view(), "K1");
  EXPECT_EQ(rec_.FCTI.TASA, 19.0);
  ASSERT_EQ(dm_->Next(Table::FCTI), kNoError);
  EXPECT_EQ(rec_.FCTI.COD_IPF.view(), "A02");
  EXPECT_EQ(rec_.FCTI.VALOR, 0.0);
  EXPECT_EQ(rec_.FCTI.NATURALEZA.view(), "");
  EXPECT_EQ(rec_.FCTI.CONCEPTO.view(), "");
  EXPECT_EQ(rec_.FCTI.TASA, 0.0);
  EXPECT_EQ(dm_->Next(Table::FCTI), kEndOfFile);
}

TEST_P(DataModuleTest, StatementWithoutRowsEndsAtOnce) {
  dm_->SetSQL(Table::FCT, "SELECT * FROM FCT WHERE FCT.CNSFCT = '999'");
  EXPECT_EQ(dm_->Next(Table::FCT), kEndOfFile);
  EXPECT_TRUE(dm_->BackendProblems().empty());
}

TEST_P(DataModuleTest, FailingStatementIsAFailedReadAndAProblem) {
  dm_->SetSQL(Table::FCT, "SELECT * FROM FCT WHERE FCT.CNSFCT = '100");
  EXPECT_EQ(dm_->Next(Table::FCT), kDatabaseError);
  EXPECT_FALSE(dm_->BackendProblems().empty());
}

// A row that lacks a column its record needs, or holds a text where a number
// belongs, is no row of zeros and blanks: the read fails and says which
// column, the problem is noted once, and a key read leaves its buffer as it was.
TEST_P(DataModuleTest, RowsThatCannotBeReadAreFailedReads) {
  const struct {
    const char* what;
    Table table;
    const char* sql;
    const char* says;
  } statements[] = {
      {"header without F_VENCE", Table::FCT, "SELECT CNSFCT, TERCERO, N_FACTURA, F_FACTURA, DES_CONCEPTO FROM FCT",
       "table FCT has no column F_VENCE"},
      {"item without VALOR", Table::FCTI, "SELECT CNSFCT, COD_IPF, NATURALEZA, CONCEPTO, CLAVE_CPTV, TASA FROM FCTI",
       "table FCTI has no column VALOR"},
      {"item amount that is no number", Table::FCTI,
       "SELECT CNSFCT, COD_IPF, '12,5' AS VALOR, NATURALEZA, CONCEPTO, CLAVE_CPTV, TASA FROM FCTI",
       "FCTI.VALOR holds \"12,5\", which is not a number"},
  };
  size_t problems = 0;
  for (const auto& c : statements) {
    SCOPED_TRACE(c.what);
    dm_->SetSQL(c.table, c.sql);
    EXPECT_EQ(dm_->Next(c.table), kDatabaseError);
    EXPECT_NE(dm_->Error().find(c.says), std::string::npos) << dm_->Error();
    ASSERT_EQ(dm_->BackendProblems().size(), ++problems);
    EXPECT_EQ(dm_->BackendProblems().back(), dm_->Error());
    EXPECT_TRUE(read_failed(dm_->ErrorCode()));
  }

  exec(*db_, "ALTER TABLE PRO DROP COLUMN NIT");
  rec_.PRO.TERCERO = "C1";
  rec_.PRO.RAZONSOCIAL = "as it was";
  EXPECT_EQ(dm_->Fetch(Key::PROLLAVE), kDatabaseError);
  EXPECT_NE(dm_->Error().find("PRO:PROLLAVE: table PRO has no column NIT"), std::string::npos) << dm_->Error();
  EXPECT_EQ(rec_.PRO.RAZONSOCIAL.view(), "as it was");
  // A missing row stays a missing row.
  rec_.PRO.TERCERO = "C7";
  EXPECT_EQ(dm_->Fetch(Key::PROLLAVE), kRecordNotFound);
  EXPECT_FALSE(read_failed(kRecordNotFound));
  EXPECT_FALSE(read_failed(kEndOfFile));
}

TEST_P(DataModuleTest, KeyReadsFindTheirRowOrReportNotFound) {
  struct Case {
    const char* what;
    Key key;
    bool get;  // Get and ErrorCode, else Fetch
    std::function<void(Records&)> set_key;
    int expect;
    std::function<void(const Records&)> check;
  };
  const Case cases[] = {
      {"customer found", Key::PROLLAVE, true, [](Records& r) { r.PRO.TERCERO = "C1"; }, kNoError,
       [](const Records& r) {
         EXPECT_EQ(r.PRO.RAZONSOCIAL.view(), from_utf8("Compañía Ñandú S.A."));
         EXPECT_EQ(r.PRO.DIRECCION.view(), "Calle 1 # 2-3");
         EXPECT_EQ(r.PRO.TELEFONOS.view(), "555 1234");
         EXPECT_EQ(r.PRO.NIT.view(), "900123");
         EXPECT_EQ(r.PRO.DIGITO.view(), "7");
         EXPECT_EQ(r.PRO.CIUDAD.view(), "11001");
       }},
      {"customer missing", Key::PROLLAVE, true, [](Records& r) { r.PRO.TERCERO = "C2"; }, kRecordNotFound,
       [](const Records& r) { EXPECT_EQ(r.PRO.RAZONSOCIAL.view(), ""); }},
      {"key with trailing blanks", Key::PROLLAVE, false, [](Records& r) { r.PRO.TERCERO = "C1   "; }, kNoError,
       [](const Records& r) { EXPECT_EQ(r.PRO.NIT.view(), "900123"); }},
      {"key with a leading blank", Key::PROLLAVE, false, [](Records& r) { r.PRO.TERCERO = " C1"; },
       kRecordNotFound, nullptr},
      {"key in another case", Key::PROLLAVE, false, [](Records& r) { r.PRO.TERCERO = "c1"; }, kRecordNotFound,
       nullptr},
      {"city found", Key::CIULLAVE, false, [](Records& r) { r.CIU.CODIGO = "11001"; }, kNoError,
       [](const Records& r) { EXPECT_EQ(r.CIU.NOMBRE.view(), from_utf8("Bogotá D.C.")); }},
      {"city missing", Key::CIULLAVE, false, [](Records& r) { r.CIU.CODIGO = "5001"; }, kRecordNotFound,
       [](const Records& r) { EXPECT_EQ(r.CIU.NOMBRE.view(), ""); }},
      {"concept found", Key::IPFLLAVE, false,
       [](Records& r) {
         r.IPF.CIA = "01";
         r.IPF.COD_IPF = "A01";
       },
       kNoError,
       [](const Records& r) {
         EXPECT_EQ(r.IPF.DES_IPF.view(), "Aseo general");
         EXPECT_EQ(r.IPF.TIPO.view(), "S");
         EXPECT_EQ(r.IPF.NATURALEZA.view(), "C");
         EXPECT_EQ(r.IPF.CLASE.view(), "1");
         EXPECT_EQ(r.IPF.GRUPO.view(), "10");
         EXPECT_EQ(r.IPF.SUBGRUPO.view(), "2");
       }},
      {"concept of another company", Key::IPFLLAVE, false,
       [](Records& r) {
         r.IPF.CIA = "02";
         r.IPF.COD_IPF = "A01";
       },
       kRecordNotFound, nullptr},
      {"concept variable found", Key::CPTVLLAVE, true,
       [](Records& r) {
         r.CPTV.CONCEPTO = "IVA";
         r.CPTV.CLAVE = "K1";
       },
       kNoError, [](const Records& r) { EXPECT_EQ(r.CPTV.DESCRIPCION.view(), "IVA del 19%"); }},
      {"concept variable missing", Key::CPTVLLAVE, true,
       [](Records& r) {
         r.CPTV.CONCEPTO = "IVA";
         r.CPTV.CLAVE = "K2";
       },
       kRecordNotFound, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rec_ = Records{};
    k.set_key(rec_);
    int result;
    if (k.get) {
      dm_->Get(k.key);
      result = dm_->ErrorCode();
      EXPECT_EQ(dm_->Error().empty(), result == kNoError);
    } else {
      result = dm_->Fetch(k.key);
    }
    EXPECT_EQ(result, k.expect);
    if (k.check) k.check(rec_);
  }
  EXPECT_TRUE(dm_->BackendProblems().empty());
}

TEST_P(DataModuleTest, KeyReadsAndStatementsOfOneShapeAreParsedOnce) {
  const int64_t before = db_->StatementsPrepared();
  for (int round = 0; round < 3; ++round) {
    rec_.PRO.TERCERO = round == 1 ? "C9" : "C1";
    dm_->Get(Key::PROLLAVE);
    rec_.CIU.CODIGO = "11001";
    dm_->Fetch(Key::CIULLAVE);
    rec_.IPF.CIA = "01";
    rec_.IPF.COD_IPF = "A01";
    dm_->Fetch(Key::IPFLLAVE);
    rec_.CPTV.CONCEPTO = "IVA";
    rec_.CPTV.CLAVE = "K1";
    dm_->Get(Key::CPTVLLAVE);
  }
  EXPECT_EQ(db_->StatementsPrepared(), before + 4);
  // Header statements that differ only in their literal: the shape is parsed
  // the first time (SQLite parses it twice then), never again.
  dm_->SetSQL(Table::FCT, "SELECT * FROM FCT WHERE FCT.CNSFCT = '100'");
  const int64_t shaped = db_->StatementsPrepared();
  EXPECT_LE(shaped, before + 6);
  dm_->SetSQL(Table::FCT, "SELECT * FROM FCT WHERE FCT.CNSFCT = '200'");
  dm_->SetSQL(Table::FCT, "SELECT * FROM FCT WHERE FCT.CNSFCT = 'it''s'");
  EXPECT_EQ(db_->StatementsPrepared(), shaped);
  ASSERT_EQ(dm_->Next(Table::FCT), kEndOfFile);
}

// Columns are found by name once per statement: the next statement, with
// its columns in another order or some left out, is read by its own names.
TEST_P(DataModuleTest, EachStatementIsReadByItsOwnColumnNames) {
  // The same columns in other orders; a statement that lacks one fails (see
  // RowsThatCannotBeReadAreFailedReads) and the next one reads again.
  const std::vector<std::string> statements = {
      "SELECT DES_CONCEPTO, N_FACTURA, F_VENCE, CNSFCT, F_FACTURA, TERCERO FROM FCT WHERE CNSFCT = '100' "
      "ORDER BY N_FACTURA",
      "SELECT * FROM FCT WHERE CNSFCT = '100' ORDER BY N_FACTURA",
      "SELECT TERCERO, CNSFCT FROM FCT WHERE CNSFCT = '100' ORDER BY N_FACTURA",
      "SELECT TERCERO, F_FACTURA, CNSFCT, DES_CONCEPTO, F_VENCE, N_FACTURA FROM FCT WHERE CNSFCT = '100' "
      "ORDER BY N_FACTURA",
  };
  for (const auto& sql : statements) {
    SCOPED_TRACE(sql);
    dm_->SetSQL(Table::FCT, sql);
    if (sql.find("N_FACTURA,") == std::string::npos && sql.find('*') == std::string::npos &&
        sql.find("N_FACTURA FROM") == std::string::npos) {
      EXPECT_EQ(dm_->Next(Table::FCT), kDatabaseError);
      continue;
    }
    for (const char* n_factura : {"0001", "0002"}) {
      ASSERT_EQ(dm_->Next(Table::FCT), kNoError);
      EXPECT_EQ(rec_.FCT.CNSFCT.view(), "100");
      EXPECT_EQ(rec_.FCT.TERCERO.view(), "C1");
      EXPECT_EQ(rec_.FCT.N_FACTURA.view(), n_factura);
    }
    EXPECT_EQ(rec_.FCT.F_FACTURA, date_from_ymd(2024, 3, 1));
    EXPECT_EQ(dm_->Next(Table::FCT), kEndOfFile);
  }
}

TEST_P(DataModuleTest, TextLongerThanItsFieldIsCut) {
  use_unbounded_schema(*db_);  // the schema would refuse the long values
  const std::string name(250, 'N');
  ASSERT_TRUE(db_->Execute("INSERT INTO PRO (TERCERO, RAZONSOCIAL, DIGITO) VALUES (?, ?, ?)",
                           {std::string("LONG"), name, std::string("123456789012345")})
                  .ok());
  rec_.PRO.TERCERO = "LONG";
  ASSERT_EQ(dm_->Fetch(Key::PROLLAVE), kNoError);
  EXPECT_EQ(rec_.PRO.RAZONSOCIAL.view(), std::string(200, 'N'));
  EXPECT_EQ(rec_.PRO.DIGITO.view(), "1234567890");
  // The free text is cut too, but its whole value stays at hand for its lines.
  const std::string text = std::string(5000, 'x') + "\r\nB";
  ASSERT_TRUE(db_->Execute("INSERT INTO FCT (CNSFCT, DES_CONCEPTO) VALUES ('LONG', ?)", {text}).ok());
  dm_->SetSQL(Table::FCT, "SELECT * FROM FCT WHERE FCT.CNSFCT = 'LONG'");
  ASSERT_EQ(dm_->Next(Table::FCT), kNoError);
  EXPECT_EQ(rec_.FCT.DES_CONCEPTO.view(), std::string(4000, 'x'));
  EXPECT_EQ(rec_.FCT.DES_CONCEPTO.whole(), text);
}

TEST_P(DataModuleTest, ClearEmptiesTheBuffer) {
  rec_.CIU.CODIGO = "11001";
  ASSERT_EQ(dm_->Fetch(Key::CIULLAVE), kNoError);
  dm_->SetSQL(Table::FCTI, "SELECT * FROM FCTI WHERE FCTI.CNSFCT = '100'");
  ASSERT_EQ(dm_->Next(Table::FCTI), kNoError);
  dm_->Clear(Table::CIU);
  dm_->Clear(Table::FCTI);
  EXPECT_EQ(rec_.CIU.CODIGO.view(), "");
  EXPECT_EQ(rec_.CIU.NOMBRE.view(), "");
  EXPECT_EQ(rec_.FCTI.COD_IPF.view(), "");
  EXPECT_EQ(rec_.FCTI.VALOR, 0.0);
  EXPECT_EQ(rec_.FCTI.TASA, 0.0);
}

TEST_P(DataModuleTest, ClosedTablesAreNotRead) {
  Records rec;
  auto dm = make_sql_data_module(*db_, rec);
  dm->SetSQL(Table::FCT, "SELECT * FROM FCT");
  EXPECT_EQ(dm->Next(Table::FCT), kFileNotOpen);
  rec.CIU.CODIGO = "11001";
  EXPECT_EQ(dm->Fetch(Key::CIULLAVE), kFileNotOpen);
  dm->UseFile(Table::CIU, 2);
  EXPECT_EQ(dm->Fetch(Key::CIULLAVE), kNoError);

  dm->RelateOpen(Table::FCT, 0);
  dm->SetSQL(Table::FCT, "SELECT * FROM FCT");
  ASSERT_EQ(dm->Next(Table::FCT), kNoError);
  dm->RelateClose(Table::FCT, 0);
  EXPECT_EQ(dm->Next(Table::FCT), kFileNotOpen);
}

// Keeps the follow the data module tells with a statement (the keyed reads
// it makes of the statement's rows), for the test to call.
class KeepsFollows final : public DatabaseWrapper {
 public:
  using DatabaseWrapper::DatabaseWrapper;
  void Expect(const std::string&, const Follow& then) override { follow = then; }
  Follow follow;
};

// The keyed reads told for an item row depend on its codes alone: a row
// whose codes an earlier row named leads to the reads it would lead to read
// first, whatever came before (codes repeated, NULL, too long for their
// field, with trailing blanks, not ASCII, that run into each other).
TEST_P(DataModuleTest, AnItemRowLeadsToTheSameKeyedReadsWhateverRowsCameBefore) {
  exec(*db_,
       "CREATE TABLE ITEMS (N INTEGER, CNSFCT VARCHAR(40), COD_IPF VARCHAR(60), CONCEPTO VARCHAR(30), "
       "CLAVE_CPTV VARCHAR(30));"
       "INSERT INTO ITEMS VALUES (1, '100', 'A01', 'IVA', 'K1'), (2, '100', 'A02', 'IVA', 'K1'),"
       "(3, '100', 'A01', 'IVA', 'K1'), (4, '100', NULL, 'IVA', NULL), (5, '100', 'A01  ', 'IVA', 'K1 '),"
       "(6, '100', 'A1', '1:A', 'K1'), (7, '100', 'A1:', 'A', 'K1'), (8, '100', 'ÑANDÚ', 'IVA', 'K1'),"
       "(9, '100', 'X123456789012345678901234567890123456789', 'IVA', 'K1'), (10, '100', NULL, 'IVA', NULL),"
       "(11, '100', 'A02', 'IVA', 'K1'), (12, '100', 'ÑANDÚ', 'IVA', 'K1'), (13, '100', 'A01', NULL, 'K1'), (14, '100', 'A01', 'IVA', 'K2')");
  const std::string rows = "SELECT * FROM ITEMS ORDER BY N";
  auto described = [](const std::vector<FollowingRead>& reads) {
    std::string out;
    for (const auto& r : reads) {
      out += *r.sql + " (";
      for (const Param& p : r.params)
        out += std::holds_alternative<std::string>(p) ? "'" + std::get<std::string>(p) + "' " : "? ";
      out += r.then ? "then) " : ") ";
    }
    return out;
  };
  auto follow_of = [&](KeepsFollows& db, Records& rec) {
    auto dm = make_sql_data_module(db, rec);
    for (Table t : {Table::FCTI, Table::IPF, Table::CPTV}) dm->RelateOpen(t, 0);
    dm->Expect(Table::FCTI, "SELECT * FROM FCTI WHERE FCTI.CNSFCT = '100'");
    return db.follow;
  };
  // Each row read first, by a data module of its own.
  std::vector<std::string> alone;
  for (int n = 0;; ++n) {
    KeepsFollows db(*db_);
    Records rec;
    Follow follow = follow_of(db, rec);
    ASSERT_TRUE(follow);
    auto c = db_->Query(rows);
    int k = 0;
    while (k <= n && c->Next()) ++k;
    if (k <= n) break;
    std::vector<FollowingRead> reads;
    follow(*c, reads);
    alone.push_back(described(reads));
  }
  ASSERT_EQ(alone.size(), 14u);
  EXPECT_NE(alone[0].find("'A01'"), std::string::npos) << alone[0];
  EXPECT_EQ(alone[8], "") << "a code too long for its field names no read";
  // Every row in turn, twice over, by one.
  KeepsFollows db(*db_);
  Records rec;
  Follow follow = follow_of(db, rec);
  for (int round = 0; round < 2; ++round) {
    auto c = db_->Query(rows);
    for (size_t i = 0; c->Next(); ++i) {
      std::vector<FollowingRead> reads;
      follow(*c, reads);
      ASSERT_LT(i, alone.size());
      EXPECT_EQ(described(reads), alone[i]) << "row " << i + 1 << ", round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DataModuleTest, ::testing::ValuesIn(test_backends()),
                         [](const auto& backend) { return backend.param; });

// A server lost in the middle of the item loop: the key read under way and the
// loop itself fail, and the data module says what happened.
TEST(DataModulePostgres, LostServerEndsTheReadLoopAsAFailedRead) {
  const char* url = std::getenv("ECH35_TEST_PG_URL");
  if (url == nullptr || *url == '\0') GTEST_SKIP() << "no PostgreSQL test server";
  auto db = make_test_db("postgresql");
  ASSERT_NE(db, nullptr);
  exec(*db, kData);
  exec(*db, "INSERT INTO FCTI (CNSFCT, COD_IPF) VALUES ('100', 'A03'), ('100', 'A04')");
  auto pid = db->Query("SELECT pg_backend_pid()");
  ASSERT_TRUE(pid->Next());
  const std::string backend = pid->Text(0);

  Records rec;
  auto dm = make_sql_data_module(*db, rec);
  dm->RelateOpen(Table::FCTI, 0);
  dm->RelateOpen(Table::IPF, 0);
  dm->SetSQL(Table::FCTI, "SELECT * FROM FCTI WHERE FCTI.CNSFCT = '100' ORDER BY COD_IPF");

  int items = 0, last = kNoError;
  std::vector<int> fetches;
  while ((last = dm->Next(Table::FCTI)) == kNoError) {
    ++items;
    if (items == 2) {
      Status st;
      auto killer = open_postgresql(url, &st);
      ASSERT_NE(killer, nullptr) << st.message();
      auto k = killer->Query("SELECT pg_terminate_backend(" + backend + ", 10000)");
      ASSERT_TRUE(k->Next()) << k->LastError().message();
    }
    rec.IPF.CIA = "01";
    rec.IPF.COD_IPF = rec.FCTI.COD_IPF;
    fetches.push_back(dm->Fetch(Key::IPFLLAVE));
  }
  EXPECT_EQ(items, 2);
  EXPECT_EQ(fetches, (std::vector<int>{kNoError, kDatabaseError}));
  EXPECT_EQ(last, kDatabaseError);
  const auto problems = dm->BackendProblems();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("IPF"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("lost"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("FCTI"), std::string::npos) << problems[1];

  // Later reads fail as well; nothing crashes.
  dm->SetSQL(Table::FCTI, "SELECT * FROM FCTI");
  EXPECT_EQ(dm->Next(Table::FCTI), kDatabaseError);
}

}  // namespace
}  // namespace ech35::testing
