// ech35 grant, revoke, grants: who may run which process of an application
// (table PERMISOS; process '' grants every process of the application).
#include <fmt/format.h>

#include <cstdio>

#include "app/commands.h"
#include "base/i18n.h"
#include "base/cp1252.h"

namespace ech35::app {
namespace {

// What one grant or revoke command was given. A PROCESS left out stays an empty string, which is
// also the value PERMISOS holds for a grant of every process, so it goes to the table without
// translation.
struct GrantArgs {
  std::string db, user, application, process;
  bool process_given = false;
};

// Names as the module compares them: what Windows-1252 holds of them.
std::string held(const std::string& s) { return to_utf8(from_utf8(s)); }

// Matches all three columns exactly: with process '' it finds only the row that grants every
// process, not just any row of the user in that application. A failed read throws, so that it
// cannot pass for a missing grant.
bool has_row(Database& db, const std::string& user, const std::string& app, const std::string& process) {
  auto c = db.Query("SELECT 1 FROM PERMISOS WHERE USUARIO = ? AND APLICACION = ? AND PROCESO = ?",
                    {user, app, process});
  // Next gives false at the end of the rows and on an error alike; LastError tells the two apart.
  const bool found = c->Next();
  if (!c->LastError().ok()) throw CommandError{trf("cannot read the grants: {}", c->LastError().message())};
  return found;
}

// The words for a process in the messages; they follow the rule of the table, where an empty
// process means the whole application.
std::string what(const std::string& app, const std::string& process) {
  return process.empty() ? trf("every process of application {}", app)
                         : trf("process {} of application {}", process, app);
}

// The --db part of a command suggested to the user, so that it reaches the database this run used.
// It is empty when --db was not given, since the suggested command then finds the same default by
// itself.
std::string db_words(const std::string& db) { return db.empty() ? std::string() : " --db " + shell_word(db); }

// Granting twice is no error: on a conflict the row there stays, and the message is the same as
// the first time.
void grant(const GrantArgs& g) {
  auto db = open_db(g.db, false, {"PERMISOS"});
  // Converted before the insert, because revoke and the filters of the listing convert their names
  // in the same way; a name stored as typed could then fail to match. The message shows the
  // converted name too, that is, what was stored.
  const std::string user = held(g.user), app = held(g.application), process = held(g.process);
  if (Status s = db->Execute(
          "INSERT INTO PERMISOS (USUARIO, APLICACION, PROCESO) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
          {user, app, process});
      !s.ok())
    throw CommandError{trf("cannot store the grant: {}", s.message())};
  std::printf("%s\n", trf("{} may run {}", user, what(app, process)).c_str());
}

// Takes back one row and leaves wider or narrower grants alone. For a user with rows '' and 'P1',
// revoking P1 deletes 'P1' and then notes that every process may still be run; revoking without
// PROCESS deletes '' and leaves 'P1'.
void revoke(const GrantArgs& g) {
  auto db = open_db(g.db, false, {"PERMISOS"});
  const std::string user = held(g.user), app = held(g.application), process = held(g.process);
  // Looked up only when a process is named: without one, the '' row is the very grant to delete,
  // and a note that it still stands would be false.
  const bool every = !process.empty() && has_row(*db, user, app, "");
  const std::string take_every = "ech35 revoke" + db_words(g.db) + " " + shell_word(user) + " " + shell_word(app);
  // Asked before the DELETE, whose Status is read here for failure only; a grant that is not there
  // must be reported, not announced as taken back.
  if (!has_row(*db, user, app, process)) {
    if (every)
      throw CommandError{trf("{} has no grant of {} of its own, but may run every process of {}; {} takes that back",
                             user, what(app, process), app, take_every)};
    throw CommandError{trf("{} has no grant of {}; ech35 grants{} --user {} lists the user's grants", user,
                           what(app, process), db_words(g.db), shell_word(user))};
  }
  if (Status s = db->Execute("DELETE FROM PERMISOS WHERE USUARIO = ? AND APLICACION = ? AND PROCESO = ?",
                             {user, app, process});
      !s.ok())
    throw CommandError{trf("cannot remove the grant: {}", s.message())};
  std::printf("%s\n", trf("{} may no longer run {}", user, what(app, process)).c_str());
  if (every)
    std::printf("%s\n",
                trf("note: {} may still run every process of {}; {} takes that back", user, app, take_every).c_str());
}

struct ListArgs {
  std::string db, user, application;
};

// Each filter adds its condition and its value together, so the question marks and params stay in
// the same order. With both filters the query ends in WHERE USUARIO = ? AND APLICACION = ?; with
// none it lists the whole table.
void list(const ListArgs& a) {
  auto db = open_db(a.db, false, {"PERMISOS"});
  std::string sql = "SELECT USUARIO, APLICACION, PROCESO FROM PERMISOS";
  std::vector<Param> params;
  std::vector<std::string> where;
  if (!a.user.empty()) {
    where.push_back("USUARIO = ?");
    params.push_back(held(a.user));
  }
  if (!a.application.empty()) {
    where.push_back("APLICACION = ?");
    params.push_back(held(a.application));
  }
  for (size_t i = 0; i < where.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + where[i];
  sql += " ORDER BY USUARIO, APLICACION, PROCESO";
  auto c = db->Query(sql, params);
  Table t({tr("USER"), tr("APPLICATION"), tr("PROCESS")});
  while (c->Next()) t.add({c->Text(0), c->Text(1), c->Text(2).empty() ? tr("(every process)") : c->Text(2)});
  if (!c->LastError().ok()) throw CommandError{trf("cannot read the grants: {}", c->LastError().message())};
  // An empty list is a success: the message goes to stderr, so stdout has no lines for a script to
  // misread, and the command still ends with kExitOk.
  if (t.empty()) {
    std::fprintf(stderr, "%s\n", tr("ech35: no grants"));
    return;
  }
  std::fputs(t.text().c_str(), stdout);
}

}  // namespace

void add_grant_commands(CLI::App& app, int* status) {
  for (const bool give : {true, false}) {
    auto g = std::make_shared<GrantArgs>();
    CLI::App* c = app.add_subcommand(give ? "grant" : "revoke",
                                     give ? tr("let a user run a process of an application")
                                          : tr("take back a grant (without PROCESS: the grant of every process)"));
    add_db_option(c, &g->db);
    c->add_option("USER", g->user, tr("the user"))->required();
    c->add_option("APPLICATION", g->application, tr("the application"))->required();
    c->add_option("PROCESS", g->process, tr("the process [default: every process of the application]"));
    // The callback runs during parsing, after this function has returned, so it holds the shared
    // pointer by value; the options write into the same object. An exception from the action skips
    // the line that sets the status.
    c->callback([g, give, status] {
      give ? grant(*g) : revoke(*g);
      *status = kExitOk;
    });
  }

  auto l = std::make_shared<ListArgs>();
  CLI::App* c = app.add_subcommand("grants", tr("list who may run what"));
  add_db_option(c, &l->db);
  c->add_option("--user", l->user, tr("only the grants of this user"));
  c->add_option("--app", l->application, tr("only the grants of this application"));
  c->callback([l, status] {
    list(*l);
    *status = kExitOk;
  });
}

}  // namespace ech35::app
