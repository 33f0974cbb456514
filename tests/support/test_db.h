// Databases for tests: every backend the machine offers, each test on a fresh,
// empty database with the schema.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/db/database.h"

namespace ech35::testing {

// "sqlite" always; "postgresql" when the test server is running
// (ECH35_TEST_PG_URL names it).
std::vector<std::string> test_backends();

// A fresh database of the backend, with the schema created. Gone with the
// returned object (SQLite: a private in-memory database; PostgreSQL: a schema
// of its own, dropped at the end).
std::unique_ptr<Database> make_test_db(const std::string& backend);

// Makes db's tables over as a database written before the schema declared
// its widths holds them: the same tables and columns, every text unbounded.
void use_unbounded_schema(Database& db);

// Runs a script of inserts (or anything else) and fails the test on error.
void exec(Database& db, const std::string& sql);

}  // namespace ech35::testing
