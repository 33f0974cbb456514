#pragma once

#include <optional>
#include <string>

#include "host/db/database.h"

namespace ech35::app {

// The demo company "01": its parameters, a granted user ("ana", application
// "FACTURACION"), the item concepts of both classification rules, concept
// variables, and two logo images written into dir.
Status load_demo_company(Database& db, const std::string& dir);

// The demo company, with customers, cities and a dozen invoices.
Status load_demo_data(Database& db, const std::string& dir);

// A demo database carries the version of ech35 that made it, in a table of
// its own (ECH35_DEMO) that the module never reads.
Status mark_demo_database(Database& db, const std::string& version);
// The version that made db; nullopt when db is no demo database (or one made
// before demo databases carried their version).
std::optional<std::string> demo_database_version(Database& db);

// True when version a comes before version b (dotted numbers: 1.2 < 1.10).
bool version_before(const std::string& a, const std::string& b);

}  // namespace ech35::app
