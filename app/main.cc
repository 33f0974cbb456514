// ech35: the host's stand-in. It fills the request, calls ECH35 and reports.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>

#include "app/cli_text.h"
#include "app/commands.h"
#include "base/cp1252.h"
#include "base/i18n.h"
#include "host/request.h"
#include "page/fonts.h"
#include "host/run_report.h"
#include "platform/leftovers.h"
#include "version.h"

namespace {

using namespace ech35;
using namespace ech35::app;

// The subcommand whose options were being read.
const CLI::App* innermost(const CLI::App& app) {
  const CLI::App* cur = &app;
  while (!cur->get_subcommands().empty()) cur = cur->get_subcommands().front();
  return cur;
}

// The subcommand as the user types it ("ech35 param set").
std::string command_words(const CLI::App& app) {
  std::string words = "ech35";
  const CLI::App* cur = &app;
  while (!cur->get_subcommands().empty()) {
    cur = cur->get_subcommands().front();
    words += " " + cur->get_name();
  }
  return words;
}

// The option parser's messages, in the command's words and language.
std::string parse_message(const CLI::App& app, const CLI::Error& e) {
  const std::string what = e.what();
  // A word where a command was wanted.
  const CLI::App* cur = innermost(app);
  if (cur->get_require_subcommand_min() > 0 && cur->get_subcommands().empty() && !cur->remaining().empty()) {
    const std::string word = cur->remaining().front();
    std::vector<std::string> names;
    for (const CLI::App* sub : cur->get_subcommands([](const CLI::App*) { return true; }))
      names.push_back(sub->get_name());
    const std::string near = nearest_word(word, names);
    return near.empty() ? trf("unknown command: {}", shown_text(word))
                        : trf("unknown command: {} (did you mean {}?)", shown_text(word), near);
  }
  // An option the command does not have: the nearest of those it has.
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    const std::string list = what.substr(what.find(':') == std::string::npos ? 0 : what.find(':') + 1);
    std::istringstream words(list);
    for (std::string w; words >> w;) {
      if (w.size() < 2 || w[0] != '-') continue;
      const std::string name = w.substr(0, w.find('='));
      std::vector<std::string> options;
      for (const CLI::App* a = cur; a != nullptr; a = a->get_parent())
        for (const CLI::Option* opt : a->get_options())
          for (const std::string& l : opt->get_lnames()) options.push_back("--" + l);
      const std::string near = nearest_word(name, options);
      return near.empty() ? trf("unknown option {}", shown_text(name))
                          : trf("unknown option {} (did you mean {}?)", shown_text(name), near);
    }
  }
  return parser_message(what);
}

// Labels of the help text, and the groups of every subcommand.
void localise(CLI::App& app) {
  app.group(tr("Commands"));
  if (CLI::Option* help = app.get_help_ptr()) help->group(tr("Options"));
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) localise(*sub);
}


// The command line: the commands, their options and the help's words in the
// user's language. The commands write their exit status into *status.
std::unique_ptr<CLI::App> make_command_line(int* status) {
  auto app = std::make_unique<CLI::App>(
      tr("ech35: prints sales invoices (\"FACTURA DE VENTA\") from an SQL database: it fills the "
         "request of the invoice module ECH35 from options and a request file, calls it and reports"),
      "ech35");
  app->formatter(make_help_formatter());  // before the commands, which take it over
  auto formatter = app->get_formatter();
  formatter->label("Usage", tr("Usage"));
  formatter->label("OPTIONS", tr("OPTIONS"));
  formatter->label("SUBCOMMAND", tr("COMMAND"));
  formatter->label("SUBCOMMANDS", tr("COMMANDS"));
  formatter->label("Positionals", tr("Arguments"));
  formatter->label("REQUIRED", tr("REQUIRED"));
  formatter->label("TEXT", tr("TEXT"));
  formatter->label("INT", tr("NUMBER"));
  formatter->label("FLOAT", tr("NUMBER"));
  formatter->label("Subcommands", tr("Commands"));
  app->option_defaults()->group(tr("Options"));  // before the flags below take their group
  app->set_help_flag("-h,--help", tr("show this help and leave"));
  app->set_version_flag(
      "--version",
      [] {
        // The version, and the files the program found beside itself.
        const std::string fonts = fonts_config_path();
        const std::string messages = messages_dir();
        return std::string("ech35 ") + ECH35_VERSION + "\n" +
               trf("fonts: {}", fonts.empty() ? tr("(no fontconfig file found)") : fonts) + "\n" +
               trf("messages: {}", messages.empty() ? tr("(no catalogues found)") : messages);
      },
      tr("show the version and the files in use, and leave"));
  app->require_subcommand(1);
  add_print_command(*app, status);
  add_invoice_commands(*app, status);
  add_db_commands(*app, status);
  add_grant_commands(*app, status);
  add_param_commands(*app, status);
  add_page_commands(*app, status);
  localise(*app);
  app->footer(std::string(tr("ech35 COMMAND --help shows the options of a command.")) + "\n" +
              tr("Exit status: 0 everything asked for was done, 1 an error of the command, 2 a mistake in the command "
                 "line (found before any work), 3 refused or abandoned, 4 something asked for was not delivered (one "
                 "line on stderr for each), 128 + N stopped by signal N."));
  return app;
}

}  // namespace

int main(int argc, char** argv) {
  // At every return: the exit ends the signals' thread on this core, not on
  // one that has to wake up first (see platform/leftovers.h).
  struct NearExit {
    ~NearExit() { watch_signals_from_this_core(); }
  } near_exit;
  int status = kExitOk;
  // Everything inside the try, the making of the command line too: no
  // exception leaves main without its one line.
  std::unique_ptr<CLI::App> app;
  try {
    // Before any thread starts: a run stopped by SIGINT, SIGTERM or SIGHUP
    // removes what it made that is not whole and ends with 128 + the signal.
    remove_leftovers_on_signals(interrupted_line);
    // A print run's fonts thread maps its libraries while the locale loads;
    // it reads the environment only once the messages have set it up (and a
    // run on PostgreSQL starts loading libpq only then).
    prepare_print(argc, argv, false);
    init_messages();
    fonts_environment_settled();
    prepare_print(argc, argv, true);
    init_output_charset();
    app = make_command_line(&status);
    app->parse(argc, argv);
  } catch (const CLI::Success& e) {
    // --help, --version; through stdio, so in the output's character set.
    std::ostringstream out, err;
    const int rc = app->exit(e, out, err);
    std::fputs(out.str().c_str(), stdout);
    std::fputs(err.str().c_str(), stderr);
    return rc;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s\n",
                 trf("ech35: {}; see {} --help", parse_message(*app, e), command_words(*app)).c_str());
    return kExitUsage;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "ech35: %s\n", e.message.c_str());
    return kExitUsage;
  } catch (const CommandError& e) {
    // The values quoted in it are escaped already (shown_text): only what
    // is left unescaped is escaped here.
    std::fprintf(stderr, "ech35: %s\n", printable(e.message, true).c_str());
    return kExitError;
  } catch (const std::exception& e) {
    // Caught so that the stack unwinds: the run's pages folder, temporary
    // files and output lock go, and the files under their names stay whole.
    std::fprintf(stderr, "%s\n", printable(trf("ech35: internal error: {}", e.what()), true).c_str());
    return kExitError;
  }
  return status;
}
