// The subcommands of ech35. Each file of app/ adds its own.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "host/db/database.h"

namespace ech35::app {

// Exit statuses of the command.
constexpr int kExitOk = 0;         // GLOBALRESPONSE 1, or a tool that did its work
constexpr int kExitError = 1;      // an error of the command itself
constexpr int kExitUsage = 2;      // the command line is wrong; found before any work
constexpr int kExitRefused = 3;    // GLOBALRESPONSE 2
constexpr int kExitUndelivered = 4;  // GLOBALRESPONSE 1, but something asked for was not delivered

// An error of the command: one line on stderr, exit status 1.
struct CommandError {
  std::string message;
};

// A mistake in the command line, found before any work: one line on stderr
// that names the fix, exit status 2.
struct UsageError {
  std::string message;
};

// The database option of a subcommand, after its name; the demo database when
// it is not given (unless the subcommand names its database otherwise).
void add_db_option(CLI::App* cmd, std::string* db, bool demo_by_default = true);
// The database named by the option (the demo database when empty); throws
// CommandError when it cannot be opened, or lacks one of tables (then naming
// ech35 init-db, which adds them). create: make a missing SQLite file.
// first: the calls made of it next (see open_database).
std::unique_ptr<Database> open_db(const std::string& db, bool create = false,
                                  const std::vector<std::string>& tables = {}, const FirstCalls& first = {});
// The hint for a database that lacks whole tables: "; ech35 init-db DB adds
// them". "" when problem (of check_tables) names no table.
std::string init_db_hint(const std::string& problem, const std::string& db);
// A database name fit for a message: the password of an address left out.
std::string shown_db(const std::string& db);
// Where the demo database lives when --db is not given: $ECH35_DB, else
// $XDG_DATA_HOME/ech35/demo.db, else ~/.local/share/ech35/demo.db.
std::string default_db_path();
// True for an SQLite name (a path or sqlite:PATH), false for a server address.
bool is_sqlite_name(const std::string& db);
// The file of an SQLite name.
std::string sqlite_path(const std::string& db);

// s as one word of a shell command, quoted only when it needs it.
std::string shell_word(const std::string& s);

// The candidate nearest to word, as a person mistypes (a letter left out,
// added, changed or two swapped, a word cut short); "" when none is near.
std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates);

// Columns aligned for the terminal (texts in UTF-8), a header line first.
class Table {
 public:
  explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  // Cells hold texts from the database: each is shown printable (a control
  // character or a stray byte would drive the terminal or break the column).
  void add(std::vector<std::string> row);
  bool empty() const { return rows_.size() == 1; }
  std::string text() const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

// Before the command line is read (every command's options, a good part of
// a short run's start): a print run's fonts start loading on their thread
// when the thread budget the environment gives it has a core to spare. Only
// argv[1] "print" without --threads (the command line's own budget) does.
// Called twice: before the messages' locale is set up (environment_settled
// false: only what reads no environment starts) and after it.
void prepare_print(int argc, const char* const* argv, bool environment_settled);

// Each sets *status to the command's exit status when its subcommand ran.
void add_print_command(CLI::App& app, int* status);
void add_db_commands(CLI::App& app, int* status);     // init-db, demo-db
void add_grant_commands(CLI::App& app, int* status);  // grant, revoke, grants
void add_invoice_commands(CLI::App& app, int* status);  // invoices
void add_param_commands(CLI::App& app, int* status);  // param list|get|set|unset
void add_page_commands(CLI::App& app, int* status);   // render, inspect

}  // namespace ech35::app
