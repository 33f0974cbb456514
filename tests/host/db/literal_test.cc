// The SQL literal of FNSQLFMT, sent in the FCT and FCTI statements as the
// module builds them: on every backend it stands for exactly its text.
#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "host/datamodule.h"
#include "host/db/literal_shape.h"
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

// Every test starts on a fresh database of the backend named by the parameter. FNSQLFMT and the
// data module are both built over db_, so a literal is read by the same backend it was made for.
class LiteralTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db_ = make_test_db(GetParam());
    ASSERT_NE(db_, nullptr);
    // The decoy keys are what is left when a text is cut at its first quote: 'x' for "x' OR
    // '1'='1", '1' for "1' UNION ...", 'O' for "O'Brien". Their second column says 'decoy' where
    // the wanted rows say 'it', so a wrong row is told apart from the right one.
    exec(*db_,
         "INSERT INTO FCT (CNSFCT, N_FACTURA) VALUES ('1', 'decoy'), ('x', 'decoy'), ('O', 'decoy');"
         "INSERT INTO FCTI (CNSFCT, COD_IPF) VALUES ('1', 'decoy'), ('x', 'decoy')");
    // The texts go in as parameters, not as literals, so what is stored does not depend on the
    // quoting under test.
    for (const char* t : kTexts) {
      ASSERT_TRUE(db_->Execute("INSERT INTO FCT (CNSFCT, N_FACTURA) VALUES (?, 'it')", {std::string(t)}).ok());
      ASSERT_TRUE(db_->Execute("INSERT INTO FCTI (CNSFCT, COD_IPF) VALUES (?, 'it')", {std::string(t)}).ok());
    }
    util_ = make_utility_library(*db_);
    dm_ = make_sql_data_module(*db_, rec_);
    dm_->RelateOpen(Table::FCT, 0);
    dm_->RelateOpen(Table::FCTI, 0);
  }

  // Steps a cursor of db_ to its end. It does not pass through dm_, so the record buffers in rec_
  // stay as they are.
  int count(const char* sql) {
    auto c = db_->Query(sql);
    int n = 0;
    while (c->Next()) ++n;
    return n;
  }

  // The order of these members matters: they are destroyed from last to first, so dm_ goes before
  // rec_, and dm_ and util_ go before db_, over which they were built.
  std::unique_ptr<Database> db_;
  std::unique_ptr<UtilityLibrary> util_;
  Records rec_;
  std::unique_ptr<DataModule> dm_;
};

