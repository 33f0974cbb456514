#include "support/output_fakes.h"

#include <gtest/gtest.h>
#include <uwmf.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/globals.h"
#include "run/run.h"
#include "support/test_db.h"

namespace ech35::testing::output {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ech35-test-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  EXPECT_FALSE(path_.empty()) << "no temporary folder";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  ASSERT_TRUE(f.good()) << path;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

MemoryTerminal::MemoryTerminal(const std::string& input) : input_(input) {
  out_ = ::open_memstream(&buf_, &size_);
  // fmemopen refuses an empty buffer.
  in_ = input_.empty() ? std::fopen("/dev/null", "r") : ::fmemopen(input_.data(), input_.size(), "r");
}

MemoryTerminal::~MemoryTerminal() {
  std::fclose(out_);
  std::fclose(in_);
  std::free(buf_);
}

std::string MemoryTerminal::written() {
  std::fflush(out_);
  return std::string(buf_, size_);
}

void write_test_page(const std::string& path, const std::string& text) {
  WMFTRACK* wt = nullptr;
  WMFHANDLES* wht = nullptr;
  ASSERT_EQ(wmf_start(path.c_str(), 4096, 4096, &wt), 0) << path;
  ASSERT_EQ(wmf_htable_create(32, 32, &wht), 0);
  U_PAIRF* size = U_PAIRF_set(8.5f, 11.0f);
  wmf_header_append(reinterpret_cast<U_METARECORD*>(U_WMRHEADER_set(size, 1000)), wt, 1);
  std::free(size);
  wmf_append(reinterpret_cast<U_METARECORD*>(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC)), wt, 1);
  wmf_append(reinterpret_cast<U_METARECORD*>(U_WMRSETWINDOWORG_set(point16_set(0, 0))), wt, 1);
  wmf_append(reinterpret_cast<U_METARECORD*>(U_WMRSETWINDOWEXT_set(point16_set(8500, 11000))), wt, 1);
  char face[] = "Arial";
  U_FONT* font = U_FONT_set(-200, 0, 0, 0, 400, 0, 0, 0, U_ANSI_CHARSET, 0, 0, 0, 0, face);
  uint32_t ih = 0;
  wmf_append(reinterpret_cast<U_METARECORD*>(wcreatefontindirect_set(&ih, wht, font)), wt, 1);
  std::free(font);
  wmf_append(reinterpret_cast<U_METARECORD*>(wselectobject_set(ih, wht)), wt, 1);
  std::string t = text;
  wmf_append(reinterpret_cast<U_METARECORD*>(U_WMRTEXTOUT_set(point16_set(1000, 1000), t.data())), wt, 1);
  wmf_append(reinterpret_cast<U_METARECORD*>(U_WMREOF_set()), wt, 1);
  ASSERT_EQ(wmf_finish(wt), 0);
  wmf_free(&wt);
  wmf_htable_free(&wht);
}

void RecordingReport::EndPage() {
  ++log_->end_pages;
  if (log_->delivered_to == nullptr) return;
  for (const auto& p : pages_) log_->delivered_to->emplace_back(p);
  pages_.clear();
}

void RecordingReport::Close() {
  ++log_->closes;
  if (log_->print_on_close == nullptr || log_->delivered_to == nullptr) return;
  for (const auto& p : *log_->delivered_to) log_->printed.emplace_back(p.trimmed());
  log_->print_status = log_->print_on_close->Print(log_->printed);
}

void ScriptedPreview::Init(PreviewQueue& queue) {
  ++log_->inits;
  log_->queue.clear();
  for (const auto& e : queue) log_->queue.emplace_back(e.trimmed());
}

uint8_t ScriptedPreview::Display(int zoom, int first, int across, int down) {
  log_->displays.push_back({zoom, first, across, down});
  if (on_display_) on_display_();
  return answer_;
}

namespace {

class RecordingWindow final : public Window {
 public:
  explicit RecordingWindow(std::vector<std::string>* calls) : calls_(calls) {}
  void Open() override { calls_->push_back("open"); }
  void SetTitle(std::string_view t) override { calls_->push_back("title " + std::string(t)); }
  void SetText(std::string_view c, std::string_view t) override {
    calls_->push_back("text " + std::string(c) + "=" + std::string(t));
  }
  void SetValue(std::string_view c, int v) override {
    calls_->push_back("value " + std::string(c) + "=" + std::to_string(v));
  }
  void ProcessEvents() override { calls_->push_back("events"); }

 private:
  std::vector<std::string>* calls_;
};

}  // namespace

std::unique_ptr<Window> RecordingWindowSystem::CreateWindow(const WindowDef& def) {
  calls.push_back("create " + def.name);
  return std::make_unique<RecordingWindow>(&calls);
}

void ScriptedOperators::O_GETDEV() {
  switch (answer) {
    case DialogAnswer::Confirm:
      h_->GLOBALRESPONSE = 1;
      break;
    case DialogAnswer::Cancel:
      h_->GLOBALRESPONSE = 0;
      break;
    case DialogAnswer::GiveUp:
      KRD.PROCESO = "";
      break;
  }
}

OutputHost::OutputHost() {
  reset_process_globals();
  db_ = make_test_db("sqlite");
  data_ = make_sql_data_module(*db_, host.records);
  operators_ = std::make_unique<ScriptedOperators>(&host);
  asc4_ = make_text_file();
  host.data = data_.get();
  host.utility = &utility_;
  host.operators = operators_.get();
  host.windows = &windows;
  host.print_job = &job;
  host.clock = &clock_;
  host.ASC4 = asc4_.get();
  job.printer_name = "Sistema";
  host.make_report = [this](const ReportDefinition&) -> std::unique_ptr<Report> {
    return std::make_unique<RecordingReport>(&report, controls, pages);
  };
  host.make_preview = [this]() -> std::unique_ptr<PrintPreviewClass> {
    return std::make_unique<ScriptedPreview>(&preview, preview_answer, on_display);
  };
}

OutputHost::~OutputHost() { reset_process_globals(); }

int OutputHost::RunECH35() {
  Run run(host);
  run.Execute();
  return host.GLOBALRESPONSE;
}

}  // namespace ech35::testing::output
