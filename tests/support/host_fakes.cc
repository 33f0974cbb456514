#include "support/host_fakes.h"

#include "host/globals.h"

namespace ech35::testing {

uint8_t FakeOperatorLibrary::O_VERIFI(std::string_view p, std::string_view a, std::string_view u) {
  log_.push_back("verify " + std::string(p) + "|" + std::string(a) + "|" + std::string(u));
  return permit;
}

void FakeOperatorLibrary::O_GETDEV() {
  log_.push_back("dialog " + std::string(KRD.PROCESO.trimmed()));
  if (answer == DialogAnswer::GiveUp) KRD.PROCESO = "";
  if (answer == DialogAnswer::Confirm) host().GLOBALRESPONSE = 1;
}

void RecordingReport::PrintDetail() {
  log_.push_back("print detail");
  PageFields p;
  for (const auto& b : def_.bands)
    for (const auto& c : b.controls)
      if (c.bind) p.fields.emplace_back(c.name, format_value(c, c.bind()));
  pages_.push_back(std::move(p));
}

namespace {

class AnsweringPreview : public PrintPreviewClass {
 public:
  AnsweringPreview(Log& log, PreviewAnswer a) : log_(log), a_(a) {}
  void Init(PreviewQueue& q) override { log_.push_back("preview init " + std::to_string(q.size())); }
  void SetOption(int, uint8_t) override {}
  uint8_t Display(int, int, int, int) override {
    log_.push_back("preview show");
    return a_ == PreviewAnswer::Print ? 1 : 0;
  }
  void Kill() override { log_.push_back("preview finish"); }

 private:
  Log& log_;
  PreviewAnswer a_;
};

}  // namespace

TestHost::TestHost(Database& db) : h(host()) {
  reset_process_globals();
  h = Host{};
  inner = make_sql_data_module(db, h.records);
  data = std::make_unique<RecordingDataModule>(*inner, log);
  utility = make_utility_library(db);
  h.data = data.get();
  h.utility = utility.get();
  h.operators = &operators;
  h.windows = &windows;
  h.clock = &clock;
  h.make_report = [this](const ReportDefinition& d) { return std::make_unique<RecordingReport>(d, log); };
  h.make_preview = [this] { return std::make_unique<AnsweringPreview>(log, preview_answer); };
}

TestHost::~TestHost() {
  h = Host{};
  reset_process_globals();
}

}  // namespace ech35::testing
