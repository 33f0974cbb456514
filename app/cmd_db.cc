#include "app/commands.h"

#include <cstdlib>

namespace ech35::app {

void add_db_option(CLI::App* cmd, std::string* db) {
  cmd->add_option("--db", *db, "database: a path, sqlite:PATH or postgresql://USER@HOST:PORT/DB");
}

std::string default_db_path() {
  if (const char* d = std::getenv("ECH35_DB"); d && *d) return d;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/ech35/demo.db";
}

std::unique_ptr<Database> open_db(const std::string& db, bool create) {
  Status st;
  auto d = open_database(db.empty() ? default_db_path() : db, create, &st);
  if (!d) throw CommandError{st.message()};
  return d;
}

void add_db_commands(CLI::App&, int*) {}

}  // namespace ech35::app
