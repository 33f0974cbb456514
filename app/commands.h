// The subcommands of ech35. Each file of app/ adds its own.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "host/db/database.h"

namespace ech35::app {

// Exit statuses of the command.
constexpr int kExitOk = 0;         // GLOBALRESPONSE 1, or a tool that did its work
constexpr int kExitError = 1;      // an error of the command itself
constexpr int kExitRefused = 3;    // GLOBALRESPONSE 2
constexpr int kExitUndelivered = 4;  // GLOBALRESPONSE 1, but something asked for was not delivered

// An error of the command: one line on stderr, exit status 1.
struct CommandError {
  std::string message;
};

// The database option every subcommand takes after its name.
void add_db_option(CLI::App* cmd, std::string* db);
// The database named by the option (the demo database when empty); throws
// CommandError when it cannot be opened. create: make a missing SQLite file.
std::unique_ptr<Database> open_db(const std::string& db, bool create = false);
// Where the demo database lives when --db is not given.
std::string default_db_path();

// Each sets *status to the command's exit status when its subcommand ran.
void add_print_command(CLI::App& app, int* status);
void add_db_commands(CLI::App& app, int* status);     // init-db, demo-db, grant, revoke
void add_param_commands(CLI::App& app, int* status);  // param list|get|set|unset
void add_page_commands(CLI::App& app, int* status);   // render, inspect

}  // namespace ech35::app
