#include "host/db/database.h"

#include "host/db/postgresql_database.h"
#include "host/db/sqlite_database.h"

namespace ech35 {

const std::string& schema_sql() {
  static const std::string kSchema =
#include "schema_sql.inc"
      ;
  return kSchema;
}

Status create_schema(Database& db) { return db.execute_script(schema_sql()); }

std::unique_ptr<Database> open_database(const std::string& name, bool create, Status* status) {
  if (name.rfind("postgresql://", 0) == 0 || name.rfind("postgres://", 0) == 0)
    return open_postgresql(name, status);
  if (name.rfind("sqlite:", 0) == 0) return open_sqlite(name.substr(7), create, status);
  return open_sqlite(name, create, status);
}

}  // namespace ech35
