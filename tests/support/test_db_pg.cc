#include <gtest/gtest.h>

#include "support/test_db.h"

namespace ech35::testing {

std::unique_ptr<Database> make_pg_test_db() {
  ADD_FAILURE() << "PostgreSQL test databases are not available in this build";
  return nullptr;
}

}  // namespace ech35::testing
