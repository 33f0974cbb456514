// ech35: the host's stand-in. It fills the request, calls ECH35 and reports.
#include <cstdio>
#include <exception>

#include "app/commands.h"

int main(int argc, char** argv) {
  using namespace ech35::app;
  CLI::App app{"ech35: sales-invoice printing"};
  app.require_subcommand(1);
  int status = kExitOk;
  add_print_command(app, &status);
  add_db_commands(app, &status);
  add_param_commands(app, &status);
  add_page_commands(app, &status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : kExitError;
  } catch (const CommandError& e) {
    std::fprintf(stderr, "ech35: %s\n", e.message.c_str());
    return kExitError;
  } catch (const std::exception& e) {
    // Caught so that the stack unwinds: the run's page folder, temporary
    // files and output lock go, and the files under their names stay whole.
    std::fprintf(stderr, "ech35: internal error: %s\n", e.what());
    return kExitError;
  }
  return status;
}
