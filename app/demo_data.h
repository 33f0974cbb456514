#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/db/database.h"

namespace ech35::app {

// Where the demo's two logo images go: DIR/STEM-logo.png and
// DIR/STEM-seal.png. A file of either name that is there already is left
// alone and the demo refused, unless it holds the very picture or is one of
// replaceable (the logos of the demo database made again).
struct DemoLogos {
  std::string dir;
  std::string stem = "demo";
  std::vector<std::string> replaceable;
  std::vector<std::string>* written = nullptr;  // when set, the logos in place are added to it
};
// which: "logo" or "seal".
std::string demo_logo_path(const DemoLogos& logos, const std::string& which);

// The demo company "01": its parameters, a granted user ("ana", application
// "FACTURACION"), the item concepts of both classification rules, concept
// variables, and two logo images (demo-logo.png and demo-seal.png in dir).
Status load_demo_company(Database& db, const std::string& dir);
Status load_demo_company(Database& db, const DemoLogos& logos);

// The demo company, with customers, cities and a dozen invoices.
Status load_demo_data(Database& db, const DemoLogos& logos);
// The logos a demo database names (Rpt:logo and Rpt:logo1 of company 01).
std::vector<std::string> demo_logos_named(Database& db);

// A demo database carries the version of ech35 that made it, in a table of
// its own (ECH35_DEMO) that the module never reads.
Status mark_demo_database(Database& db, const std::string& version);
// The version that made db; nullopt when db is no demo database (or one made
// before demo databases carried their version).
std::optional<std::string> demo_database_version(Database& db);

// True when version a comes before version b (dotted numbers: 1.2 < 1.10).
bool version_before(const std::string& a, const std::string& b);

}  // namespace ech35::app
