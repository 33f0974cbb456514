#include "support/utility_fakes.h"

#include "host/datamodule.h"
#include "preview/preview.h"
#include "report/report.h"
#include "preview/window.h"
#include "support/wrappers.h"

namespace ech35::testing {
struct UtilityFakeHost::Parts {
  explicit Parts(Records& r) : data(r) {}
  NullDataModule data;
  std::unique_ptr<WindowSystem> windows = make_terminal_window_system(false);
  Log log;
  ReportLog report;
};

// host is declared before parts_, so host.records already exists here.
UtilityFakeHost::UtilityFakeHost(UtilityLibrary& utility) : parts_(std::make_unique<Parts>(host.records)) {
  host.data = &parts_->data;
  host.utility = &utility;
  host.windows = parts_->windows.get();
  // Captures this, so a copied Host mustn't make reports once this object is gone.
  host.make_report = [this](const ReportDefinition& d) -> std::unique_ptr<Report> {
    return std::make_unique<RecordingReport>(d, parts_->report, parts_->log);
  };
  host.make_preview = [] { return make_preview(PreviewOptions{}); };
}

// Defined here because unique_ptr needs the complete Parts to delete it.
UtilityFakeHost::~UtilityFakeHost() = default;

}  // namespace ech35::testing
