#pragma once

#include <memory>
#include <string>

#include "host/db/database.h"

namespace ech35 {

// Opens the SQLite file at path (":memory:" for a private in-memory database).
std::unique_ptr<Database> open_sqlite(const std::string& path, bool create, Status* status);

}  // namespace ech35
