// The fakes of the host's services shared by the tests: a data module
// wrapper, utility and operator libraries with set answers, and a window
// system, report, preview and print job that record what they are told. The recorders write every call as a line into one log, so that a test
// can see the order of things across the services; the report, the preview
// and the print job also keep what they were given for closer checks.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/datamodule.h"
#include "host/db/database.h"
#include "host/host.h"
#include "host/operator_library.h"
#include "host/utility.h"
#include "preview/preview.h"
#include "report/print_job.h"
#include "report/report.h"
#include "preview/window.h"
#include "support/wrappers.h"

namespace ech35::testing {

// The consecutive of every page's invoice, in page order.
inline std::vector<std::string> page_invoices(const RunOutcome& o) {
  std::vector<std::string> out;
  for (size_t p = 0; p < o.invoices.pages(); ++p) out.push_back(o.page_invoice(p));
  return out;
}

using Log = std::vector<std::string>;

// Looks into a log: the lines that start with prefix, whether a line is
// there, how many times.
Log only(const Log& log, std::string_view prefix);
bool has(const Log& log, std::string_view line);
size_t count(const Log& log, std::string_view line);

// Forwards every call to another data module and logs the table managers'
// opens and closes and the statements ("open FCT", "use PRO 2", "close FCT",
// "sql FCT SELECT ...").
class RecordingDataModule final : public DataModuleWrapper {
 public:
  RecordingDataModule(DataModule& inner, Log& log) : DataModuleWrapper(inner), log_(log) {}
  uint8_t RelateOpen(Table t, uint8_t m) override;
  uint8_t RelateClose(Table t, uint8_t m) override;
  uint8_t UseFile(Table t, uint8_t k) override;
  void SetSQL(Table t, std::string_view sql) override;

 private:
  Log& log_;
};

// One call of LEERVSV as the callee saw it (Windows-1252 texts).
struct LeervsvCall {
  std::string name;
  int flag = 0;
  std::optional<std::string> description, type, deflt, opt6, opt7;
};

// Parameters from params (else the default passed), SQL literals as the real
// library makes them, the words as "WORDS(<amount>)" followed by blanks,
// concept variables from variables keyed by (concept, key) with trailing
// blanks removed. Every call is logged in calls ("LEERVSV(Fct:Web,1)"), and
// every LEERVSV call in full in leervsv.
class RecordingUtility final : public UtilityLibrary {
 public:
  std::map<std::string, std::string> params;
  std::map<std::pair<std::string, std::string>, std::string> variables;
  Log calls;
  std::vector<LeervsvCall> leervsv;

  std::string LEERVSV(std::string_view name, uint8_t flag, OptText description, OptText type, OptText deflt,
                      OptText opt6, OptText opt7) override;
  std::string FNSQLFMT(std::string_view text) override;
  std::string MONTOESC(double amount, OptText opt) override;
  std::string VARCPTVGEN(std::string_view variable, std::string_view concepto, std::string_view clave,
                         uint8_t flag) override;
};

// Permission as permit says, the device dialog ending as answer says (on
// host). Logs "verify ECH35|FACTURACION |ana" and "dialog ECH35".
class ScriptedOperators final : public OperatorLibrary {
 public:
  explicit ScriptedOperators(Log& log) : log_(log) {}
  Host* host = nullptr;
  uint8_t permit = 1;
  DialogAnswer answer = DialogAnswer::Confirm;
  uint8_t O_VERIFI(std::string_view p, std::string_view a, std::string_view u) override;
  void O_GETDEV() override;

 private:
  Log& log_;
};

struct ShownMessage {
  std::string text, caption;
  MessageIcon icon;
};

// Logs every call to its windows: "window created P1$PROGRESSWINDOW",
// "window open", "title Generando   Reporte", "text ?PROGRESS:PCTTEXT=0% Proceso",
// "value ?PROGRESS:THERMOMETER=0", "events", "window destroyed"; and the
// message boxes, "message Tercero No Encontrado ", also kept in messages.
class RecordingWindowSystem final : public WindowSystem {
 public:
  explicit RecordingWindowSystem(Log& log) : log_(log) {}
  std::unique_ptr<Window> CreateWindow(const WindowDef& def) override;
  void Message(std::string_view text, std::string_view caption, MessageIcon icon) override;
  std::vector<ShownMessage> messages;

