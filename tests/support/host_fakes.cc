/*
 * Fakes of the host's services that write each call into a shared log and then forward it or give
 * a preset answer. FakeServices owns the log, the records and most of the fakes, and install
 * points a Host at them, so it must outlive the Host's use of them. TestHost adds the real data
 * module, behind a recorder, and the real utility library, and clears the host again at its end.
 * Reports and previews are made on demand by the run, so what they record is kept in ReportLog and
 * PreviewLog, which stay after them.
 */
#include "support/host_fakes.h"

#include <algorithm>

#include "base/decimal.h"
#include "host/globals.h"
#include "host/utility/fnsqlfmt.h"

namespace ech35::testing {

Log only(const Log& log, std::string_view prefix) {
  Log out;
  for (const auto& l : log)
    if (l.starts_with(prefix)) out.push_back(l);
  return out;
}

bool has(const Log& log, std::string_view line) { return std::find(log.begin(), log.end(), line) != log.end(); }

// Compares whole lines, so trailing blanks matter: "message Tercero No Encontrado " is found only
// with its last blank.
size_t count(const Log& log, std::string_view line) {
  return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

uint8_t RecordingDataModule::RelateOpen(Table t, uint8_t m) {
  // Logged before the call is forwarded, so the line is there even when the open fails. The mode m
  // is not part of it.
  log_.push_back(std::string("open ") + table_name(t));
  return target().RelateOpen(t, m);
}

uint8_t RecordingDataModule::RelateClose(Table t, uint8_t m) {
  log_.push_back(std::string("close ") + table_name(t));
  return target().RelateClose(t, m);
}

uint8_t RecordingDataModule::UseFile(Table t, uint8_t k) {
  log_.push_back(std::string("use ") + table_name(t) + " " + std::to_string(k));
  return target().UseFile(t, k);
}

void RecordingDataModule::SetSQL(Table t, std::string_view sql) {
  log_.push_back("sql " + std::string(table_name(t)) + " " + std::string(sql));
  target().SetSQL(t, sql);
}

namespace {

// Keeps an argument left out apart from an empty one, and owns the text, since a view need not
// outlive the call.
std::optional<std::string> copy(OptText t) { return t ? std::optional<std::string>(std::string(*t)) : std::nullopt; }

}  // namespace

std::string RecordingUtility::LEERVSV(std::string_view name, uint8_t flag, OptText description, OptText type,
                                      OptText deflt, OptText opt6, OptText opt7) {
  calls.push_back("LEERVSV(" + std::string(name) + "," + std::to_string(flag) + ")");
  leervsv.push_back({std::string(name), flag, copy(description), copy(type), copy(deflt), copy(opt6), copy(opt7)});
  // A value set in params wins over the caller's default, even an empty one; with neither the
  // answer is "".
  if (auto it = params.find(std::string(name)); it != params.end()) return it->second;
  return deflt ? std::string(*deflt) : std::string();
}

std::string RecordingUtility::FNSQLFMT(std::string_view text) {
  calls.push_back("FNSQLFMT(" + std::string(text) + ")");
  return fnsqlfmt(text);
}

std::string RecordingUtility::MONTOESC(double amount, OptText opt) {
  // The log tells whether opt was passed, not what it held.
  calls.push_back("MONTOESC(" + decimal_plain(amount) + (opt ? ",text" : "") + ")");
  return "WORDS(" + decimal_plain(amount) + ")   ";
}

std::string RecordingUtility::VARCPTVGEN(std::string_view variable, std::string_view concepto,
                                         std::string_view clave, uint8_t flag) {
  calls.push_back("VARCPTVGEN(" + std::string(variable) + "," + std::string(concepto) + "," + std::string(clave) +
                  "," + std::to_string(flag) + ")");
  // Both parts of the key lose their trailing blanks before the search, so entries in variables
  // must be keyed without them: "X  " is looked up as "X".
  auto it = variables.find({std::string(rtrim(concepto)), std::string(rtrim(clave))});
  return it == variables.end() ? std::string() : it->second;
}

uint8_t ScriptedOperators::O_VERIFI(std::string_view p, std::string_view a, std::string_view u) {
  log_.push_back("verify " + std::string(p) + "|" + std::string(a) + "|" + std::string(u));
  return permit;
}

void ScriptedOperators::O_GETDEV() {
  log_.push_back("dialog " + std::string(KRD.PROCESO.trimmed()));
  // Confirm and Cancel write through host, which install must have set. GiveUp empties KRD.PROCESO
  // instead and leaves GLOBALRESPONSE as it was.
  switch (answer) {
    case DialogAnswer::Confirm:
      host->GLOBALRESPONSE = 1;
      break;
    case DialogAnswer::Cancel:
      host->GLOBALRESPONSE = 0;
      break;
    case DialogAnswer::GiveUp:
      KRD.PROCESO = "";
      break;
  }
}

namespace {

class RecordingWindow final : public Window {
 public:
  explicit RecordingWindow(Log& log) : log_(log) {}
  // Logged so that a test can see when the run drops the window, in order with the other services'
  // lines.
  ~RecordingWindow() override { log_.push_back("window destroyed"); }
  void Open() override { log_.push_back("window open"); }
  void SetTitle(std::string_view t) override { log_.push_back("title " + std::string(t)); }
  void SetText(std::string_view c, std::string_view t) override {
    log_.push_back("text " + std::string(c) + "=" + std::string(t));
  }
  void SetValue(std::string_view c, int v) override { log_.push_back("value " + std::string(c) + "=" + std::to_string(v)); }
  void ProcessEvents() override { log_.push_back("events"); }

 private:
  Log& log_;
};

}  // namespace

std::unique_ptr<Window> RecordingWindowSystem::CreateWindow(const WindowDef& def) {
  log_.push_back("window created " + def.name);
  return std::make_unique<RecordingWindow>(log_);
}

void RecordingWindowSystem::Message(std::string_view text, std::string_view caption, MessageIcon icon) {
  log_.push_back("message " + std::string(text));
  messages.push_back({std::string(text), std::string(caption), icon});
}

void RecordingReport::Open() {
  ++report_.opens;
  log_.push_back("report open");
}

void RecordingReport::PrintDetail() {
  log_.push_back("print detail");
  // The bound values are read and formatted now, so later changes to the bound variables do not
  // alter a page already printed. Controls without a binding are left out.
  PageFields p;
  for (const auto& b : def_.bands)
    for (const auto& c : b.controls)
      if (c.bind) p.fields.emplace_back(c.name, format_value(c, c.bind()));
  pages_.push_back(std::move(p));
  // Called after the page is stored, so the callback finds it as the last of Pages().
  if (on_print) on_print(*this);
}

void RecordingReport::SetImage(std::string_view control, std::string_view file) {
  log_.push_back("image " + std::string(control) + "=" + std::string(file));
  images_[std::string(control)] = std::string(file);
}

void RecordingReport::SetControlFont(int control, std::string_view face, int points, int color, int style) {
  // The color is missing from the log line; it is kept only in report_.fonts.
  log_.push_back("font " + std::to_string(control) + " " + std::string(face) + " " + std::to_string(points) + " " +
                 std::to_string(style));
  report_.fonts.push_back({control, std::string(face), points, color, style});
}

void RecordingReport::SetLandscape(bool on) {
  log_.push_back(on ? "landscape" : "portrait");
  report_.landscape.push_back(on);
}

void RecordingReport::DeliverTo(PreviewQueue* queue) {
  log_.push_back("deliver");
  report_.delivered_to = queue;
}

void RecordingReport::EndPage() {
  log_.push_back("end page");
  ++report_.end_pages;
  // Without a queue the page files stay in deliver_ for a later EndPage; the call is counted
  // either way.
  if (report_.delivered_to == nullptr) return;
  for (const auto& p : deliver_) report_.delivered_to->emplace_back(p);
  // Emptied so that the files are delivered once: with two files, the first EndPage with a queue
  // adds 2 entries and the next adds none.
  deliver_.clear();
}

void RecordingReport::PrintOnClose(PrintJob* job) {
  log_.push_back("print on close");
  report_.print_on_close = job;
}

void RecordingReport::Close() {
  log_.push_back("report close");
  ++report_.closes;
  // Printing needs both a job and a queue; otherwise Close only logs and counts.
  if (report_.print_on_close == nullptr || report_.delivered_to == nullptr) return;
  // The names are added to the shared record, so pages of an earlier report that was printed stay
  // in it and go to the job again.
  for (const auto& p : *report_.delivered_to) report_.printed.emplace_back(p.trimmed());
  report_.print_status = report_.print_on_close->Print(report_.printed);
}

void ScriptedPreview::Init(PreviewQueue& queue) {
  log_.push_back("preview init " + std::to_string(queue.size()));
  ++preview_.inits;
  // Keeps the queue of the latest Init only, while inits goes on counting.
  preview_.queue.clear();
  for (const auto& e : queue) preview_.queue.emplace_back(e.trimmed());
}

uint8_t ScriptedPreview::Display(int zoom, int first, int across, int down) {
  log_.push_back("preview show");
  preview_.displays.push_back({zoom, first, across, down});
  // Runs before the answer is returned, so a test can look at the state while the preview is up.
  // answer_ was fixed when the preview was made.
  if (on_display_) on_display_();
  return answer_;
}

void ScriptedPreview::Kill() {
  log_.push_back("preview finish");
  ++preview_.kills;
}

void FakeServices::install(Host& h) {
  operators.host = &h;
  h.operators = &operators;
  h.windows = &windows;
  h.print_job = &job;
  h.clock = &clock;
  // Both factories capture this and read controls, pages, preview_answer and on_display when
  // called, so a test may change them after install for the next report or preview. Each report
  // gets its own copy of pages.
  h.make_report = [this](const ReportDefinition& d) {
    return std::make_unique<RecordingReport>(d, report, log, controls, pages);
  };
  h.make_preview = [this] { return std::make_unique<ScriptedPreview>(preview, log, preview_answer, on_display); };
}

TestHost::TestHost(Database& db) : h(host()) {
  reset_process_globals();
  // The host is cleared before install, since clearing it afterwards would drop the services just
  // set.
  h = Host{};
  install(h);
  inner = make_sql_data_module(db, h.records);
  // Wraps inner, which is declared before data in the struct and so is destroyed after it.
  data = std::make_unique<RecordingDataModule>(*inner, log);
  utility = make_utility_library(db);
  h.data = data.get();
  h.utility = utility.get();
}

TestHost::~TestHost() {
  // The destructor body runs before the members go, so the host lets go of its pointers to them
  // while they still exist.
  h = Host{};
  reset_process_globals();
}

}  // namespace ech35::testing
