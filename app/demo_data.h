#pragma once

#include <string>

#include "host/db/database.h"

namespace ech35::app {

// The demo company "01": parameters, a granted user ("ana", application
// "FACTURACION"), customers, cities, concepts, concept variables, two logo
// images written into dir, and a dozen invoices.
Status load_demo_data(Database& db, const std::string& dir);

}  // namespace ech35::app
