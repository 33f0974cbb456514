// ech35 print: the host's stand-in. It fills the request from a request file
// and the options, installs the host's services on this thread, calls ECH35
// and reports the outcome.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "app/commands.h"
#include "host/request.h"
#include "base/cp1252.h"
#include "base/i18n.h"
#include "form/invoice_form.h"
#include "host/clock.h"
#include "host/datamodule.h"
#include "host/device_settings.h"
#include "host/globals.h"
#include "host/host.h"
#include "host/operator_library.h"
#include "host/run_report.h"
#include "host/services.h"
#include "host/utility.h"
#include "page/fonts.h"
#include "platform/file_batch.h"
#include "platform/file_system.h"
#include "platform/free_cores.h"
#include "platform/worker.h"
#include "preview/preview.h"
#include "report/print_job.h"
#include "report/report.h"
#include "preview/web_session.h"
#include "preview/window.h"
#include "state/run_state.h"

namespace ech35::app {
namespace {

using nlohmann::json;

struct PrintOptions {
  std::string db;
  std::string request;
  std::vector<std::string> invoices;
  std::optional<std::string> company, user, app, app_type, dest, tmpfile, printer, font;
  std::string queue;
  std::optional<int> copies;
  bool landscape = false;
  std::optional<std::string> dialog;          // confirm, cancel, give-up or web; asked when not given
  std::optional<std::string> preview_answer;  // print or close; asked when not given
  std::string preview;  // "web", "terminal", or "" for the terminal
  std::string preview_url_file;
  bool no_browser = false;
  std::optional<int> preview_timeout;
  std::string summary;
  std::string keep_pages;
  std::optional<int> threads;
  bool quiet = false;
};

// At most this many cores for one run's threads.
constexpr unsigned kMaxThreads = 1024;

[[noreturn]] void fail(const std::string& m) { throw CommandError{m}; }
// A mistake in the options: status 2, before any work.
[[noreturn]] void usage(const std::string& m) { throw UsageError{m}; }

// An option's text for a global, refused when the global cannot hold it
// whole (see app/request.h); value in UTF-8, the result in Windows-1252.
template <typename Global>
std::string fitting(const std::string& value, const Global&, const std::string& what) {
  size_t capacity;
  if constexpr (requires { Global::kCapacity; })
    capacity = Global::kCapacity;
  else
    capacity = Global::kLength;
  if (const std::string p = text_problem(value, capacity); !p.empty())
    usage(trf("{} {}: {}", what, p, shown_text(value)));
  return from_utf8(value);
}

// The request file: its keys are the globals' own names.
// A request names invoices and settings: a few kilobytes. Anything past this
// is not a request (a device, a stray file) and is refused before it is read.
constexpr size_t kRequestLimit = 16u << 20;

void read_request(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(trf("cannot read the request file {}: {}", path, std::strerror(errno)));
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      fail(trf("cannot read the request file {}: {}", path, std::strerror(e)));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kRequestLimit) {
      ::close(fd);
      fail(trf("the request file {} is larger than {} MiB; a request names invoices and settings only", path,
               kRequestLimit >> 20));
    }
  }
  ::close(fd);
  const RequestResult r = parse_request(text);
  if (!r.request) fail(trf("the request file {}: {}", path, r.error));
  apply_request(*r.request);
}

// --font FACE,SIZE,COLOR,STYLE
void apply_font(const std::string& font) {
  std::vector<std::string> parts;
  std::stringstream ss(font);
  for (std::string p; std::getline(ss, p, ',');) parts.push_back(p);
  if (parts.size() != 4 || parts[0].empty()) usage(tr("--font wants FACE,SIZE,COLOR,STYLE, for example Arial,9,0,700"));
  int32_t nums[3];
  for (int i = 0; i < 3; ++i) {
    try {
      size_t used = 0;
      nums[i] = std::stoi(parts[static_cast<size_t>(i + 1)], &used, 0);
      if (used != parts[static_cast<size_t>(i + 1)].size()) throw std::invalid_argument("x");
    } catch (...) {
      usage(trf("--font: '{}' is not a number", parts[static_cast<size_t>(i + 1)]));
    }
  }
  if (nums[0] < 1 || nums[0] > 200) usage(tr("--font: the size must be between 1 and 200 points"));
  KRD.SLCFONT = 1;
  KRD.TYPEFACE = fitting(parts[0], KRD.TYPEFACE, tr("--font: the face"));
  KRD.FONTSIZE = nums[0];
  KRD.FONTCOLOR = nums[1];
  KRD.FONTSTYLE = nums[2];
}