 private:
  Log& log_;
};

// What the run asked of its reports (the run makes and drops them; this stays).
struct ReportLog {
  struct Font {
    int control;
    std::string face;
    int points, color, style;
  };
  int opens = 0, closes = 0, end_pages = 0;
  std::vector<Font> fonts;
  std::vector<bool> landscape;
  PreviewQueue* delivered_to = nullptr;
  PrintJob* print_on_close = nullptr;
  std::vector<std::string> printed;  // the pages handed to the job at Close
  Status print_status;
};

// Records into report and logs every call ("report open", "print detail",
// "image ?LOGO=f", "font 1 Arial 9 0", "landscape", "deliver", "end page",
// "print on close", "report close"). Keeps the bound values of every printed
// page and the images set so far; delivers the page files given into the
// queue at EndPage, and at Close sends the queue to the print job when asked,
// as the engine does.
class RecordingReport final : public Report {
 public:
  RecordingReport(const ReportDefinition& def, ReportLog& report, Log& log, int controls = 0,
                  std::vector<std::string> deliver = {})
      : def_(def), report_(report), log_(log), controls_(controls), deliver_(std::move(deliver)) {}
  std::function<void(const RecordingReport&)> on_print;  // after each PrintDetail
  const std::map<std::string, std::string>& images() const { return images_; }

  void Open() override;
  void PrintDetail() override;
  void SetImage(std::string_view control, std::string_view file) override;
  int ControlCount() const override { return controls_; }
  void SetControlFont(int control, std::string_view face, int points, int color, int style) override;
  void SetLandscape(bool on) override;
  void DeliverTo(PreviewQueue* queue) override;
  void EndPage() override;
  void PrintOnClose(PrintJob* job) override;
  void Close() override;
  const std::vector<PageFields>& Pages() const override { return pages_; }

 private:
  ReportDefinition def_;
  ReportLog& report_;
  Log& log_;
  int controls_;
  std::vector<std::string> deliver_;
  std::map<std::string, std::string> images_;
  std::vector<PageFields> pages_;
};

// What the run asked of its previews.
struct PreviewLog {
  int inits = 0, kills = 0;
  std::vector<std::string> queue;  // as given to Init, trimmed
  std::vector<std::pair<int, int>> options;
  std::vector<std::vector<int>> displays;  // zoom, first page, across, down
};

// Answers with answer, calling on_display while it is shown. Records into
// preview and logs "preview init 2", "preview show", "preview finish".
class ScriptedPreview final : public PrintPreviewClass {
 public:
  ScriptedPreview(PreviewLog& preview, Log& log, uint8_t answer, std::function<void()> on_display)
      : preview_(preview), log_(log), answer_(answer), on_display_(std::move(on_display)) {}
  void Init(PreviewQueue& queue) override;
  void SetOption(int option, uint8_t value) override { preview_.options.emplace_back(option, value); }
  uint8_t Display(int zoom, int first, int across, int down) override;
  void Kill() override;

 private:
  PreviewLog& preview_;
  Log& log_;
  uint8_t answer_;
  std::function<void()> on_display_;
};

// Records every print with the job's settings at that moment.
class RecordingPrintJob final : public PrintJob {
 public:
  struct Printed {
    std::vector<std::string> pages;
    std::string printer;
    bool to_file;
    std::string file;
    int copies;
  };
  std::vector<Printed> prints;
  Status answer;  // what Print returns
  Status Print(const PreviewQueue& pages) override {
    prints.push_back({pages.names(), printer_name, print_to_file, file_name, copies});
    return answer;
  }
};

class FixedClock final : public Clock {
 public:
  int32_t Today() override { return 82000; }
  int32_t Now() override { return 4320001; }
};

// The recorders above, for a host: operators, windows, print job, clock, and
// its reports and previews. The data module and the utility library are the
// caller's to set.
struct FakeServices {
  FakeServices() = default;
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;
  void install(Host& h);

  // What the next reports and previews do.
  int controls = 3;
  std::vector<std::string> pages;  // page files the report delivers
  uint8_t preview_answer = 0;
  std::function<void()> on_display;  // while the preview is shown

  Log log;
  ReportLog report;
  PreviewLog preview;
  RecordingPrintJob job;
  RecordingWindowSystem windows{log};
  ScriptedOperators operators{log};
  FixedClock clock;
};

// A host on this thread over db, with the services faked but the data module
// (the real one over db, wrapped in a recorder) and the utility library (the
// real one over db). Restores a clean host when it goes.
struct TestHost : FakeServices {
  explicit TestHost(Database& db);
  ~TestHost();
  Host& h;
  std::unique_ptr<DataModule> inner;
  std::unique_ptr<RecordingDataModule> data;
  std::unique_ptr<UtilityLibrary> utility;
};

}  // namespace ech35::testing
