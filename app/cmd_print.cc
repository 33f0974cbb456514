// ech35 print: the host's stand-in. It fills the request from a request file
// and the options, installs the host's services on this thread, calls ECH35
// and reports the outcome.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "app/commands.h"
#include "host/request.h"
#include "base/cp1252.h"
#include "base/i18n.h"
#include "host/clock.h"
#include "host/datamodule.h"
#include "host/globals.h"
#include "host/host.h"
#include "host/operator_library.h"
#include "host/run_report.h"
#include "host/services.h"
#include "host/utility.h"
#include "platform/file_system.h"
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
  std::string dialog = "confirm";
  std::string preview_answer = "close";
  std::string preview;  // "web", "terminal", or "" for the terminal
  std::string preview_url_file;
  bool no_browser = false;
  int preview_timeout = 900;
  std::string summary;
  std::string keep_pages;
};

[[noreturn]] void fail(const std::string& m) { throw CommandError{m}; }

// An option's text for a global, refused when the global cannot hold it
// whole (see app/request.h); value in UTF-8, the result in Windows-1252.
template <typename Global>
std::string fitting(const std::string& value, const Global&, const std::string& what) {
  size_t capacity;
  if constexpr (requires { Global::kCapacity; })
    capacity = Global::kCapacity;
  else
    capacity = Global::kLength;
  if (const std::string p = text_problem(value, capacity); !p.empty()) fail(trf("{} {}: {}", what, p, shown_text(value)));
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
  if (parts.size() != 4 || parts[0].empty()) fail(tr("--font wants FACE,SIZE,COLOR,STYLE, for example Arial,9,0,700"));
  int32_t nums[3];
  for (int i = 0; i < 3; ++i) {
    try {
      size_t used = 0;
      nums[i] = std::stoi(parts[static_cast<size_t>(i + 1)], &used, 0);
      if (used != parts[static_cast<size_t>(i + 1)].size()) throw std::invalid_argument("x");
    } catch (...) {
      fail(trf("--font: '{}' is not a number", parts[static_cast<size_t>(i + 1)]));
    }
  }
  if (nums[0] < 1 || nums[0] > 200) fail(tr("--font: the size must be between 1 and 200 points"));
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
    if (*o.copies < 1 || *o.copies > 999) fail(tr("--copies must be between 1 and 999"));
    KRD.NCOPIAS = static_cast<int16_t>(*o.copies);
  }
  if (o.landscape) KRD.LANDSCAPE = 1;
  if (o.font) apply_font(*o.font);
}

// A database name fit for a message: the password of an address left out.
std::string shown_db(const std::string& db) {
  const size_t scheme = db.find("://");
  const size_t at = db.find('@');
  if (scheme == std::string::npos || at == std::string::npos || at < scheme) return db;
  const size_t colon = db.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return db;
  return db.substr(0, colon) + db.substr(at);
}

// True when the parameter store holds a value for the company, or the run
// names no company (it reads the values for all companies then).
bool has_parameters(Database& db, std::string_view company) {
  const std::string c = to_utf8(rtrim(company));
  if (c.empty()) return true;
  auto cur = db.Query("SELECT 1 FROM VSV WHERE CIA = ?", {c});
  return cur->Next() || !cur->LastError().ok();
}

