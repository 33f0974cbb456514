#include "support/test_db_pg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "host/db/postgresql_database.h"
#include "support/test_db.h"
#include "support/wrappers.h"

namespace ech35::testing {
namespace {

std::string server_url() {
  const char* u = std::getenv("ECH35_TEST_PG_URL");
  return u ? u : "";
}

// A database on a schema of its own, first in the search path; the schema is
// dropped with the object. Everything else goes to the connection as it is.
class SchemaDatabase final : public DatabaseWrapper {
 public:
  SchemaDatabase(std::unique_ptr<Database> db, std::string schema)
      : DatabaseWrapper(std::move(db)), schema_(std::move(schema)) {}
  ~SchemaDatabase() override {
    const std::string drop = "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE";
    if (target().ExecuteScript(drop).ok()) return;
    // The test's own connection may be gone (tests of a lost server).
    Status st;
    if (auto fresh = open_postgresql(server_url(), &st)) (void)fresh->ExecuteScript(drop);  // best effort: a throw-away schema
  }

  const std::string& schema() const { return schema_; }

 private:
  std::string schema_;
};

}  // namespace

std::unique_ptr<Database> make_pg_test_db() {
  static std::atomic<int> counter{0};
  const std::string url = server_url();
  if (url.empty()) {
    ADD_FAILURE() << "ECH35_TEST_PG_URL names no PostgreSQL test server";
    return nullptr;
  }
  Status st;
  auto db = open_postgresql(url, &st);
  if (!db) {
    ADD_FAILURE() << st.message();
    return nullptr;
  }
  const std::string schema = "t_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  st = db->ExecuteScript("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema +
                          "; SET search_path TO " + schema);
  EXPECT_TRUE(st.ok()) << st.message();
  auto out = std::make_unique<SchemaDatabase>(std::move(db), schema);
  st = create_schema(*out);
  EXPECT_TRUE(st.ok()) << st.message();
  return out;
}

std::string pg_test_db_uri(const Database& db) {
  const auto* s = dynamic_cast<const SchemaDatabase*>(&db);
  if (s == nullptr) return "";
  const std::string url = server_url();
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "options=-c%20search_path%3D" + s->schema();
}

}  // namespace ech35::testing
