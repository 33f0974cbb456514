#pragma once

#include <memory>
#include <string>

#include "host/db/database.h"

namespace ech35 {

// Connects to the PostgreSQL server named by a libpq URI ("postgresql://...");
// the usual libpq environment variables fill what the URI leaves out.
std::unique_ptr<Database> open_postgresql(const std::string& uri, Status* status);

// Starts loading libpq on a thread of its own (see prepare_database).
void prepare_postgresql();

}  // namespace ech35