void fill_request(const PrintOptions& o) {
  reset_process_globals();
  if (!o.request.empty()) read_request(o.request);
  for (const auto& i : o.invoices) GLO.QGCIG.Add(fitting(i, GLO.QGCIG.CNSFCT, tr("an invoice consecutive")));
  if (o.company) GLO.CIAUSR = fitting(*o.company, GLO.CIAUSR, "--company");
  if (o.user) {
    // The name printed on the invoice (GLO:USUARIO) is the user's first characters.
    KRD.USUARIO = fitting(*o.user, KRD.USUARIO, "--user");
    GLO.USUARIO = from_utf8(*o.user);
  }
  if (o.app) KRD.APLICACION = fitting(*o.app, KRD.APLICACION, "--app");
  if (o.app_type) GLO.TP_APLICACION = fitting(*o.app_type, GLO.TP_APLICACION, "--app-type");
  if (o.dest) KRD.DESTINO = fitting(*o.dest, KRD.DESTINO, "--dest");
  if (o.tmpfile) KRD.TMPFILE = fitting(*o.tmpfile, KRD.TMPFILE, "--tmpfile");
  if (o.printer) KRD.GENPRINT = fitting(*o.printer, KRD.GENPRINT, "--printer");
  if (o.copies) {
    if (*o.copies < 1 || *o.copies > 999) usage(tr("--copies must be between 1 and 999"));
    KRD.NCOPIAS = static_cast<int16_t>(*o.copies);
  }
  if (o.landscape) KRD.LANDSCAPE = 1;
  if (o.font) apply_font(*o.font);
}

// True when the parameter store holds a value for the company, or the run
// names no company (it reads the values for all companies then).
bool has_parameters(Database& db, std::string_view company) {
  const std::string c = to_utf8(rtrim(company));
  if (c.empty()) return true;
  auto cur = db.Query("SELECT 1 FROM VSV WHERE CIA = ?", {c});
  return cur->Next() || !cur->LastError().ok();
}

// The thread budget the environment gives a run without --threads:
// ECH35_THREADS, else 0 (the cores free); nullopt when ECH35_THREADS is not a
// number of cores.
std::optional<unsigned> environment_threads() {
  const char* env = std::getenv("ECH35_THREADS");
  if (env == nullptr || *env == '\0') return 0;
  const std::string_view v(env);
  unsigned n = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 1 || n > kMaxThreads) return std::nullopt;
  return n;
}

// The budget given (0: none) or, without one, the cores of the run's CPUs
// that the machine has free, shared with the other runs there are; the run
// is counted among them from now on (platform/free_cores.h). Reckoned once
// unless asked again: the budget the fonts were started with
// (prepare_print) is the run's, and the machine's load and cgroup files are
// read once.
unsigned budget_of_run(unsigned given, bool again = false) {
  set_thread_budget(0);  // the CPUs the process may run on
  if (given > 0) return join_runs(given, thread_budget());
  static unsigned reckoned = 0;
  if (reckoned == 0 || again) reckoned = join_runs(0, thread_budget());
  return reckoned;
}

// The cores the run's threads may keep busy: --threads, else ECH35_THREADS,
// else the cores of its CPUs that the machine has free, shared with the
// other runs. False when the budget is the machine's (none was given).
bool apply_threads(const PrintOptions& o) {
  if (o.threads) {
    if (*o.threads < 1 || *o.threads > static_cast<int>(kMaxThreads))
      fail(trf("--threads must be a number of cores from 1 to {}", kMaxThreads));
    set_thread_budget(budget_of_run(static_cast<unsigned>(*o.threads)));
    return true;
  }
  const std::optional<unsigned> n = environment_threads();
  if (!n)
    fail(trf("ECH35_THREADS must be a number of cores from 1 to {}, not \"{}\"; set it right or unset it",
             kMaxThreads, shown_text(std::getenv("ECH35_THREADS"))));
  set_thread_budget(budget_of_run(*n));
  return *n > 0;
}

