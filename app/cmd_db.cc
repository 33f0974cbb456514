// ech35 init-db, demo-db, grant, revoke, grants: the database and its
// permissions; where the demo database lives and when it is made again.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/commands.h"
#include "app/demo_data.h"
#include "base/cp1252.h"
#include "base/i18n.h"
#include "version.h"

namespace ech35::app {

namespace fs = std::filesystem;

void add_db_option(CLI::App* cmd, std::string* db, bool demo_by_default) {
  cmd->add_option("--db", *db,
                  demo_by_default ? tr("the database: a path, sqlite:PATH or postgresql://USER@HOST:PORT/DB "
                                       "[default: the demo database, $ECH35_DB or $XDG_DATA_HOME/ech35/demo.db]")
                                  : tr("the database, as DB"));
}

std::string default_db_path() {
  if (const char* d = std::getenv("ECH35_DB"); d && *d) return d;
  // XDG: a relative XDG_DATA_HOME is to be ignored.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return std::string(x) + "/ech35/demo.db";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/ech35/demo.db";
}

bool is_sqlite_name(const std::string& db) { return db.rfind("postgres", 0) != 0; }

std::string sqlite_path(const std::string& db) { return db.rfind("sqlite:", 0) == 0 ? db.substr(7) : db; }

namespace {

Status run_all(Database& db, const DemoLogos& logos, bool replace) {
  Status s = Status::Ok();
  if (replace) {
    // The demo's own tables and the module's, made afresh.
    s = db.ExecuteScript(
        "DROP TABLE IF EXISTS FCT; DROP TABLE IF EXISTS FCTI; DROP TABLE IF EXISTS PRO; DROP TABLE IF EXISTS CIU; "
        "DROP TABLE IF EXISTS IPF; DROP TABLE IF EXISTS CPTV; DROP TABLE IF EXISTS CVRV; "
        "DROP TABLE IF EXISTS RET; DROP TABLE IF EXISTS GCSS; DROP TABLE IF EXISTS DTS; DROP TABLE IF EXISTS WDUM; "
        "DROP TABLE IF EXISTS VSV; DROP TABLE IF EXISTS PERMISOS; DROP TABLE IF EXISTS ECH35_DEMO");
  }
  if (s.ok()) s = create_schema(db);
  if (s.ok()) s = load_demo_data(db, logos);
  if (s.ok()) s = mark_demo_database(db, ECH35_VERSION);
  return s;
}

// A database file ech35 makes is in WAL mode: a run reads one snapshot of it
// (without blocking the host's writers) and reads ahead. A file system where
// WAL cannot work leaves the rollback journal, which works too.
Status use_wal(Database& db) {
  if (db.Kind() != "sqlite") return Status::Ok();
  auto c = db.Query("PRAGMA journal_mode = WAL");
  while (c->Next()) {
  }
  return c->LastError();
}

// The logos of the demo database in the SQLite file path: beside it, named
// after it (x.db: x-logo.png, x-seal.png). Those of the database there, when
// it is a demo database made again, may be replaced.
DemoLogos logos_of_file(const fs::path& file, std::vector<std::string>* written) {
  DemoLogos logos;
  logos.dir = file.parent_path().lexically_normal().string();
  logos.stem = file.stem().string();
  logos.written = written;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    Status st;
    if (auto old = open_database(file.string(), false, &st))
      if (demo_database_version(*old)) logos.replaceable = demo_logos_named(*old);
  }
  return logos;
}

// Makes the demo database in the SQLite file path: built whole under another
// name, then put in place, so that a failure leaves whatever was there.
// written: the logos in place.
Status build_demo_file(const std::string& path, std::vector<std::string>* written = nullptr) {
  const fs::path file = fs::absolute(path);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  const std::string part = file.string() + ".part";
  fs::remove(part, ec);
  Status st;
  {
    auto db = open_database(part, true, &st);
    if (!db) return st;
    st = use_wal(*db);
    if (st.ok()) st = run_all(*db, logos_of_file(file.lexically_normal(), written), false);
  }
  if (st.ok()) {
    fs::rename(part, file, ec);
    if (ec) st = Status::Error(ec.message());
  }
  if (!st.ok()) fs::remove(part, ec);
  return st;
}

// The database in use when --db is not given is made on first use, and made
// again when an earlier ech35 made it. A database named by ECH35_DB is made
// again only when it is a demo database of an earlier version: it may be the
// user's own.
void ensure_default_db() {
  const std::string path = default_db_path();
  if (!is_sqlite_name(path)) return;
  const std::string file = sqlite_path(path);
  std::string made_by;
  if (fs::exists(file)) {
    Status st;
    auto db = open_database(file, false, &st);
    if (!db) return;  // open_db reports it
    const auto version = demo_database_version(*db);
    const char* env = std::getenv("ECH35_DB");
    const bool named = env != nullptr && *env != '\0';
    if (version ? !version_before(*version, ECH35_VERSION) : named) return;
    made_by = version ? *version : "?";
  }
  if (Status s = build_demo_file(file); !s.ok())
    throw CommandError{trf("cannot make the demo database {}: {}", file, s.message())};
  std::string said;
  if (made_by.empty())
    said = trf("ech35: made the demo database {}", file);
  else if (made_by == "?")
    said = trf("ech35: made the demo database {} again: an earlier ech35 made it", file);
  else
    said = trf("ech35: made the demo database {} again: ech35 {} made it, this is ech35 {}", file, made_by,
               ECH35_VERSION);
  std::fprintf(stderr, "%s\n", said.c_str());
}

}  // namespace

std::string init_db_hint(const std::string& problem, const std::string& db) {
  // A problem that names ech35 init-db already, or only columns, which it
  // does not add.
  if (problem.find("init-db") != std::string::npos || problem.find("table ") == std::string::npos) return "";
  return trf("; ech35 init-db {} adds the tables it lacks (tables there are left alone)", shell_word(db));
}

