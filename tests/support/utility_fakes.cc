#include "support/utility_fakes.h"

#include "host/datamodule.h"
#include "preview/preview.h"
#include "report/report.h"
#include "preview/window.h"

namespace ech35::testing {
namespace {

class NoRowsDataModule final : public DataModule {
 public:
  using DataModule::DataModule;
  uint8_t RelateOpen(Table, uint8_t) override { return 0; }
  uint8_t RelateClose(Table, uint8_t) override { return 0; }
  uint8_t UseFile(Table, uint8_t) override { return 0; }
  void SetSQL(Table, std::string_view) override {}
  int Next(Table) override { return kEndOfFile; }
  int Fetch(Key) override { return kRecordNotFound; }
  void Get(Key) override {}
  int ErrorCode() const override { return kNoError; }
  std::string Error() const override { return {}; }
};

}  // namespace

struct UtilityFakeHost::Parts {
  explicit Parts(Records& r) : data(r) {}
  NoRowsDataModule data;
  std::unique_ptr<WindowSystem> windows = make_terminal_window_system(false);
  Log log;
  ReportLog report;
};

UtilityFakeHost::UtilityFakeHost(UtilityLibrary& utility) : parts_(std::make_unique<Parts>(host.records)) {
  host.data = &parts_->data;
  host.utility = &utility;
  host.windows = parts_->windows.get();
  host.make_report = [this](const ReportDefinition& d) -> std::unique_ptr<Report> {
    return std::make_unique<RecordingReport>(d, parts_->report, parts_->log);
  };
  host.make_preview = [] { return make_preview(PreviewOptions{}); };
}

UtilityFakeHost::~UtilityFakeHost() = default;

}  // namespace ech35::testing
