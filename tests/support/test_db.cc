/*
 * Lists the backends a test can run on and opens a database with the schema for the one named.
 * SQLite needs no setup, while PostgreSQL joins only when its URL variable is set and not empty.
 */
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "host/db/sqlite_database.h"

namespace ech35::testing {

std::vector<std::string> test_backends() {
  std::vector<std::string> b = {"sqlite"};
  if (const char* pg = std::getenv("ECH35_TEST_PG_URL"); pg && *pg) b.push_back("postgresql");
  return b;
}

std::unique_ptr<Database> make_pg_test_db();  // tests/support/test_db_pg.cc

std::unique_ptr<Database> make_test_db(const std::string& backend) {
  // Any other name, even a misspelt one, gets SQLite.
  if (backend == "postgresql") return make_pg_test_db();
  Status st;
  auto db = open_sqlite(":memory:", true, &st);
  EXPECT_TRUE(st.ok()) << st.message();
  Status s = create_schema(*db);
  EXPECT_TRUE(s.ok()) << s.message();
  return db;
}

void use_unbounded_schema(Database& db) {
  std::string drop;
  for (const char* t : {"FCT", "FCTI", "PRO", "CIU", "IPF", "CPTV", "CVRV", "RET", "GCSS", "DTS", "WDUM", "VSV",
                        "PERMISOS"})
    drop += std::string("DROP TABLE IF EXISTS ") + t + ";\n";
  // The old tables and their rows go first, since the altered script creates them again.
  exec(db, drop);
  // With both replacements, "X VARCHAR(30) CHECK (length(X) <= 30)" becomes "X TEXT".
  std::string old = std::regex_replace(schema_sql(), std::regex(R"( CHECK \(length\(\w+\) <= \d+\))"), "");
  old = std::regex_replace(old, std::regex(R"(VARCHAR\(\d+\))"), "TEXT");
  exec(db, old);
}

void exec(Database& db, const std::string& sql) {
  Status s = db.ExecuteScript(sql);
  ASSERT_TRUE(s.ok()) << s.message() << "\n" << sql;
}

}  // namespace ech35::testing