// The terminal a person answers questions on: /dev/tty, when standard input
// is a terminal (a run fed from a file or a pipe has nobody to ask), so that
// the questions reach the person also when stderr goes to a file. Two
// streams of one descriptor: one to read, one to write.
class Questions {
 public:
  Questions() {
    if (!isatty(STDIN_FILENO)) return;
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    const int out = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // In the locale's character set, like stdout and stderr.
    in_ = fdopen_in_locale_charset(fd, "r");
    out_ = out >= 0 ? fdopen_in_locale_charset(out, "w") : nullptr;
    if (in_ == nullptr || out_ == nullptr) {
      if (in_ != nullptr) std::fclose(in_);
      else ::close(fd);
      if (out_ != nullptr) std::fclose(out_);
      else if (out >= 0) ::close(out);
      in_ = out_ = nullptr;
    }
  }
  ~Questions() {
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
  }
  Questions(const Questions&) = delete;
  Questions& operator=(const Questions&) = delete;
  bool there() const { return in_ != nullptr; }
  std::FILE* in() const { return in_; }
  std::FILE* out() const { return out_; }

 private:
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
};

// True when stderr is a terminal that moves its cursor (not TERM=dumb).
bool stderr_redraws() {
  if (!isatty(STDERR_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// The destination, when it names one (host/device_settings.h); anything else
// is a mistake found here, before the database is opened.
Destination check_destination(const std::string& dest, const std::string& where) {
  Status queue;
  const Destination d = destination_of(dest, &queue);
  if (d == Destination::Miscased)
    usage(trf("{} {}: the destination of a PDF file is Disco, with a capital D (its letter case counts); pass "
              "--dest Disco",
              where, shown_text(dest)));
  if (d != Destination::Nothing) return d;
  const std::string near = nearest_word(dest, {"Disco", "Archivo", "MetaFile", "Impresora"});
  usage(trf("{} {} is no destination (Disco, Archivo, MetaFile, Impresora) and no print queue of the print server "
            "({}){}; lpstat -e lists the queues",
            where, shown_text(dest), queue.message(), near.empty() ? "" : trf("; did you mean {}?", near)));
}

// The mistakes of the command line that can be told before any work: what is
// missing, what contradicts itself, a destination that names nothing. The
// request file has filled the globals; dialog_asks: the device dialog will
// ask on the terminal, where the destination and its file may still change.
void check_usage(const PrintOptions& o, bool dialog_asks) {
  const bool web = o.dialog == "web" || o.preview == "web";
  if (KRD.USUARIO.blank())
    usage(tr("no user: pass --user U, the user who prints (KRD:USUARIO in a request file); ech35 grants lists who "
             "may"));
  if (KRD.APLICACION.blank())
    usage(tr("no application: pass --app A, the application that asks (KRD:APLICACION in a request file); ech35 "
             "grants lists them"));
  if (o.preview_answer && !o.preview.empty())
    usage(trf("--preview-answer {} answers the preview instead of showing it, and --preview {} shows it; leave "
              "out one of the two",
              *o.preview_answer, o.preview));
  if (!web) {
    const char* option = o.no_browser ? "--no-browser" : !o.preview_url_file.empty() ? "--preview-url-file"
                         : o.preview_timeout                                       ? "--preview-timeout"
                                                                                   : nullptr;
    if (option != nullptr)
      usage(trf("{} is for the browser's page: add --preview web or --dialog web, or leave it out", option));
  }
  if (dialog_asks) return;
  const std::string where = o.dest ? "--dest" : tr("the request's KRD:DESTINO");
  const Destination d = check_destination(to_utf8(KRD.DESTINO.trimmed()), where);
  if (writes_files(d) && KRD.TMPFILE.blank())
    usage(trf("destination {} writes files named by --tmpfile, and none is given: pass --tmpfile {}",
              to_utf8(KRD.DESTINO.trimmed()), d == Destination::Disco ? "FILE.pdf" : tr("BASE")));
  const std::string queue = to_utf8(KRD.DESTINO.trimmed());
  if (d == Destination::Queue && !o.queue.empty() && o.queue != queue)
    usage(trf("--dest {} names the print queue {}, and --queue names {}; leave out one of the two", queue, queue,
              shown_text(o.queue)));
}

// The line that says what became of a run that printed nothing, or less
// than was asked; "" when everything asked for was printed.
std::string outcome_line(const Host& h, const PrintOptions& o, PreviewEnd end, bool preview_asks) {
  const size_t requested = static_cast<size_t>(GLO.QGCIG.Records());
  const size_t pages = h.outcome.invoices.pages();
  if (requested == 0)
    return tr("ech35: nothing printed: the request names no invoice; pass --invoice C (ech35 invoices lists them)");
  if (pages == 0)
    return trnf("ech35: nothing printed: the requested invoice has no page",
                "ech35: nothing printed: none of the {} requested invoices has a page", requested, requested);
  const bool exported =
      !h.outcome.files.empty() && destination_of(to_utf8(KRD.DESTINO.trimmed())) == Destination::MetaFile;
  std::string why;
  switch (end) {
    case PreviewEnd::Answered:
    case PreviewEnd::NotShown:
    case PreviewEnd::NotServed:  // its failure is a line of its own
      break;
    case PreviewEnd::Given:  // --preview-answer close asked for nothing printed
      if (!o.preview_answer && !preview_asks) {
        why = tr("no terminal to ask \"Print these pages?\" on, and the preview closes by default; pass "
                 "--preview-answer print to print");
      }
      break;
    case PreviewEnd::InputEnded: why = tr("the terminal's input ended before the preview was answered"); break;
    case PreviewEnd::TabClosed: why = tr("the preview's page in the browser was closed"); break;
    case PreviewEnd::TimedOut:
      why = trf("the preview's page in the browser had no answer within {} seconds (--preview-timeout)",
                o.preview_timeout.value_or(900));
      break;
  }
  if (why.empty() && end == PreviewEnd::Answered && !h.outcome.printed && h.outcome.problems.empty())
    why = tr("the preview was answered no");
  if (!why.empty())
    return trnf("ech35: nothing printed ({} page{}): {}", "ech35: nothing printed ({} pages{}): {}", pages, pages,
                exported ? tr(", exported") : "", why);
  // Printed, but not every invoice asked for.
  const size_t without = h.outcome.invoices.without_pages();
  if (without > 0 && h.outcome.printed)
    return trnf("ech35: printed {} page, of {} of the {} requested invoices",
                "ech35: printed {} pages, of {} of the {} requested invoices", pages, pages, requested - without,
                requested);
  return "";
}

// The database of the run, opened read-only and checked: a database the run
// cannot read is found here, before any dialog. *db_name: its name as shown.
std::unique_ptr<Database> open_run_database(const PrintOptions& o, std::string* db_name) {
  // A run only reads: the connection refuses any write, whatever the run sends.
  static constexpr const char* kServerReadOnly = "SET default_transaction_read_only = on";
  // A server is sent that and the schema's check in the round trip that
  // sets up the connection.
  FirstCalls first{{kServerReadOnly}, {}};
  for (const TableSchema& t : run_tables()) first.tables.push_back(t.name);
  auto db = open_db(o.db, false, {}, first);
  const Status ro = db->ExecuteScript(db->Kind() == "postgresql" ? kServerReadOnly : "PRAGMA query_only = ON");
  if (!ro.ok()) fail(trf("cannot make the database connection read-only: {}", ro.message()));
  const std::string db_words = o.db.empty() ? default_db_path() : o.db;
  *db_name = shown_db(db_words);
  if (const Status schema = check_run_schema(*db); !schema.ok())
    fail(trf("the database {} {}", *db_name, schema.message()) + init_db_hint(schema.message(), db_words));
  return db;
}

// Who answers the dialog and the preview: a person on the terminal, the
// browser's page, or the options.
struct Answers {
  const Questions& questions;
  bool dialog_asks = false;   // the device dialog asks a person (the browser's included)
  bool preview_asks = false;  // the preview asks on the terminal
};

// The host's services as the options ask for them, and what they hold on to
// for the run: the summary's pages, the browser's page, how the preview
// ended. Filled in place: the services point into it.
struct RunSetUp {
  ServiceOptions services;
  std::unique_ptr<SummaryPages> summary_pages;
  std::shared_ptr<WebSession> web;
  PreviewEnd preview_end = PreviewEnd::NotShown;
};

void set_up_run(const PrintOptions& o, const Answers& a, Host& h, RunSetUp* r) {
  ServiceOptions& so = r->services;
  so.dialog.answer = o.dialog == "cancel"    ? DialogAnswer::Cancel
                     : o.dialog == "give-up" ? DialogAnswer::GiveUp
                                             : DialogAnswer::Confirm;
  so.dialog.interactive = a.dialog_asks;
  so.dialog.in = a.questions.in();
  so.dialog.out = a.questions.out();
  so.windows.boxes = stderr_redraws() && !o.quiet;  // --quiet: no progress at all
  so.windows.ask_in = a.questions.in();
  so.windows.ask_out = a.questions.out();
  so.windows.quiet = o.quiet;
  so.report.keep_pages_dir = o.keep_pages;
  so.report.record_fields = !o.summary.empty();  // the values of every page are kept only for the summary
  // ... and written to the summary's temporary file as each page is printed.
  if (!o.summary.empty()) {
    r->summary_pages = std::make_unique<SummaryPages>(default_file_system(), o.summary);
    so.report.page_fields = [p = r->summary_pages.get()](const PageFields& page) {
      p->Add(page, GLO.QGCIG.CNSFCT.view());
    };
  }
  so.preview.answer = o.preview_answer == "print" ? PreviewAnswer::Print : PreviewAnswer::Close;
  so.preview.interactive = a.preview_asks;
  so.preview.in = a.questions.in();
  so.preview.out = a.questions.out();
  so.preview.end = &r->preview_end;
  so.queue = o.queue;
  so.dialog.queue_named = !o.queue.empty();
  // The dialog and the preview in the browser share one page.
  if (o.dialog == "web" || o.preview == "web") {
    WebOptions wo;
    wo.url_file = o.preview_url_file;
    wo.open_browser = !o.no_browser;
    wo.timeout_seconds = o.preview_timeout.value_or(900);
    wo.preview_follows = o.dialog == "web" && o.preview == "web";
    r->web = std::make_shared<WebSession>(wo);
    if (o.dialog == "web") so.dialog.web = r->web;
    if (o.preview == "web") so.preview.web = r->web;
  }
  // The list of the terminal's preview names each page's invoice.
  so.preview.describe = [&h](size_t page) {
    return page < h.outcome.invoices.pages() ? trf("invoice {}", to_utf8(rtrim(h.outcome.page_invoice(page))))
                                             : std::string();
  };
}

// The run's account on stderr after it: the failures, and unless --quiet the
// module's notices, why nothing or less was printed, a company without
// parameters of its own.
void tell_outcome(const PrintOptions& o, const Answers& a, const Host& h, const RunReport& report,
                  PreviewEnd preview_end, bool company_known) {
  // A line of the run's account, left out with --quiet; what came from
  // outside in it cannot reach the terminal as a control character. A
  // backslash is kept where the line quotes a shell word.
  const auto say = [&o](const std::string& line, bool keep_backslash = true) {
    if (!o.quiet) std::fprintf(stderr, "%s\n", printable(line, keep_backslash).c_str());
  };
  // The dialog was reached unless the permission check refused the run.
  if (!h.outcome.refused && !o.dialog && !a.dialog_asks)
    say(tr("ech35: no terminal to ask the device dialog on: confirmed, as it is by default (--dialog confirm)"));
  for (const auto& line : h.outcome.notices) say("ech35: " + line, false);
  for (const auto& line : report.failures) std::fprintf(stderr, "ech35: %s\n", line.c_str());
  if (report.end == RunEnd::Refused) {
    if (const auto& r = h.outcome.refused) {
      const std::string db_opt = o.db.empty() ? std::string() : " --db " + shell_word(o.db);
      say(trf("ech35: user {} may not run process {} of application {}; ech35 grant{} {} {} {} grants it",
              shell_word(r->user), r->process, shell_word(r->application), db_opt, shell_word(r->user),
              shell_word(r->application), r->process));
    } else if (KRD.PROCESO.blank()) {
      say(tr("ech35: the device dialog was given up; nothing was printed"));
    } else {
      say(tr("ech35: the device dialog was not confirmed (cancelled); nothing was printed"));
    }
    return;
  }
  if (!company_known) {
    const std::string c = to_utf8(GLO.CIAUSR.view());
    say(trf("ech35: warning: company {} has no parameters in the store, so its invoices print with the values for "
            "all companies and the defaults; ech35 param list --company {} shows them",
            c, shell_word(c)));
  }
  if (report.end == RunEnd::Delivered || report.failures.empty())
    if (const std::string line = outcome_line(h, o, preview_end, a.preview_asks); !line.empty()) say(line);
}

// The database a print command line names (--db, else the default), read
// before the line is parsed: a guess that decides only what starts loading
// first, never what is opened.
std::string named_database(int argc, const char* const* argv) {
  std::string db;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (arg.rfind("--db=", 0) == 0) {
      db = std::string(arg.substr(5));
    }
  }
  return db.empty() ? default_db_path() : db;
}

// Starts loading, on threads of their own, what a run on db needs first: the
// fonts, and the form's faces resolved, with a server's client library
// before them. The library is on the run's way (a request of 2,000
// invoices is read long before it is loaded, and nothing is read from the
// server without it), the fonts only once the database is open; loaded
// side by side, each takes longer (the process loads one library at a time).
// Once: a thread started while a library loads waits for it (the loader's
// lock), and so would its maker. environment_settled as prepare_fonts takes it.
void prepare_run(const std::string& db, bool environment_settled) {
  static std::once_flag once;
  std::call_once(once, [&db, environment_settled] {
    prepare_database(db, [environment_settled] { prepare_fonts(invoice_form_faces(), environment_settled); });
  });
}

int exit_status(RunEnd end) {
  switch (end) {
    case RunEnd::Delivered: return kExitOk;
    case RunEnd::Refused: return kExitRefused;
    case RunEnd::Undelivered: return kExitUndelivered;
  }
  return kExitError;
}

int run_print(const PrintOptions& o) {
  const bool budget_given = apply_threads(o);
  if (thread_budget() > 1) prepare_run(o.db.empty() ? default_db_path() : o.db, true);
  fill_request(o);
  const Questions questions;
  Answers answers{questions};
  // The browser's dialog asks as well, with the same checks.
  answers.dialog_asks = o.dialog == "web" || (!o.dialog && questions.there());
  answers.preview_asks = o.preview != "web" && !o.preview_answer && questions.there();
  check_usage(o, answers.dialog_asks);

  std::string db_name;
  const std::unique_ptr<Database> db = open_run_database(o, &db_name);
  Host& h = host();
  RunSetUp set_up;
  set_up_run(o, answers, h, &set_up);
  HostServices services(h, *db, set_up.services);
  // The run's files and the summary go in place together, after the run.
  FileBatch placement;
  h.placement = &placement;
  struct Unset {
    Host& h;
    ~Unset() { h.placement = nullptr; }
  } unset{h};
  const bool company_known = has_parameters(*db, GLO.CIAUSR.view());
  // The run's own threads start from here. Runs started in one burst have
  // counted each other by now (the first of them could not see the later
  // ones at its start), so a budget that is the machine's is counted again.
  if (!budget_given) set_thread_budget(budget_of_run(0, true));

  ECH35();

  // A run stopped before it wrote anything is the command's own error: no
  // summary either, so that nothing of the other run's is touched.
  if (!h.outcome.error.empty()) fail(h.outcome.error);
  // Permissions that could not be read are no refusal: the command's own
  // error, and so no summary either (the run did nothing).
  if (const std::string permission_error = services.operators().Error(); !permission_error.empty())
    fail(trf("cannot read the permissions in the database {}: {}", db_name, permission_error));
  // A page that could not be shown answered nothing: what it stood for was not done.
  if (set_up.web && !set_up.web->Failure().empty()) h.outcome.problems.push_back(set_up.web->Failure());
  const RunReport report =
      report_run(h, services.data(), default_file_system(), o.summary, set_up.summary_pages.get());
  tell_outcome(o, answers, h, report, set_up.preview_end, company_known);
  return exit_status(report.end);
}

}  // namespace

void prepare_print(int argc, const char* const* argv, bool environment_settled) {
  if (argc < 2 || std::string_view(argv[1]) != "print") return;
  for (int i = 2; i < argc; ++i)
    if (std::string_view(argv[i]).rfind("--threads", 0) == 0) return;  // the command line's own budget
  const std::optional<unsigned> given = environment_threads();
  if (!given) return;  // run_print tells why
  const unsigned n = budget_of_run(*given);  // run_print sets the budget, from the options
  const std::string db = named_database(argc, argv);
  // libpq brings libraries that read the environment as they load (GnuTLS,
  // through OpenLDAP): it waits for the settled environment. The fonts'
  // thread waits by itself (prepare_fonts).
  if (!environment_settled && !is_sqlite_name(db)) return;
  if (n > 1) prepare_run(db, environment_settled);
}

void add_print_command(CLI::App& app, int* status) {
  auto o = std::make_shared<PrintOptions>();
  CLI::App* cmd = app.add_subcommand("print", tr("print invoices: fill the request and call ECH35"));
  add_db_option(cmd, &o->db);
  cmd->add_option("--request", o->request, tr("request file (JSON; its keys are the globals' names)"));
  cmd->add_option("--invoice", o->invoices, tr("an invoice consecutive to print (repeatable, in order)"));
  cmd->add_option("--company", o->company, tr("GLO:CIAUSR, the company [default: the request's, else none]"));
  cmd->add_option("--user", o->user, tr("KRD:USUARIO and GLO:USUARIO, the user [default: the request's]"));
  cmd->add_option("--app", o->app, tr("KRD:APLICACION, the application asking [default: the request's]"));
  cmd->add_option("--app-type", o->app_type,
                  tr("GLO:TP_APLICACION: 1 for the concept-variable rules [default: the request's, else the "
                     "standard rules]"));
  cmd->add_option("--dest", o->dest,
                  tr("KRD:DESTINO: Disco (a PDF file), Archivo, MetaFile (page images), Impresora or the name of "
                     "a print queue (the print queue) [default: the request's, else the print queue]"));
  cmd->add_option("--tmpfile", o->tmpfile, tr("KRD:TMPFILE, the base name of the output files"));
  cmd->add_option("--copies", o->copies, tr("KRD:NCOPIAS, the number of copies [default: the request's, else 1]"));
  cmd->add_option("--printer", o->printer, tr("KRD:GENPRINT, the printer of destination Disco"));
  cmd->add_option("--queue", o->queue,
                  tr("the print queue (CUPS destination) that a printer destination sends to [default: the print "
                     "system's default, $PRINTER or lpoptions -d]"));
  cmd->add_flag("--landscape", o->landscape, tr("KRD:LANDSCAPE: print in landscape"));
  cmd->add_option("--font", o->font, tr("one font for every control: FACE,SIZE,COLOR,STYLE (style 700: bold)"));
  cmd->add_option("--dialog", o->dialog,
                  tr("the device dialog's answer; web: ask in the browser [default: asked on a terminal, else "
                     "confirm]"))
      ->check(CLI::IsMember({"confirm", "cancel", "give-up", "web"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  cmd->add_option("--preview", o->preview,
                  tr("where the preview is shown: web (the browser) or terminal [default: the terminal when there "
                     "is one]"))
      ->check(CLI::IsMember({"web", "terminal"}));
  cmd->add_option("--preview-answer", o->preview_answer,
                  tr("the preview's answer [default: asked on a terminal, else close]"))
      ->check(CLI::IsMember({"print", "close"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  cmd->add_option("--preview-url-file", o->preview_url_file, tr("write the browser page's URL into this file"));
  cmd->add_flag("--no-browser", o->no_browser, tr("do not open the browser page (only tell its URL)"));
  cmd->add_option("--preview-timeout", o->preview_timeout,
                  tr("seconds the browser page waits for an answer; then it counts as closed [default: 900]"))
      ->check(CLI::Range(1, 86400 * 365));
  cmd->add_option("--summary", o->summary, tr("write the outcome as JSON to this file"));
  cmd->add_option("--threads", o->threads,
                  tr("the cores the run's threads may keep busy [default: $ECH35_THREADS, else the CPUs the "
                     "process may run on that the machine has free, shared with the other runs]"));
  cmd->add_option("--keep-pages", o->keep_pages,
                  tr("keep the page images (WMF) in this folder [default: removed when the run ends]"));
  cmd->add_flag("--quiet", o->quiet,
                tr("say nothing on stderr but failures and errors: no progress, no answers taken by default, no "
                   "account of what was not printed"));
  cmd->callback([o, status] { *status = run_print(*o); });
}

}  // namespace ech35::app
