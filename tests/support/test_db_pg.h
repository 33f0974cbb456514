// PostgreSQL test databases: each one a schema of its own on the test server.
#pragma once

#include <string>

#include "host/db/database.h"

namespace ech35::testing {

// The URI under which another connection (another process, the ech35
// command) reaches the same schema as db, which make_test_db("postgresql")
// made; "" for any other database.
std::string pg_test_db_uri(const Database& db);

}  // namespace ech35::testing
