// ech35 param: the command on a real SQLite file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/db/database.h"
#include "host/globals.h"
#include "host/utility.h"
#include "support/command.h"

namespace ech35 {
namespace {

// Runs the param command through a shell against a SQLite file in a temporary directory and judges
// it by exit status and printed text. The fixture creates the schema before each test, and every
// command then opens the same file by its path, so a value set by one call is there for the next.
// The first test covers refused arguments; the second stores values at two levels, reads them back
// through the command and the utility library, and removes them level by level.
struct Result {
  int status = -1;
  std::string out;  // stdout and stderr
};

class ParamCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Status st;
    auto db = open_database(path_, true, &st);
    ASSERT_TRUE(db) << st.message();
    ASSERT_TRUE(create_schema(*db).ok());
  }
  // The second test sets GLO.CIAUSR in this process, and without the reset that company would
  // still be selected in whatever test runs next.
  void TearDown() override { reset_process_globals(); }

  // args: shell words after "param".
  Result param(const std::string& args) {
    // The arguments go to the shell as written, so a case must carry its own quotes around blanks
    // or accents. Joining stderr to stdout lets the tests look for error messages in the same
    // string.
    const testing::CommandResult r = testing::run_ech35("param " + args + " --db " + testing::shell_quoted(path_) + " 2>&1");
    return {r.status, r.out};
  }

  testing::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  const std::string path_ = dir_ / "param.db";
};

TEST_F(ParamCommandTest, RefusesWhatTheRunCouldNotUse) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"set Fct:FactIVA abc", "does not read as a number"},
      {"set Fct:FactIVA ''", "does not read as a number"},
      {"set Fct:Nada x", "unknown parameter \"Fct:Nada\""},
      {"get fct:web", "unknown parameter \"fct:web\" (did you mean Fct:Web?)"},
      {"unset Fct:Nada", "unknown parameter"},
      {"set --company 01 Fct:Ciudad1 Cali", "read for all companies only"},
      {"set Fct:Ciudad 'Beijing 北京'", "Windows-1252"},
      {"list --company 123456789012345678901", "longer than 20"},
  };
  for (const auto& c : cases) {
    // Mistakes of the command line, found before the database is opened.
    const Result r = param(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
  }
  EXPECT_NE(param("list").out.find("\"1000\"  [default]"), std::string::npos);  // nothing was stored
}

TEST_F(ParamCommandTest, SetsGetsListsAndUnsets) {
  ASSERT_EQ(param("set Fct:Web www.todas.co").status, 0);
  ASSERT_EQ(param("set --company 01 Fct:Web www.01.co").status, 0);
  ASSERT_EQ(param("set Fct:Ciudad 'Medellín'").status, 0);
  ASSERT_EQ(param("set Fct:FactIVA 1900").status, 0);
  ASSERT_EQ(param("set --company 01 Fct:Empresa X").status, 2);
  // Follows a refused set of the same name for company 01, so this is the one value of Fct:Empresa
  // in the file. The text expected for Fct:Mensaje1 below depends on it.
  ASSERT_EQ(param("set Fct:Empresa 'Compañía'").status, 0);

  EXPECT_EQ(param("get --company 01 Fct:Web").out, "www.01.co\n(company \"01\")\n");
  EXPECT_EQ(param("get --company 02 Fct:Web").out, "www.todas.co\n(all companies)\n");

  const std::string list = param("list --company 01").out;
  // Cuts one parameter's entry out of the listing, from its name to the end of its "value:" line.
  // The two blanks after the name keep Fct:Ciudad from matching Fct:Ciudad1.
  auto block = [&](const std::string& name) {
    const auto at = list.find(name + "  ");
    EXPECT_NE(at, std::string::npos) << name;
    return list.substr(at, list.find('\n', list.find("value:", at)) - at);
  };
  EXPECT_NE(block("Fct:Web").find("\"www.01.co\"  [company \"01\"]"), std::string::npos) << block("Fct:Web");
  EXPECT_NE(block("Fct:Ciudad").find("\"Medellín\"  [all companies]"), std::string::npos);
  EXPECT_NE(block("Fct:Resolucion").find("\"No. 990000123456\"  [default]"), std::string::npos);
  // Still marked as a default although it shows a stored value: the default text takes in what was
  // stored for Fct:Empresa.
  EXPECT_NE(block("Fct:Mensaje1").find("A NOMBRE DE Compañía.\"  [default]"), std::string::npos)
      << block("Fct:Mensaje1");
  EXPECT_NE(block("Fct:FactIVA").find("type Numerica"), std::string::npos);
  EXPECT_NE(block("Rpt:logo1").find("[default]"), std::string::npos);
  EXPECT_NE(block("Fct:Ciudad1").find("all companies only"), std::string::npos);

  // The run reads what the command stored, in Windows-1252.
  {
    Status st;
    auto db = open_database(path_, false, &st);
    ASSERT_TRUE(db) << st.message();
    auto utl = make_utility_library(*db);
    // Selects the company for the lookups below. Fct:Web then gives company 01's own value, while
    // Fct:Ciudad has none for it and falls back to the one for all companies.
    GLO.CIAUSR = "01";
    EXPECT_EQ(utl->LEERVSV("Fct:Ciudad", 1), "Medell\xEDn");
    EXPECT_EQ(utl->LEERVSV("Fct:Web", 1), "www.01.co");
    EXPECT_EQ(utl->LEERVSV("Fct:FactIVA", 1), "1900");
  }

  // Each unset uncovers the next level: company 01's value goes first and the one for all
  // companies shows, then that goes and the built-in default shows.
  EXPECT_EQ(param("unset --company 01 Fct:Web").status, 0);
  EXPECT_EQ(param("get --company 01 Fct:Web").out, "www.todas.co\n(all companies)\n");
  EXPECT_EQ(param("unset Fct:Web").status, 0);
  EXPECT_EQ(param("get --company 01 Fct:Web").out,
            "www.empresa.com.co\n(no value stored; default: \"www.empresa.com.co\")\n");
}

}  // namespace
}  // namespace ech35
