#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/db/database.h"

namespace ech35 {

// Connects to the PostgreSQL server named by a libpq URI ("postgresql://...");
// the usual libpq environment variables fill what the URI leaves out.
// first: the calls the caller makes next, sent in the round trip that sets
// up the connection (see open_database).
std::unique_ptr<Database> open_postgresql(const std::string& uri, Status* status, const FirstCalls& first = {});

// Starts loading libpq on a thread of its own, then runs then there, when
// given (see prepare_database).
void prepare_postgresql(std::function<void()> then = nullptr);

}  // namespace ech35
