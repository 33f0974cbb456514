// The schema check made when a print run's connection opens.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/db/database.h"
#include "host/services.h"
#include "support/test_db.h"

namespace ech35::testing {
namespace {

TEST(SchemaTables, EveryTableOfTheSchemaFileWithItsColumns) {
  const auto& tables = schema_tables();
  std::vector<std::string> names;
  for (const auto& t : tables) names.push_back(t.name);
  // Compared as whole lists, so order counts too: a table added to the schema or moved within it
  // has to be changed here as well.
  EXPECT_EQ(names, (std::vector<std::string>{"FCT", "FCTI", "PRO", "CIU", "IPF", "CPTV", "CVRV", "RET", "GCSS",
                                             "DTS", "WDUM", "VSV", "PERMISOS"}));
  const auto fcti = std::find_if(tables.begin(), tables.end(), [](const auto& t) { return t.name == "FCTI"; });
  // Stops the test before the iterator is used, since the end iterator must not be dereferenced.
  ASSERT_NE(fcti, tables.end());
  EXPECT_EQ(fcti->columns,
            (std::vector<std::string>{"CNSFCT", "COD_IPF", "VALOR", "NATURALEZA", "CONCEPTO", "CLAVE_CPTV", "TASA"}));
  // Key clauses are no columns.
  const auto ipf = std::find_if(tables.begin(), tables.end(), [](const auto& t) { return t.name == "IPF"; });
  ASSERT_NE(ipf, tables.end());
  EXPECT_EQ(ipf->columns.size(), 8u);
}

// What is missing is named, all of it in one line; tables only opened and
// closed are not needed.
TEST(CheckRunSchema, NamesEveryMissingTableAndColumn) {
  // In the two-at-once case the message names PRO.CIUDAD first although CPTV is dropped first, so
  // its order is not that of the damage. The last case leaves RET, GCSS, DTS and WDUM in place and
  // still expects "none of the tables": those four do not count as tables of a usable database.
  const struct {
    const char* what;
    const char* sql;
    const char* says;  // "" : the check passes
  } cases[] = {
      {"the schema as made", "", ""},
      {"a table only opened", "DROP TABLE WDUM", ""},
      {"a dropped table", "DROP TABLE VSV", "lacks table VSV"},
      {"a dropped column", "ALTER TABLE FCTI DROP COLUMN VALOR", "lacks column FCTI.VALOR"},
      {"two at once", "DROP TABLE CPTV; ALTER TABLE PRO DROP COLUMN CIUDAD",
       "lacks column PRO.CIUDAD, table CPTV"},
      {"none of the tables",
       "DROP TABLE FCT; DROP TABLE FCTI; DROP TABLE PRO; DROP TABLE CIU; DROP TABLE IPF; DROP TABLE CPTV; "
       "DROP TABLE CVRV; DROP TABLE VSV; DROP TABLE PERMISOS",
       "holds none of the tables of an ech35 database"},
  };
  for (const auto& backend : test_backends()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(backend + ": " + c.what);
      // Made anew for each case, because the drops of one case would otherwise show up in the
      // message of the next.
      auto db = make_test_db(backend);
      ASSERT_TRUE(db);
      if (*c.sql != '\0') exec(*db, c.sql);
      const Status st = check_run_schema(*db);
      if (*c.says == '\0') {
        EXPECT_TRUE(st.ok()) << st.message();
      } else {
        EXPECT_FALSE(st.ok());
        // rfind with position 0 can match only at the start, so the message must begin with the
        // expected words but may go on after them.
        EXPECT_EQ(st.message().rfind(c.says, 0), 0u) << st.message();
      }
    }
  }
}

}  // namespace
}  // namespace ech35::testing