std::string shown_db(const std::string& db) {
  const size_t scheme = db.find("://");
  const size_t at = db.find('@');
  if (scheme == std::string::npos || at == std::string::npos || at < scheme) return db;
  const size_t colon = db.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return db;
  return db.substr(0, colon) + db.substr(at);
}

std::unique_ptr<Database> open_db(const std::string& db, bool create, const std::vector<std::string>& tables,
                                  const FirstCalls& first) {
  if (db.empty()) ensure_default_db();
  const std::string name = db.empty() ? default_db_path() : db;
  if (!create && is_sqlite_name(name) && sqlite_path(name) != ":memory:" && !fs::exists(sqlite_path(name)))
    throw CommandError{trf("no database at {}; make one with: ech35 demo-db {} (or ech35 init-db {})",
                           sqlite_path(name), name, name)};
  Status st;
  auto d = open_database(name, create, &st, first);
  if (!d) throw CommandError{st.message()};
  if (!tables.empty()) {
    std::vector<TableSchema> wanted;
    for (const TableSchema& t : schema_tables())
      for (const std::string& n : tables)
        if (t.name == n) wanted.push_back(t);
    if (Status ok = check_tables(*d, wanted); !ok.ok())
      throw CommandError{trf("the database {} {}", shown_db(name), ok.message()) + init_db_hint(ok.message(), name)};
  }
  return d;
}

namespace {

struct DbArgs {
  std::string db;
  std::string positional;
  bool force = false;
  const std::string& name() const { return positional.empty() ? db : positional; }
};

void init_db(const DbArgs& a) {
  if (a.name().empty()) throw UsageError{tr("name the database: ech35 init-db DB")};
  const bool fresh = is_sqlite_name(a.name()) && !fs::exists(sqlite_path(a.name()));
  auto db = open_db(a.name(), true);
  Status s = fresh ? use_wal(*db) : Status::Ok();
  if (s.ok()) s = create_schema(*db);
  if (!s.ok()) {
    db.reset();
    if (fresh) fs::remove(sqlite_path(a.name()));
    throw CommandError{s.message()};
  }
}

void demo_db(const DbArgs& a) {
  const std::string name = a.name();
  if (name.empty()) throw UsageError{tr("name the database: ech35 demo-db DB")};
  const bool file = is_sqlite_name(name);
  std::vector<std::string> written;
  // What was made, on stdout: the database and its logos.
  const auto say = [&name, &written] {
    std::string logos;
    for (const auto& w : written) logos += (logos.empty() ? "" : ", ") + w;
    std::printf("%s\n", trf("made the demo database {}, with its logos {}", name, logos).c_str());
  };
  if (file && (!fs::exists(sqlite_path(name)) || a.force)) {
    if (Status s = build_demo_file(sqlite_path(name), &written); !s.ok())
      throw CommandError{trf("cannot make the demo database {}: {}", name, s.message())};
    return say();
  }
  auto db = open_db(name, false);
  if (const auto v = demo_database_version(*db); v && !a.force)
    throw CommandError{trf("{} is already a demo database (made by ech35 {}); ech35 demo-db --force {} makes it again",
                           name, *v, name)};
  // A database of another kind, or a server: the demo goes in as a whole or
  // not at all. The logos go beside an SQLite file; for a server, into the
  // folder of the default demo database.
  DemoLogos logos;
  if (file) {
    logos = logos_of_file(fs::absolute(sqlite_path(name)).lexically_normal(), &written);
  } else {
    logos.dir = fs::absolute(fs::path(default_db_path())).parent_path().string();
    logos.stem = "server-demo";
    logos.written = &written;
    if (a.force) logos.replaceable = demo_logos_named(*db);
  }
  std::error_code ec;
  fs::create_directories(logos.dir, ec);
  Status s = db->ExecuteScript("BEGIN");
  if (s.ok()) s = run_all(*db, logos, a.force);
  if (s.ok()) s = db->ExecuteScript("COMMIT");
  if (!s.ok()) {
    (void)db->ExecuteScript("ROLLBACK");  // the failure that led here is the one to report
    // A logo's name taken by a file of the user's says so alone.
    if (a.force || s.code() == EEXIST)
      throw CommandError{trf("cannot make the demo database {}: {}", name, s.message())};
    throw CommandError{trf("cannot add the demo to {}: {}; it may hold some of the demo's rows already "
                           "(ech35 demo-db --force {} replaces its tables with the demo)",
                           name, s.message(), name)};
  }
  say();
}

}  // namespace

void add_db_commands(CLI::App& app, int* status) {
  auto init = std::make_shared<DbArgs>();
  CLI::App* ci = app.add_subcommand("init-db", tr("create the schema in a database (tables that exist are left alone)"));
  add_db_option(ci, &init->db, false);
  ci->add_option("DB", init->positional, tr("the database: a path, sqlite:PATH or postgresql://USER@HOST:PORT/DB"));
  ci->callback([init, status] {
    init_db(*init);
    *status = kExitOk;
  });

  auto demo = std::make_shared<DbArgs>();
  CLI::App* cd = app.add_subcommand("demo-db", tr("create a database with the schema and the demo company's data"));
  add_db_option(cd, &demo->db, false);
  cd->add_option("DB", demo->positional, tr("the database: a path, sqlite:PATH or postgresql://USER@HOST:PORT/DB"));
  cd->add_flag("--force", demo->force, tr("make the database again when it exists (its tables are replaced)"));
  cd->callback([demo, status] {
    demo_db(*demo);
    *status = kExitOk;
  });
}

}  // namespace ech35::app
