#pragma once

#include <string>

#include "host/db/database.h"

namespace ech35::app {

// The demo company "01": its parameters, a granted user ("ana", application
// "FACTURACION"), the item concepts of both classification rules, concept
// variables, and two logo images written into dir.
Status load_demo_company(Database& db, const std::string& dir);

// The demo company, with customers, cities and a dozen invoices.
Status load_demo_data(Database& db, const std::string& dir);

}  // namespace ech35::app
