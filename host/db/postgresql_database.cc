#include "host/db/postgresql_database.h"

namespace ech35 {

std::unique_ptr<Database> open_postgresql(const std::string& uri, Status* status) {
  *status = Status::Error("PostgreSQL is not available in this build: " + uri);
  return nullptr;
}

}  // namespace ech35
