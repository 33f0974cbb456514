// The ech35 command over every database backend: the same demo database gives
// the same run, and the invoice tables are only read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/test_db.h"
#include "support/test_db_pg.h"
#include "support/command.h"

namespace ech35::testing {
namespace {

namespace fs = std::filesystem;

using Result = CommandResult;

// A database for the command: a file for SQLite, a schema of its own on the
// test server for PostgreSQL.
struct CommandDb {
  std::unique_ptr<Database> pg;  // keeps the schema
  std::string name;
};

class CommandBackends : public ::testing::Test {
 protected:
  CommandDb make_db(const std::string& backend) {
    CommandDb d;
    if (backend == "postgresql") {
      d.pg = make_test_db(backend);
      if (d.pg) d.name = pg_test_db_uri(*d.pg);
    } else {
      d.name = (dir_ / "demo.db").string();
      fs::remove(d.name);
    }
    return d;
  }

  // Runs in the test's folder, where the demo logos are written either way.
  Result run(const std::string& args) { return run_ech35(args, dir_); }

  // Every row of the invoice tables, in one text.
  static std::string invoice_tables(const std::string& name) {
    Status st;
    auto db = open_database(name, false, &st);
    if (!db) return "cannot open: " + st.message();
    std::string out;
    for (const char* sql : {"SELECT * FROM FCT ORDER BY CNSFCT, N_FACTURA",
                            "SELECT * FROM FCTI ORDER BY CNSFCT, COD_IPF, VALOR"}) {
      auto c = db->Query(sql);
      while (c->Next()) {
        for (int i = 0; i < c->Columns(); ++i) out += c->Text(i) + "|";
        out += "\n";
      }
      if (!c->LastError().ok()) out += "error: " + c->LastError().message();
    }
    return out;
  }

  TempDir temp_dir_;
  fs::path dir_ = temp_dir_.path();
};

TEST_F(CommandBackends, EveryBackendRunsTheDemoInvoicesAlike) {
  const std::string runs[] = {
      "--invoice 1001 --invoice 1002 --invoice 1003 --invoice 1004 --invoice 1005 --invoice 1006 "
      "--invoice \"O'BRIEN-1\" --invoice nada",
      "--app-type 1 --invoice 2001 --invoice 2002 --invoice 2003 --invoice 2005",
  };
  std::vector<nlohmann::json> first;
  for (const std::string& backend : test_backends()) {
    SCOPED_TRACE(backend);
    CommandDb db = make_db(backend);
    ASSERT_FALSE(db.name.empty());
    Result r = run("demo-db --db '" + db.name + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tables = invoice_tables(db.name);
    for (size_t i = 0; i < std::size(runs); ++i) {
      SCOPED_TRACE(runs[i]);
      fs::remove_all(dir_ / "out");
      fs::create_directories(dir_ / "out");
      const std::string summary = (dir_ / "summary.json").string();
      r = run("print --db '" + db.name +
              "' --user ana --app FACTURACION --company 01 --dialog confirm --dest MetaFile --tmpfile out/F"
              " --preview-answer close --summary " + summary + " " + runs[i]);
      EXPECT_EQ(r.status, 0) << r.err;
      std::ifstream in(summary);
      const auto j = nlohmann::json::parse(in, nullptr, false);
      ASSERT_FALSE(j.is_discarded());
      EXPECT_EQ(j["response"], 1);
      EXPECT_TRUE(j["problems"].empty()) << j["problems"].dump();
      if (first.size() <= i) {
        first.push_back(j);
      } else {
        EXPECT_EQ(j, first[i]) << "differs from " << test_backends().front() << ":\n" << j.dump(1);
      }
    }
    EXPECT_EQ(invoice_tables(db.name), tables);
  }
}

TEST_F(CommandBackends, PermissionsOnEveryBackend) {
  for (const std::string& backend : test_backends()) {
    SCOPED_TRACE(backend);
    CommandDb db = make_db(backend);
    ASSERT_FALSE(db.name.empty());
    const std::string on = " --db '" + db.name + "'";
    ASSERT_EQ(run("init-db" + on).status, 0);
    const std::string print = "print" + on + " --user bob --app FACTURACION --dialog confirm";
    EXPECT_EQ(run(print).status, 3);
    EXPECT_EQ(run("grant" + on + " bob FACTURACION ECH35").status, 0);
    EXPECT_EQ(run("grant" + on + " bob FACTURACION ECH35").status, 0);  // twice is once
    EXPECT_EQ(run(print).status, 0);
    EXPECT_EQ(run("revoke" + on + " bob FACTURACION ECH35").status, 0);
    EXPECT_EQ(run(print).status, 3);
    EXPECT_EQ(run("grant" + on + " bob FACTURACION").status, 0);  // every process
    EXPECT_EQ(run(print).status, 0);
  }
}

// demo-db on a demo database says so; --force makes it again; a database
// holding some of the demo's rows takes none of them.
TEST_F(CommandBackends, DemoDbAgainAndForceOnEveryBackend) {
  for (const std::string& backend : test_backends()) {
    SCOPED_TRACE(backend);
    CommandDb db = make_db(backend);
    ASSERT_FALSE(db.name.empty());
    const std::string on = " --db '" + db.name + "'";
    ASSERT_EQ(run("init-db" + on).status, 0);
    ASSERT_EQ(run("grant" + on + " ana FACTURACION ECH35").status, 0);
    Result r = run("demo-db" + on);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(invoice_tables(db.name), "") << "nothing of the demo went in";
    EXPECT_EQ(run("demo-db --force" + on).status, 0);
    const std::string tables = invoice_tables(db.name);
    EXPECT_NE(tables, "");
    r = run("demo-db" + on);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is already a demo database"), std::string::npos) << r.err;
    ASSERT_EQ(run("grant" + on + " bob FACTURACION").status, 0);
    const std::string print = "print" + on + " --user bob --app FACTURACION --dialog confirm";
    EXPECT_EQ(run(print).status, 0);
    EXPECT_EQ(run("demo-db --force" + on).status, 0);
    EXPECT_EQ(run(print).status, 3) << "made again: bob's grant is gone";
    EXPECT_EQ(invoice_tables(db.name), tables);
  }
}

TEST_F(CommandBackends, ServerThatIsDownEndsEveryCommandWithOneLine) {
  const std::string down = " --db postgresql://ech35@127.0.0.1:1/facturas";
  for (const std::string& args : {"print" + down + " --user ana --app FACTURACION", "init-db" + down,
                                  "demo-db" + down,
                                 "grant" + down + " ana FACTURACION ECH35"}) {
    SCOPED_TRACE(args);
    const Result r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("PostgreSQL server 127.0.0.1:1/facturas"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace ech35::testing
