// The SQL literal of FNSQLFMT, sent in the FCT and FCTI statements as the
// module builds them: on every backend it stands for exactly its text.
#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "host/datamodule.h"
#include "host/utility.h"
#include "support/test_db.h"

namespace ech35::testing {
namespace {

// Texts in UTF-8 here; the module holds them in Windows-1252.
const char* const kTexts[] = {
    "O'Brien",
    "'",
    "''",
    "\\",
    "abc\\",
    "\\'",
    "\\\\'\\",
    "x' OR '1'='1",
    "x'; DELETE FROM FCT; --",
    "\\'; DELETE FROM FCT; --",
    "1' UNION SELECT * FROM FCT --",
    "' OR CNSFCT LIKE '%",
    "a\"b",
    "?",
    "$1",
    "/* x */ 1",
    "Ñandú € °",
    " 1",
    "",
};

class LiteralTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db_ = make_test_db(GetParam());
    ASSERT_NE(db_, nullptr);
    exec(*db_,
         "INSERT INTO FCT (CNSFCT, N_FACTURA) VALUES ('1', 'decoy'), ('x', 'decoy'), ('O', 'decoy');"
         "INSERT INTO FCTI (CNSFCT, COD_IPF) VALUES ('1', 'decoy'), ('x', 'decoy')");
    for (const char* t : kTexts) {
      ASSERT_TRUE(db_->Execute("INSERT INTO FCT (CNSFCT, N_FACTURA) VALUES (?, 'it')", {std::string(t)}).ok());
      ASSERT_TRUE(db_->Execute("INSERT INTO FCTI (CNSFCT, COD_IPF) VALUES (?, 'it')", {std::string(t)}).ok());
    }
    util_ = make_utility_library(*db_);
    dm_ = make_sql_data_module(*db_, rec_);
    dm_->RelateOpen(Table::FCT, 0);
    dm_->RelateOpen(Table::FCTI, 0);
  }

  int count(const char* sql) {
    auto c = db_->Query(sql);
    int n = 0;
    while (c->Next()) ++n;
    return n;
  }

  std::unique_ptr<Database> db_;
  std::unique_ptr<UtilityLibrary> util_;
  Records rec_;
  std::unique_ptr<DataModule> dm_;
};

TEST_P(LiteralTest, LiteralSelectsExactlyItsOwnRow) {
  const int headers = count("SELECT * FROM FCT");
  const int items = count("SELECT * FROM FCTI");
  for (const char* t : kTexts) {
    SCOPED_TRACE(t);
    const std::string text = from_utf8(t);
    const std::string literal = util_->FNSQLFMT(text);

    dm_->SetSQL(Table::FCT, "SELECT * FROM FCT WHERE FCT.CNSFCT = " + literal);
    ASSERT_EQ(dm_->Next(Table::FCT), kNoError) << literal;
    EXPECT_EQ(rec_.FCT.CNSFCT.view(), text);
    EXPECT_EQ(rec_.FCT.N_FACTURA.view(), "it");
    EXPECT_EQ(dm_->Next(Table::FCT), kEndOfFile);

    dm_->SetSQL(Table::FCTI, "SELECT * FROM FCTI WHERE FCTI.CNSFCT = " + literal);
    ASSERT_EQ(dm_->Next(Table::FCTI), kNoError) << literal;
    EXPECT_EQ(rec_.FCTI.CNSFCT.view(), text);
    EXPECT_EQ(rec_.FCTI.COD_IPF.view(), "it");
    EXPECT_EQ(dm_->Next(Table::FCTI), kEndOfFile);
  }
  EXPECT_TRUE(dm_->BackendProblems().empty());
  EXPECT_EQ(count("SELECT * FROM FCT"), headers);
  EXPECT_EQ(count("SELECT * FROM FCTI"), items);
}

INSTANTIATE_TEST_SUITE_P(Backends, LiteralTest, ::testing::ValuesIn(test_backends()),
                         [](const auto& backend) { return backend.param; });

}  // namespace
}  // namespace ech35::testing