int run_print(const PrintOptions& o) {
  DialogAnswer answer = DialogAnswer::Confirm;
  if (o.dialog == "cancel") answer = DialogAnswer::Cancel;
  else if (o.dialog == "give-up") answer = DialogAnswer::GiveUp;

  fill_request(o);
  auto db = open_db(o.db);
  // A run only reads: the connection refuses any write, whatever the run sends.
  const Status ro = db->ExecuteScript(db->Kind() == "postgresql" ? "SET default_transaction_read_only = on"
                                                                    : "PRAGMA query_only = ON");
  if (!ro.ok()) fail(trf("cannot make the database connection read-only: {}", ro.message()));
  // A database the run cannot read is found here, before any dialog.
  const std::string db_name = shown_db(o.db.empty() ? default_db_path() : o.db);
  if (const Status schema = check_run_schema(*db); !schema.ok())
    fail(trf("the database {} {}", db_name, schema.message()));

  const bool terminal = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  ServiceOptions so;
  so.dialog.answer = answer;
  so.dialog.interactive = terminal && o.dialog == "confirm";
  so.terminal = terminal;
  so.report.keep_pages_dir = o.keep_pages;
  so.report.record_fields = !o.summary.empty();  // the values of every page are kept only for the summary
  // ... and written to the summary's temporary file as each page is printed.
  std::unique_ptr<SummaryPages> summary_pages;
  if (!o.summary.empty()) {
    summary_pages = std::make_unique<SummaryPages>(default_file_system(), o.summary);
    so.report.page_fields = [p = summary_pages.get()](const PageFields& page) {
      p->Add(page, GLO.QGCIG.CNSFCT.view());
    };
  }
  so.preview.answer = o.preview_answer == "print" ? PreviewAnswer::Print : PreviewAnswer::Close;
  so.preview.interactive = terminal;
  so.queue = o.queue;
  // The dialog and the preview in the browser share one page.
  std::shared_ptr<WebSession> web;
  if (o.dialog == "web" || o.preview == "web") {
    WebOptions wo;
    wo.url_file = o.preview_url_file;
    wo.open_browser = !o.no_browser;
    wo.timeout_seconds = o.preview_timeout;
    wo.preview_follows = o.dialog == "web" && o.preview == "web";
    web = std::make_shared<WebSession>(wo);
    if (o.dialog == "web") so.dialog.web = web;
    if (o.preview == "web") so.preview.web = web;
  }
  Host& h = host();
  HostServices services(h, *db, so);

  const bool company_known = has_parameters(*db, GLO.CIAUSR.view());

  ECH35();

  // A run stopped before it wrote anything is the command's own error: no
  // summary either, so that nothing of the other run's is touched.
  if (!h.outcome.error.empty()) fail(h.outcome.error);
  // Permissions that could not be read are no refusal: the command's error,
  // told in the summary too.
  const std::string permission_error = services.operators().Error();
  if (!permission_error.empty())
    h.outcome.problems.push_back(trf("cannot read the permissions in the database {}: {}", db_name, permission_error));
  // A page that could not be shown answered nothing: what it stood for was not done.
  if (web && !web->Failure().empty()) h.outcome.problems.push_back(web->Failure());
  const RunReport report = report_run(h, services.data(), default_file_system(), o.summary, summary_pages.get());
  if (!permission_error.empty()) fail(h.outcome.problems.back());
  for (const auto& line : h.outcome.notices) std::fprintf(stderr, "ech35: %s\n", line.c_str());
  for (const auto& line : report.failures) std::fprintf(stderr, "ech35: %s\n", line.c_str());
  if (report.end == RunEnd::Refused) {
    if (const auto& r = h.outcome.refused) {
      const std::string db_words = o.db.empty() ? std::string() : " --db " + shell_word(o.db);
      std::fprintf(stderr, "%s\n",
                   trf("ech35: user {} may not run process {} of application {}; "
                       "ech35 grant{} {} {} {} grants it",
                       shell_word(r->user), r->process, shell_word(r->application), db_words, shell_word(r->user),
                       shell_word(r->application), r->process)
                       .c_str());
    } else {
      std::fprintf(stderr, "%s\n", tr("ech35: the device dialog was not confirmed; nothing was printed"));
    }
  } else if (!company_known) {
    const std::string c = to_utf8(GLO.CIAUSR.view());
    std::fprintf(stderr, "%s\n",
                 trf("ech35: warning: company {} has no parameters in the store, so its invoices print with the "
                     "values for all companies and the defaults; ech35 param list --company {} shows them",
                     c, shell_word(c))
                     .c_str());
  }
  switch (report.end) {
    case RunEnd::Delivered: return kExitOk;
    case RunEnd::Refused: return kExitRefused;
    case RunEnd::Undelivered: return kExitUndelivered;
  }
  return kExitError;
}

}  // namespace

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
                  tr("KRD:DESTINO: Disco (a PDF file), Archivo, MetaFile (page images) or anything else (the "
                     "print queue) [default: the request's, else the print queue]"));
  cmd->add_option("--tmpfile", o->tmpfile, tr("KRD:TMPFILE, the base name of the output files"));
  cmd->add_option("--copies", o->copies, tr("KRD:NCOPIAS, the number of copies [default: the request's, else 1]"));
  cmd->add_option("--printer", o->printer, tr("KRD:GENPRINT, the printer of destination Disco"));
  cmd->add_option("--queue", o->queue,
                  tr("the print queue (CUPS destination) that a printer destination sends to [default: the print "
                     "system's default, $PRINTER or lpoptions -d]"));
  cmd->add_flag("--landscape", o->landscape, tr("KRD:LANDSCAPE: print in landscape"));
  cmd->add_option("--font", o->font, tr("one font for every control: FACE,SIZE,COLOR,STYLE (style 700: bold)"));
  cmd->add_option("--dialog", o->dialog,
                  tr("the device dialog's answer without a terminal; web: ask in the browser"))
      ->check(CLI::IsMember({"confirm", "cancel", "give-up", "web"}))
      ->capture_default_str();
  cmd->add_option("--preview", o->preview,
                  tr("where the preview is shown: web (the browser) or terminal [default: the terminal when there "
                     "is one]"))
      ->check(CLI::IsMember({"web", "terminal"}));
  cmd->add_option("--preview-answer", o->preview_answer, tr("the preview's answer without a terminal"))
      ->check(CLI::IsMember({"print", "close"}))
      ->capture_default_str();
  cmd->add_option("--preview-url-file", o->preview_url_file, tr("write the browser page's URL into this file"));
  cmd->add_flag("--no-browser", o->no_browser, tr("do not open the browser page (only tell its URL)"));
  cmd->add_option("--preview-timeout", o->preview_timeout,
                  tr("seconds the browser page waits for an answer; then it counts as closed"))
      ->check(CLI::Range(1, 86400 * 365))
      ->capture_default_str();
  cmd->add_option("--summary", o->summary, tr("write the outcome as JSON to this file"));
  cmd->add_option("--keep-pages", o->keep_pages,
                  tr("keep the page images (WMF) in this folder [default: removed when the run ends]"));
  cmd->callback([o, status] { *status = run_print(*o); });
}

}  // namespace ech35::app