TEST_P(LiteralTest, LiteralSelectsExactlyItsOwnRow) {
  // Counted before the loop and compared after it: a text such as "x'; DELETE FROM FCT; --" that
  // got out of its literal could still select a row, but the table would have fewer rows at the
  // end.
  const int headers = count("SELECT * FROM FCT");
  const int items = count("SELECT * FROM FCTI");
  for (const char* t : kTexts) {
    SCOPED_TRACE(t);
    // The literal is made from the Windows-1252 text while the row was stored from UTF-8, so "€",
    // one byte here and three there, is found only if the statement is converted on its way to the
    // backend.
    const std::string text = from_utf8(t);
    const std::string literal = util_->FNSQLFMT(text);

    // No quotes are added around the literal, so those it needs must come from FNSQLFMT.
    dm_->SetSQL(Table::FCT, "SELECT * FROM FCT WHERE FCT.CNSFCT = " + literal);
    ASSERT_EQ(dm_->Next(Table::FCT), kNoError) << literal;
    EXPECT_EQ(rec_.FCT.CNSFCT.view(), text);
    EXPECT_EQ(rec_.FCT.N_FACTURA.view(), "it");
    // The second read must find the end. A literal that widened the condition, as "x' OR '1'='1"
    // would if read as SQL, gives further rows here even when the first one happened to be right.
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

// The backend's name becomes part of the test's name, and GoogleTest takes only letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(Backends, LiteralTest, ::testing::ValuesIn(test_backends()),
                         [](const auto& backend) { return backend.param; });

// The shape a statement sent as text is prepared in: its literals after
// WHERE as placeholders, or no shape at all where a placeholder could change
// what the text means or the scan does not follow it.
TEST(LiteralShape, LiteralsAfterWhereOnlyWhereNothingElseCouldChange) {
  struct Case {
    const char* sql;
    const char* shape;  // null: no shape, in either mode
    // The values in the order of their placeholders, already unquoted: 'it''s' is expected as
    // it's.
    std::vector<std::string> literals;
    bool beside_column = true;  // the shape stands when every literal must be compared with a column
  };
  // The cases marked false show that the operator must be matched whole: "=>" ends in ">" and
  // ALIKE ends in LIKE, yet neither counts as a comparison with a column. In the last case the
  // doubled quote stands for a quote inside the text, so the literal never closes.
  const Case cases[] = {
      {"SELECT * FROM FCT WHERE CNSFCT = 'F1'", "SELECT * FROM FCT WHERE CNSFCT = ?", {"F1"}},
      {"select * from fct where fct.cnsfct='F1'", "select * from fct where fct.cnsfct=?", {"F1"}},
      {"SELECT * FROM FCT WHERE A = 'it''s' AND B <> '' AND C LIKE 'x%'",
       "SELECT * FROM FCT WHERE A = ? AND B <> ? AND C LIKE ?", {"it's", "", "x%"}},
      {"SELECT * FROM T WHERE A<'1' OR A>'2' OR A<='3' OR A>='4' OR A!='5'",
       "SELECT * FROM T WHERE A<? OR A>? OR A<=? OR A>=? OR A!=?", {"1", "2", "3", "4", "5"}},
      {"SELECT * FROM T WHERE A NOT LIKE 'x'", "SELECT * FROM T WHERE A NOT LIKE ?", {"x"}},
      {"SELECT * FROM T WHERE A = 'Ñandú €'", "SELECT * FROM T WHERE A = ?", {"Ñandú €"}},
      // Inside a literal every character is text.
      {"SELECT * FROM T WHERE A = 'x?;\"--/*:$' AND B = 'y'", "SELECT * FROM T WHERE A = ? AND B = ?",
       {"x?;\"--/*:$", "y"}},
      // Not compared with a column: a shape only where that is not asked.
      {"SELECT * FROM T WHERE 'x' = A", "SELECT * FROM T WHERE ? = A", {"x"}, false},
      {"SELECT * FROM T WHERE A || 'x' = B", "SELECT * FROM T WHERE A || ? = B", {"x"}, false},
      {"SELECT * FROM T WHERE A => 'x'", "SELECT * FROM T WHERE A => ?", {"x"}, false},
      {"SELECT * FROM T WHERE ALIKE 'x'", "SELECT * FROM T WHERE ALIKE ?", {"x"}, false},
      {"SELECT * FROM T WHERE (A) = 'x'", "SELECT * FROM T WHERE (A) = ?", {"x"}, false},
      // No shape.
      {"SELECT * FROM T", nullptr, {}},
      {"SELECT * FROM T WHERE A = 1", nullptr, {}},
      {"SELECT 'x' FROM T WHERE A = 'y'", nullptr, {}},
      {"SELECT * FROM T\nWHERE A = 'x'", nullptr, {}},
      {"SELECT * FROM T WHERE A = 'x' LIMIT 1", nullptr, {}},
      {"SELECT * FROM T WHERE A = 'x' offset 1", nullptr, {}},
      {"SELECT * FROM T WHERE A = 'OFFSET'", nullptr, {}},  // anywhere in the text
      {"SELECT * FROM T WHERE A = 'limit'", nullptr, {}},
      {"SELECT * FROM T WHERE A = 'x' AND B = ?", nullptr, {}},
      {"SELECT * FROM T WHERE \"A\" = 'x'", nullptr, {}},
      {"SELECT * FROM T WHERE `A` = 'x'", nullptr, {}},
      {"SELECT * FROM T WHERE [A] = 'x'", nullptr, {}},
      {"SELECT * FROM T WHERE A = 'x'; DELETE FROM T", nullptr, {}},
      {"SELECT * FROM T WHERE A = 'x' -- y", nullptr, {}},
      {"SELECT * FROM T WHERE A = 'x' /* y */", nullptr, {}},
      {"SELECT * FROM T WHERE A = :x OR B = 'x'", nullptr, {}},
      {"SELECT * FROM T WHERE A = @x OR B = 'x'", nullptr, {}},
      {"SELECT * FROM T WHERE A = $1 OR B = 'x'", nullptr, {}},
      {"SELECT * FROM T WHERE A = X'00' OR B = 'x'", nullptr, {}},
      {"SELECT * FROM T WHERE A = E'x'", nullptr, {}},
      {"SELECT * FROM T WHERE A = 'x", nullptr, {}},
      {"SELECT * FROM T WHERE A = 'it''", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    for (bool beside : {false, true}) {
      SCOPED_TRACE(beside);
      // Both outputs start with old content, so a function that appended to them instead of
      // replacing it would fail the comparisons below.
      std::string shape = "stale";
      std::vector<Param> literals = {std::string("stale")};
      const bool shaped = literal_shape(c.sql, &shape, &literals, beside);
      // For "'x' = A", marked false, a shape is wanted in the first round and none in the second;
      // a null shape wants none in either.
      const bool want = c.shape != nullptr && (!beside || c.beside_column);
      ASSERT_EQ(shaped, want);
      // After a refusal the outputs are not looked at: the test promises callers nothing about
      // what they hold then.
      if (!want) continue;
      EXPECT_EQ(shape, c.shape);
      std::vector<std::string> got;
      // std::get throws if the parameter holds another type, so this also requires each literal to
      // be passed on as text.
      for (const Param& p : literals) got.push_back(std::get<std::string>(p));
      EXPECT_EQ(got, c.literals);
    }
  }
}

}  // namespace
}  // namespace ech35::testing
