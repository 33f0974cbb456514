// ech35 init-db, demo-db, grant, revoke: the database and its permissions.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/commands.h"
#include "app/demo_data.h"
#include "base/cp1252.h"

namespace ech35::app {

void add_db_option(CLI::App* cmd, std::string* db) {
  cmd->add_option("--db", *db, "database: a path, sqlite:PATH or postgresql://USER@HOST:PORT/DB");
}

std::string default_db_path() {
  if (const char* d = std::getenv("ECH35_DB"); d && *d) return d;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/ech35/demo.db";
}

namespace {

bool is_sqlite_name(const std::string& db) { return db.rfind("postgres", 0) != 0; }

std::string sqlite_path(const std::string& db) { return db.rfind("sqlite:", 0) == 0 ? db.substr(7) : db; }

// The demo database is made on first use.
void ensure_default_db() {
  const std::string path = default_db_path();
  if (std::filesystem::exists(path)) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  Status st;
  auto db = open_database(path, true, &st);
  if (!db) throw CommandError{st.message()};
  Status s = create_schema(*db);
  if (s.ok()) s = load_demo_data(*db, std::filesystem::path(path).parent_path().string());
  if (!s.ok()) {
    db.reset();
    std::filesystem::remove(path, ec);
    throw CommandError{"cannot make the demo database " + path + ": " + s.message()};
  }
  std::fprintf(stderr, "ech35: made the demo database %s\n", path.c_str());
}

}  // namespace

std::unique_ptr<Database> open_db(const std::string& db, bool create) {
  if (db.empty()) ensure_default_db();
  const std::string name = db.empty() ? default_db_path() : db;
  if (!create && is_sqlite_name(name) && sqlite_path(name) != ":memory:" &&
      !std::filesystem::exists(sqlite_path(name)))
    throw CommandError{"no database at " + sqlite_path(name) + " (make one with ech35 init-db or demo-db)"};
  Status st;
  auto d = open_database(name, create, &st);
  if (!d) throw CommandError{st.message()};
  return d;
}

namespace {

struct DbArgs {
  std::string db;
  std::string positional;
  const std::string& name() const { return positional.empty() ? db : positional; }
};

void init_db(const DbArgs& a, bool demo) {
  if (a.name().empty()) throw CommandError{"name the database: ech35 init-db DB (or --db DB)"};
  const bool fresh = is_sqlite_name(a.name()) && !std::filesystem::exists(sqlite_path(a.name()));
  auto db = open_db(a.name(), true);
  Status s = create_schema(*db);
  if (s.ok() && demo) {
    // The logos go beside an SQLite file; for a server, into the folder of
    // the demo database.
    const std::filesystem::path file =
        is_sqlite_name(a.name()) ? std::filesystem::path(sqlite_path(a.name())) : std::filesystem::path(default_db_path());
    const auto parent = std::filesystem::absolute(file).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    const std::string dir = parent.string();
    s = load_demo_data(*db, dir);
  }
  if (!s.ok()) {
    db.reset();
    if (fresh) std::filesystem::remove(sqlite_path(a.name()));
    throw CommandError{s.message()};
  }
}

}  // namespace

void add_db_commands(CLI::App& app, int* status) {
  auto init = std::make_shared<DbArgs>();
  CLI::App* ci = app.add_subcommand("init-db", "create the schema in a database");
  add_db_option(ci, &init->db);
  ci->add_option("DB", init->positional, "the database");
  ci->callback([init, status] {
    init_db(*init, false);
    *status = kExitOk;
  });

  auto demo = std::make_shared<DbArgs>();
  CLI::App* cd = app.add_subcommand("demo-db", "create the schema and the demo company's data");
  add_db_option(cd, &demo->db);
  cd->add_option("DB", demo->positional, "the database");
  cd->callback([demo, status] {
    init_db(*demo, true);
    *status = kExitOk;
  });

  struct GrantArgs {
    std::string db, user, application, process;
  };
  for (const bool grant : {true, false}) {
    auto g = std::make_shared<GrantArgs>();
    CLI::App* c = app.add_subcommand(grant ? "grant" : "revoke",
                                     grant ? "let a user run a process of an application"
                                           : "take back what grant gave");
    add_db_option(c, &g->db);
    c->add_option("USER", g->user, "the user")->required();
    c->add_option("APPLICATION", g->application, "the application")->required();
    c->add_option("PROCESS", g->process, "the process (every process of the application when left out)");
    c->callback([g, grant, status] {
      auto db = open_db(g->db);
      const std::vector<Param> key = {to_utf8(from_utf8(g->user)), to_utf8(from_utf8(g->application)),
                                      to_utf8(from_utf8(g->process))};
      Status s = grant ? db->execute(
                             "INSERT INTO PERMISOS (USUARIO, APLICACION, PROCESO) VALUES (?, ?, ?) "
                             "ON CONFLICT DO NOTHING",
                             key)
                       : db->execute("DELETE FROM PERMISOS WHERE USUARIO = ? AND APLICACION = ? AND PROCESO = ?",
                                     key);
      if (!s.ok()) throw CommandError{s.message()};
      *status = kExitOk;
    });
  }
}

}  // namespace ech35::app
