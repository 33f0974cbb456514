// Fakes for the tests of the output side: a report that records what the run
// asks of it and delivers prepared page files, a preview with a set answer, a
// print job that records its prints, a window system that records every call,
// the service libraries, and a host that puts them together.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/db/database.h"
#include "host/datamodule.h"
#include "host/host.h"
#include "host/operator_library.h"
#include "host/utility.h"
#include "platform/files.h"
#include "platform/preview.h"
#include "platform/print_job.h"
#include "platform/report.h"
#include "platform/window.h"

namespace ech35::testing::output {

// A fresh folder under the temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);  // "" when missing
std::vector<std::string> read_lines(const std::string& path);  // CR LF or LF line ends

// A terminal made of two memory streams: what is written to out, and a fixed
// input.
class MemoryTerminal {
 public:
  explicit MemoryTerminal(const std::string& input = "");
  ~MemoryTerminal();
  MemoryTerminal(const MemoryTerminal&) = delete;
  MemoryTerminal& operator=(const MemoryTerminal&) = delete;
  std::FILE* out() { return out_; }
  std::FILE* in() { return in_; }
  std::string written();

 private:
  std::string input_;
  char* buf_ = nullptr;
  size_t size_ = 0;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
};

// A one-page Windows metafile, Letter size, showing text (ASCII) near the top.
void write_test_page(const std::string& path, const std::string& text);

// What the run asked of the report.
struct ReportLog {
  int opens = 0, closes = 0, end_pages = 0;
  struct Font {
    int control;
    std::string face;
    int points, color, style;
  };
  std::vector<Font> fonts;
  std::vector<bool> landscape;
  PreviewQueue* delivered_to = nullptr;
  PrintJob* print_on_close = nullptr;
  std::vector<std::string> printed;  // the pages handed to the job at Close
  Status print_status;
};

// Delivers the prepared page files into the queue at EndPage; at Close sends
// them to the print job when asked, as the engine does.
class RecordingReport final : public Report {
 public:
  RecordingReport(ReportLog* log, int controls, std::vector<std::string> pages)
      : log_(log), controls_(controls), pages_(std::move(pages)) {}
  void Open() override { ++log_->opens; }
  void PrintDetail() override {}
  void SetImage(std::string_view, std::string_view) override {}
  int ControlCount() const override { return controls_; }
  void SetControlFont(int control, std::string_view face, int points, int color, int style) override {
    log_->fonts.push_back({control, std::string(face), points, color, style});
  }
  void SetLandscape(bool on) override { log_->landscape.push_back(on); }
  void DeliverTo(PreviewQueue* queue) override { log_->delivered_to = queue; }
  void EndPage() override;
  void PrintOnClose(PrintJob* job) override { log_->print_on_close = job; }
  void Close() override;
  const std::vector<PageFields>& Pages() const override { return none_; }

 private:
  ReportLog* log_;
  int controls_;
  std::vector<std::string> pages_;
  std::vector<PageFields> none_;
};

// What the run asked of the preview.
struct PreviewLog {
  int inits = 0, kills = 0;
  std::vector<std::string> queue;  // as given to Init, trimmed
  std::vector<std::pair<int, int>> options;
  std::vector<std::vector<int>> displays;  // zoom, first page, across, down
};

class ScriptedPreview final : public PrintPreviewClass {
 public:
  ScriptedPreview(PreviewLog* log, uint8_t answer, std::function<void()> on_display)
      : log_(log), answer_(answer), on_display_(std::move(on_display)) {}
  void Init(PreviewQueue& queue) override;
  void SetOption(int option, uint8_t value) override { log_->options.emplace_back(option, value); }
  uint8_t Display(int zoom, int first, int across, int down) override;
  void Kill() override { ++log_->kills; }

 private:
  PreviewLog* log_;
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
  Status Print(const std::vector<std::string>& pages) override {
    prints.push_back({pages, printer_name, print_to_file, file_name, copies});
    return answer;
  }
};

// Every call to its windows, as text: "open", "title Generando   Reporte",
// "text ?PROGRESS:PCTTEXT=0% Proceso", "value ?PROGRESS:THERMOMETER=0",
// "events"; and the message boxes.
class RecordingWindowSystem final : public WindowSystem {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> messages;
  std::unique_ptr<Window> CreateWindow(const WindowDef& def) override;
  void Message(std::string_view text, std::string_view, MessageIcon) override { messages.emplace_back(text); }
};

// The device dialog's effects, set by the test.
class ScriptedOperators final : public OperatorLibrary {
 public:
  explicit ScriptedOperators(Host* h) : h_(h) {}
  DialogAnswer answer = DialogAnswer::Confirm;
  uint8_t O_VERIFI(std::string_view, std::string_view, std::string_view) override { return 1; }
  void O_GETDEV() override;

 private:
  Host* h_;
};

// Parameters at their defaults; nothing else.
class DefaultsUtility final : public UtilityLibrary {
 public:
  std::string LEERVSV(std::string_view, uint8_t, OptText, OptText, OptText deflt, OptText, OptText) override {
    return deflt ? std::string(*deflt) : std::string();
  }
  std::string FNSQLFMT(std::string_view text) override { return "'" + std::string(text) + "'"; }
  std::string MONTOESC(double, OptText) override { return ""; }
  std::string VARCPTVGEN(std::string_view, std::string_view, std::string_view, uint8_t) override { return ""; }
};

class FixedClock final : public Clock {
 public:
  int32_t Today() override { return 80000; }
  int32_t Now() override { return 100; }
};

// A host for runs of the output side: an empty SQLite database, the fakes
// above, its own ASC4. The KRD: and GLO: globals are reset at construction.
struct OutputHost {
  OutputHost();
  ~OutputHost();

  // The next runs' report delivers these page files and has this many controls.
  std::vector<std::string> pages;
  int controls = 0;
  uint8_t preview_answer = 0;
  std::function<void()> on_display;  // called while the preview is shown

  ReportLog report;
  PreviewLog preview;
  RecordingPrintJob job;
  RecordingWindowSystem windows;
  Host host;

  // One whole run of ECH35 on this host; returns GLOBALRESPONSE.
  int RunECH35();

 private:
  std::unique_ptr<Database> db_;
  std::unique_ptr<DataModule> data_;
  DefaultsUtility utility_;
  std::unique_ptr<ScriptedOperators> operators_;
  FixedClock clock_;
  std::unique_ptr<TextFile> asc4_;

 public:
  ScriptedOperators& operators() { return *operators_; }
};

}  // namespace ech35::testing::output
